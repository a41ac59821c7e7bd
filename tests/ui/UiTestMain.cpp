// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest with a QApplication, so the tests can create real windows.
#include "ui/toolkit/Fonts.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    orvanedec::InstallFontSubstitutes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

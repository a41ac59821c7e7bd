// SPDX-License-Identifier: GPL-3.0-or-later
// The history tests run inside a QCoreApplication, as the program's code does.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The style's overflow arrows are read when drawn, and are then the base style's own.
#include "ui/toolkit/ProgramStyle.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace orvanedec::test {
namespace {

TEST(ProgramStyle, OverflowArrowsDrawAsTheBaseStylesOwn)
{
    ProgramStyle style;
    for (const QStyle::StandardPixmap which : { QStyle::SP_ToolBarHorizontalExtensionButton,
             QStyle::SP_ToolBarVerticalExtensionButton, QStyle::SP_DialogOkButton }) {
        SCOPED_TRACE(static_cast<int>(which));
        const QImage ours = style.standardIcon(which).pixmap(16).toImage();
        const QImage base = style.baseStyle()->standardIcon(which).pixmap(16).toImage();
        EXPECT_FALSE(ours.isNull());
        EXPECT_EQ(ours, base);
    }
}

} // namespace
} // namespace orvanedec::test

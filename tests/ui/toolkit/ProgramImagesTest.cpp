// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures the program reads as bare pixels are the pixels of their PNG copies.
#include "ui/toolkit/ProgramImages.h"

#include <QImage>
#include <gtest/gtest.h>

namespace orvanedec::test {
namespace {

// QImage's comparison also fails on differing formats, so both sides are brought to one.
// Premultiplying turns every fully transparent pixel into zero, whatever colour it carried.
QImage comparable(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(ProgramImages, AreThePixelsOfTheirPngCopies)
{
    const QString resources = QStringLiteral(ORVANEDEC_IMAGES_DIR);
    const QImage satellite(resources + QStringLiteral("/satellite.png"));
    const QImage icon(resources + QStringLiteral("/orvanedec.png"));
    // An image that cannot be read is null, and comparing against it would say nothing about the
    // pixels, so the test stops here.
    ASSERT_FALSE(satellite.isNull());
    ASSERT_FALSE(icon.isNull());

    const QImage picture = SatellitePicture().toImage();
    EXPECT_EQ(picture.size(), QSize(83, 83));
    EXPECT_FALSE(picture.hasAlphaChannel());
    EXPECT_EQ(comparable(picture), comparable(satellite));

    const QImage drawnIcon = ProgramIcon().pixmap(32).toImage();
    EXPECT_EQ(drawnIcon.size(), QSize(32, 32));
    EXPECT_EQ(comparable(drawnIcon), comparable(icon));
    // The corner's alpha is read from the images as they came, before any conversion.
    EXPECT_EQ(qAlpha(drawnIcon.pixel(0, 0)), qAlpha(icon.pixel(0, 0)));
}

} // namespace
} // namespace orvanedec::test

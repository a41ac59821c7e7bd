// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/Maidenhead.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvanedec::share;

namespace {

// Checks the conversion between Maidenhead locators and positions in both directions, with tables
// of known places, malformed texts and edge values; the last test chains the two conversions. A
// locator names a rectangle and converts to its centre, while a position converts to the rectangle
// around it, so a round trip keeps the locator but not the exact position.
TEST(MaidenheadTest, KnownSquaresGiveTheirCentres)
{
    struct Case {
        const char* locator;
        double latitude;
        double longitude;
    };
    // For JO62qm the longitude is 9 * 20 + 6 * 2 + 16 / 12 - 180 = 13.3333, plus half a subsquare,
    // 0.0417, which gives 13.375. The latitude is 14 * 10 + 2 + 12 / 24 - 90 = 52.5, plus 0.0208.
    const Case cases[] = {
        { "JO62qm", 52.520833, 13.375 }, // Berlin
        { "FN31pr", 41.729167, -72.708333 }, // Newington, Connecticut
        { "PM95vq", 35.6875, 139.791667 }, // Tokyo
        { "QF56od", -33.854167, 151.208333 }, // Sydney
        { "jo62QM", 52.520833, 13.375 }, // either case
        { "JO62", 52.5, 13.0 },
        { "JO", 55.0, 10.0 },
        { "JO62qm05", 52.522917, 13.3375 },
        { "AA00aa", -89.979167, -179.958333 },
        { "RR99xx", 89.979167, 179.958333 },
    };
    for (const Case& c : cases) {
        const auto position = LocatorToPosition(QString::fromLatin1(c.locator));
        ASSERT_TRUE(position) << c.locator;
        EXPECT_NEAR(position->latitude, c.latitude, 1e-6) << c.locator;
        EXPECT_NEAR(position->longitude, c.longitude, 1e-6) << c.locator;
    }
}

TEST(MaidenheadTest, WhatIsNotALocatorIsRefused)
{
    for (const char* text : { "", "J", "JO6", "SA00", "JS00", "JOA2", "JO62qy", "JO62q", "JO62qm0a", "JO62qm0511",
             "JO 62", "ＪＯ62", "ıJ", "JO62ſm" }) {
        EXPECT_FALSE(LocatorToPosition(QString::fromUtf8(text))) << text;
    }
}

TEST(MaidenheadTest, PositionsGiveTheSquareTheyLieIn)
{
    struct Case {
        double latitude;
        double longitude;
        const char* locator; // nullptr: outside the globe
    };
    // The north and east edges of the globe belong to the last square, although plain division
    // would land one past it.
    const Case cases[] = {
        { 52.52, 13.405, "JO62qm" },
        { 41.714775, -72.727260, "FN31pr" },
        { -33.8688, 151.2093, "QF56od" },
        { 0, 0, "JJ00aa" },
        { 90, 180, "RR99xx" },
        { -90, -180, "AA00aa" },
        { 90.5, 0, nullptr },
        { 0, -181, nullptr },
        { std::nan(""), 0, nullptr },
    };
    for (const Case& c : cases) {
        const auto locator = PositionToLocator({ c.latitude, c.longitude });
        if (c.locator)
            EXPECT_EQ(locator.value_or("none"), c.locator) << c.latitude << " " << c.longitude;
        else
            EXPECT_FALSE(locator) << c.latitude << " " << c.longitude;
    }
}

TEST(MaidenheadTest, ASquaresCentreLiesInThatSquare)
{
    // Includes the two corner squares of the globe, where a rounding slip would leave the valid
    // range.
    for (const char* locator : { "JO62qm", "FN31pr", "AA00aa", "RR99xx", "KG35ll" }) {
        const auto centre = LocatorToPosition(QString::fromLatin1(locator));
        ASSERT_TRUE(centre);
        EXPECT_EQ(PositionToLocator(*centre).value_or("none").toUpper(), QString::fromLatin1(locator).toUpper());
    }
}

} // namespace

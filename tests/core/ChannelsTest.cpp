// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Channels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace orvanedec {
namespace {

// Follows a hexadecimal field on its way to a number, from there to a text with one decimal, and
// from that text to a bar length. readingOf chains the first two steps, and readingsOfFrame
// repeats them with the same field on all eleven channels. Later tests hand literal numbers or
// texts straight to the formatting and bar functions, so a failure there points at that step
// alone. The last test joins the whole path again. No test leaves state behind for another.
std::string readingOf(int channel, const RawField& field, std::string_view separator = ".")
{
    return FormatReading(ChannelValue(channel, field), separator);
}

using Readings = std::array<std::string, FrameTable::ChannelCount>;

Readings readingsOfFrame(const RawField& field)
{
    Readings readings;
    for (int c = 0; c < FrameTable::ChannelCount; ++c)
        readings[static_cast<std::size_t>(c)] = readingOf(c, field);
    return readings;
}

TEST(ChannelsTest, ReadingsOfTheLowestAndHighestFields)
{
    // Channels 6 to 10 fall as the field rises, so their highest reading belongs to 00. At FF they
    // give -255 * 0.388375 + 81.883 = -17.152625, shown as -17.2.
    EXPECT_EQ(readingsOfFrame("00"),
        (Readings { ".0", "2000.0", ".0", ".0", ".0", "-98.1", "81.9", "81.9", "81.9", "81.9", "81.9" }));
    EXPECT_EQ(readingsOfFrame("FF"),
        (Readings {
            "2500.0", "2998.0", "27.4", "12.3", "25.0", "1559.3", "-17.2", "-17.2", "-17.2", "-17.2", "-17.2" }));
    EXPECT_EQ(readingsOfFrame("ff"), readingsOfFrame("FF"));
}

TEST(ChannelsTest, BatteryCurrentLosesItsSign)
{
    // The channel yields the magnitude of 19.6 * r - 2000. For r = 102 that is 1999.2 - 2000 =
    // -0.8, shown as .8, and for r = 103 it is 2018.8 - 2000 = 18.8.
    EXPECT_EQ(readingOf(1, "66"), ".8"); // r = 102, just below 2000 / 19.6
    EXPECT_EQ(readingOf(1, "67"), "18.8"); // just above it
    EXPECT_GT(ChannelValue(1, "67"), 0);
}

TEST(ChannelsTest, TemperatureRoundsItsFifteenDigitForm)
{
    // The double lies just below 22.85; rounding it directly would give 22.8.
    EXPECT_EQ(ChannelValue(6, "98"), 22.849999999999994);
    for (int channel = 6; channel <= 10; ++channel) {
        SCOPED_TRACE(channel);
        // Here r is 152. Cut to fifteen significant digits the value becomes 22.8500000000000, a
        // tie that rounds away from zero to 22.9.
        EXPECT_EQ(readingOf(channel, "98"), "22.9");
    }
}

TEST(ChannelsTest, TemperatureFallsBelowZeroFromD3)
{
    // 81.883 - 210 * 0.388375 is 0.32425, while r = 211 gives -0.064125, which still rounds to a
    // nonzero tenth and so keeps its minus sign.
    EXPECT_EQ(readingOf(8, "D2"), ".3"); // r = 210
    EXPECT_EQ(readingOf(8, "D3"), "-.1"); // r = 211
}

TEST(ChannelsTest, TransmitterPowerIsNegativeBelowSixteen)
{
    EXPECT_EQ(readingOf(5, "0F"), "-.6");
    EXPECT_EQ(readingOf(5, "10"), "5.9");
}

TEST(ChannelsTest, FieldIsReadAsHexadecimal)
{
    struct Case {
        const char* field;
        int r;
    };
    // Conversion stops at the first character that is not a hexadecimal digit, so 7G counts as 7,
    // while G7 and the empty field count as 0. The comparison below is exact, so regrouping the
    // expected expression could change its last bit and fail the test.
    for (const Case& c : { Case { "A", 10 }, Case { "a", 10 }, Case { "0A", 10 }, Case { "1f", 31 }, Case { "", 0 },
             Case { "7G", 7 }, Case { "G7", 0 } }) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(ChannelValue(10, c.field), -c.r * 0.388375 + 81.883);
    }
    EXPECT_EQ(readingOf(10, "A"), "78.0");
}

TEST(ChannelsTest, EveryReadingFitsSixCharactersAndMatchesItsValue)
{
    for (int c = 0; c < FrameTable::ChannelCount; ++c) {
        for (int r = 0; r < 256; ++r) {
            // Two digits and the terminating NUL; r stays below 256, so nothing is truncated.
            char field[3];
            std::snprintf(field, sizeof field, "%02x", static_cast<unsigned>(r));
            const double value = ChannelValue(c, field);
            const std::string reading = FormatReading(value);
            SCOPED_TRACE("channel " + std::to_string(c) + ", field " + field + ", reading " + reading);
            EXPECT_LE(reading.size(), 6u);
            // One decimal puts the point second from the end. ASSERT leaves the test here, before
            // std::stod gets a text of another shape.
            ASSERT_EQ(reading[reading.size() - 2], '.');
            EXPECT_NE(reading.find_first_of("0123456789"), std::string::npos);
            EXPECT_NE(reading.front(), '0');
            // Rounding to one decimal moves a value by at most 0.05. The extra 1e-9 leaves room
            // for ties such as 22.85, whose double lies a hair to one side.
            EXPECT_NEAR(std::stod(reading), value, 0.05 + 1e-9);
        }
    }
}

struct FormatCase {
    double value;
    const char* point;
    const char* comma;
};

TEST(ChannelsTest, FormatReading)
{
    // Ties go away from zero (0.05 to .1, -0.25 to -.3), and a carry may add a digit (9.95 to
    // 10.0). A zero before the separator is dropped, but the sign stays.
    const FormatCase cases[] = {
        { 0, ".0", ",0" },
        { 9.804, "9.8", "9,8" },
        { 0.8, ".8", ",8" },
        { 255 * 9.804, "2500.0", "2500,0" },
        { -0.5908, "-.6", "-,6" },
        { -17.152625, "-17.2", "-17,2" },
        { 81.883, "81.9", "81,9" },
        { 22.849999999999994, "22.9", "22,9" },
        { 0.05, ".1", ",1" },
        { 0.04, ".0", ",0" },
        { -0.25, "-.3", "-,3" },
        { 9.95, "10.0", "10,0" },
        { 999.96, "1000.0", "1000,0" },
        { 1559.3372, "1559.3", "1559,3" },
        { 2998, "2998.0", "2998,0" },
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FormatReading(c.value), c.point);
        EXPECT_EQ(FormatReading(c.value, "."), c.point);
        EXPECT_EQ(FormatReading(c.value, ","), c.comma);
    }
}

TEST(ChannelsTest, FormatReadingWithZeroAddsOnlyTheLeadingZero)
{
    // -0.04 rounds to zero and must not show a minus sign.
    const struct {
        double value;
        const char* point;
        const char* comma;
    } cases[] = {
        { 0, "0.0", "0,0" },
        { 0.8, "0.8", "0,8" },
        { -0.5908, "-0.6", "-0,6" },
        { -0.04, "0.0", "0,0" },
        { 9.804, "9.8", "9,8" },
        { -17.152625, "-17.2", "-17,2" },
        { 2998, "2998.0", "2998,0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FormatReadingWithZero(c.value), c.point);
        EXPECT_EQ(FormatReadingWithZero(c.value, ","), c.comma);
    }
}

struct BarCase {
    const char* name;
    int channel;
    const char* reading;
    double trackWidth;
    const char* separator;
    double want;
};

TEST(ChannelsTest, BarLength)
{
    // The expected lengths are reading / full scale * track width, with full scales of 2000 for
    // channels 0 and 1, 20 for channel 2, 1000 for channel 5 and 50 for the temperatures. For
    // example, 13.8 / 20 * 2000 = 1380. Nothing is clamped: lengths may exceed the track or be
    // negative. With a comma as separator, "13.8" is read only up to the point, giving 13 / 20 *
    // 2000 = 1300.
    const BarCase cases[] = {
        { "solar current at full field", 0, "2500.0", 1000, ".", 1250 },
        { "zero reading", 0, ".0", 1000, ".", 0 },
        { "empty value field", 0, "", 1000, ".", 0 },
        { "battery current at full scale", 1, "2000.0", 800, ".", 800 },
        { "voltage follows the value", 2, "13.8", 2000, ".", 1380 },
        { "power follows the signed value", 5, "-98.1", 1000, ".", -98.1 },
        { "power reading without integer digits", 5, "-.6", 1000, ".", -0.6 },
        { "temperature uses the magnitude", 6, "-17.2", 500, ".", 172 },
        { "hot temperature overruns its track", 10, "81.9", 1000, ".", 1638 },
        { "comma reading keeps its decimals", 2, "13,8", 2000, ",", 1380 },
        { "comma reading without integer digits", 5, "-,6", 1000, ",", -0.6 },
        { "comma magnitude", 6, "-17,2", 500, ",", 172 },
        { "point reading under a comma separator", 2, "13.8", 2000, ",", 1300 },
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(BarLength(c.channel, c.reading, c.trackWidth, c.separator), c.want);
    }
}

TEST(ChannelsTest, BarFollowsTheDisplayedReadingNotTheValue)
{
    // 2500.02 mA is shown as 2500.0, and the bar is 1.25 tracks long, not a hair more.
    const std::string reading = readingOf(0, "FF");
    EXPECT_EQ(BarLength(0, reading, 2000), 2500.0);
    // Formatting and measuring with the same separator must cancel out, so a comma gives the same
    // length as a point.
    for (const char* separator : { ".", "," }) {
        SCOPED_TRACE(separator);
        for (int c = 0; c < FrameTable::ChannelCount; ++c)
            EXPECT_DOUBLE_EQ(
                BarLength(c, readingOf(c, "98", separator), 1000, separator), BarLength(c, readingOf(c, "98"), 1000));
    }
}

} // namespace
} // namespace orvanedec

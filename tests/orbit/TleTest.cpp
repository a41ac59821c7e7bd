// SPDX-License-Identifier: GPL-3.0-or-later
#include "orbit/Tle.h"
#include "Oracle.h"

#include <gtest/gtest.h>

namespace orvanedec::orbit {
namespace {

// Checks the reading of two-line element sets: the values of a good set, the message for each kind
// of bad line, and a text holding several sets. The single-set tests start from this valid pair of
// lines and change one field at a time through Edit. Because Edit renews the checksum, a refusal
// is due to the changed field and not to a stale checksum.
const std::string Line1 = test::Sets[1].line1;
const std::string Line2 = test::Sets[1].line2;

// The line with its column (1-based) replaced and the checksum made right again.
std::string Edit(std::string line, int column, std::string_view text)
{
    // As many characters are overwritten as text has, so the columns after it stay in place.
    line.replace(std::size_t(column - 1), text.size(), text);
    // Index 68 is column 69, the check digit, and it is worked out only after the replacement.
    line[68] = char('0' + TleChecksum(line));
    return line;
}

TEST(TleTest, FieldsAndEpochAreRead)
{
    Tle tle;
    std::string error;
    ASSERT_TRUE(ParseTle("0 ORVANE", Line1, Line2, &tle, &error)) << error;
    EXPECT_EQ(tle.name, "ORVANE");
    EXPECT_EQ(tle.catalogNumber, 90002);
    EXPECT_EQ(tle.designator, "26001A");
    // The months up to November have 334 days in 2026, so day 355 is 21 December, and the half day
    // is noon.
    EXPECT_EQ(FormatUtc(tle.epochUnix), "2026-12-21 12:00:00 UTC"); // day 355.5
    EXPECT_DOUBLE_EQ(tle.bstar, 0.38211e-3);
    EXPECT_DOUBLE_EQ(tle.meanMotionDot, 0.00021473);
    EXPECT_DOUBLE_EQ(tle.inclinationDeg, 51.6391);
    // The field holds digits only, 0006703, with the decimal point implied in front of them.
    EXPECT_DOUBLE_EQ(tle.eccentricity, 0.0006703);
    EXPECT_DOUBLE_EQ(tle.meanMotion, 15.50103472);
    EXPECT_EQ(tle.revolution, 45678);

    // Epochs from 57 on are of the last century; Alpha-5 numbers go past 99999.
    ASSERT_TRUE(
        ParseTle("", Edit(Edit(Line1, 19, "98001.00000000"), 3, "A0001"), Edit(Line2, 3, "A0001"), &tle, &error))
        << error;
    EXPECT_EQ(FormatUtc(tle.epochUnix), "1998-01-01 00:00:00 UTC");
    // In Alpha-5 a leading A stands for 10, so A0001 is 10 x 10000 + 1. Both lines were edited,
    // since differing numbers are refused.
    EXPECT_EQ(tle.catalogNumber, 100001);
}

TEST(TleTest, BadLinesAreRefusedSayingWhatIsWrong)
{
    struct Case {
        const char* what;
        std::string line1;
        std::string line2;
        const char* message;
    };
    std::string badChecksum = Line2;
    // Whatever the right digit is, this one differs from it.
    badChecksum[68] = badChecksum[68] == '0' ? '1' : '0';
    // Columns in the messages are where the field begins, not where the fault sits: the letter put
    // at column 55 is reported at 53.
    const Case cases[] = {
        { "bad checksum", Line1, badChecksum, "line 2: bad checksum (the line says" },
        { "truncated", Line1, Line2.substr(0, 60), "line 2 has 60 characters; an element set's line has 69" },
        { "lines swapped", Line2, Line1, "line 1, column 1: the line should begin with \"1 \"" },
        { "two satellites", Line1, Edit(Line2, 3, "90003"), "the two lines are of different satellites" },
        { "letter in the mean motion", Line1, Edit(Line2, 55, "x"), "line 2, column 53: the mean motion" },
        { "eccentricity not digits", Line1, Edit(Line2, 27, "-000670"), "line 2, column 27: the eccentricity" },
        { "day 400", Edit(Line1, 21, "400.00000000"), Line2, "day of the year is outside the year" },
        { "drag term", Edit(Line1, 54, " 3821x-3"), Line2, "line 1, column 54: the drag term" },
        { "inclination 200", Line1, Edit(Line2, 9, "200.0000"), "the inclination is outside 0..180" },
        { "control character", Edit(Line1, 30, "\x01"), Line2, "line 1, column 30: a character" },
    };
    for (const Case& c : cases) {
        Tle tle;
        std::string error;
        EXPECT_FALSE(ParseTle("", c.line1, c.line2, &tle, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

TEST(TleTest, AFileOfSeveralSetsKeepsTheGoodOnesAndNamesTheBadLines)
{
    std::string badChecksum = test::Sets[3].line2;
    badChecksum[68] = badChecksum[68] == '0' ? '1' : '0';
    const std::string text = "\xEF\xBB\xBF"
                             "ONE\r\n"
        + std::string(test::Sets[0].line1) + "\r\n" + test::Sets[0].line2 + "\r\n\r\n" + test::Sets[1].line1 + "\n"
        + test::Sets[1].line2 + "\n" // two-line form
        + "THREE\n" + test::Sets[3].line1 + "\n" + badChecksum + "\n" // line 7
        + "0 FOUR\n" + test::Sets[4].line1 + "\n" + test::Sets[4].line2 + "\n" // line 10
        + "STRAY\n" + test::Sets[2].line1 + "\n"; // line 13, its line 2 missing
    const TleSet set = ParseTleText(text);
    ASSERT_EQ(set.tles.size(), 3u);
    EXPECT_EQ(set.tles[0].name, "ONE");
    EXPECT_EQ(set.tles[1].name, "");
    EXPECT_EQ(set.tles[1].catalogNumber, 90002);
    EXPECT_EQ(set.tles[2].name, "FOUR");
    ASSERT_EQ(set.problems.size(), 2u);
    EXPECT_EQ(set.problems[0].line, 7);
    EXPECT_NE(set.problems[0].message.find("bad checksum"), std::string::npos);
    EXPECT_EQ(set.problems[1].line, 14);
    EXPECT_EQ(set.problems[1].message, "a line 1 without its line 2");

    EXPECT_TRUE(ParseTleText("").tles.empty());
    EXPECT_EQ(ParseTleText("hello\nworld\n").problems.size(), 2u);
}

} // namespace
} // namespace orvanedec::orbit

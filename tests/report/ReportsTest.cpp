// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/Reports.h"

#include "support/CwLines.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>

namespace orvanedec {
namespace {

// Checks the text of the reports character by character, from single readings up to whole
// listings. Raw fields become readings, readings become channel lines, and these are joined under
// a heading into the listing of one frame or the report of all frames. Small builders fill a table
// or a list of readings with known fields, so the expected text can be written out in full. Date
// and decimal separator are passed in, except in the last test, which uses the current ones.
const QDate Aug3 { 2009, 8, 3 };
const QString CrLf = QStringLiteral("\r\n");

// The channel lines of a frame whose fields are all 00, as a user sees them.
const QStringList ZeroFrameLines = {
    "Solar Current            .0 [mA]",
    "Battery Current      2000.0 [mA]",
    "Battery Voltage          .0 [V]",
    "Middle Voltage           .0 [V]",
    "Bus Voltage              .0 [V]",
    "DUD Tx Power          -98.1 [mW]",
    "Structure1 Temp        81.9 [C]",
    "Structure2 Temp        81.9 [C]",
    "Structure3 Temp        81.9 [C]",
    "Structure4 Temp        81.9 [C]",
    "Battery Cell Temp      81.9 [C]",
};

// Frames 0 to n - 1 accepted, every field of frame i being fields(i).
FrameTable tableOf(int n, const std::function<test::FieldTexts(int)>& fields)
{
    FrameTable table;
    for (int f = 0; f < n; ++f)
        for (int c = 0; c < FrameTable::ChannelCount; ++c)
            table.setCell(f, c, fields(f)[static_cast<std::size_t>(c)]);
    // Setting cells does not accept frames; the count is set separately and decides how many rows
    // a report reads.
    table.FrameCount = static_cast<std::int16_t>(n);
    return table;
}

// Gives every channel the same raw field, with a point as separator, ready for BuildFrameListing.
QStringList readingsOf(const RawField& field)
{
    QStringList readings;
    for (int c = 0; c < FrameTable::ChannelCount; ++c)
        readings << ReadingOf(c, field, ".");
    return readings;
}

TEST(ReportsTest, JustifyReading)
{
    struct Case {
        QString text;
        QString want;
    };
    // Readings are padded on the left to six characters, so ".0" gets four spaces. A longer one is
    // kept whole rather than cut.
    const Case cases[] = {
        { "", "      " },
        { ".0", "    .0" },
        { "-17.2", " -17.2" },
        { "2998.0", "2998.0" },
        { "1234567", "1234567" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(JustifyReading(c.text), c.want);
    }
}

TEST(ReportsTest, DateStampHasNoLeadingZeros)
{
    EXPECT_EQ(DateStamp(Aug3), "YMD 2009.8.3");
    EXPECT_EQ(DateStamp(QDate(2009, 12, 31)), "YMD 2009.12.31");
    EXPECT_EQ(DateStamp(QDate(2010, 1, 1)), "YMD 2010.1.1");
}

TEST(ReportsTest, ChannelLine)
{
    // The label is filled up to 21 characters and the reading takes the next six. "Battery
    // Voltage" has 15, so six spaces follow it, and two more come from padding "13.8".
    EXPECT_EQ(ChannelLine(2, "13.8"), "Battery Voltage        13.8 [V]");
    // Six characters leave no space between label and reading.
    EXPECT_EQ(ChannelLine(1, "2998.0"), "Battery Current      2998.0 [mA]");
    EXPECT_EQ(ChannelLine(5, "1559.3"), "DUD Tx Power         1559.3 [mW]");
}

TEST(ReportsTest, ReadingOfUsesTheGivenSeparator)
{
    EXPECT_EQ(ReadingOf(1, "FF", "."), "2998.0");
    EXPECT_EQ(ReadingOf(1, "FF", ","), "2998,0");
    // There is no zero before the separator, even after a minus sign, and lower-case hex digits
    // are read too.
    EXPECT_EQ(ReadingOf(5, "0f", ","), "-,6");
}

TEST(ReportsTest, FrameListing)
{
    const QString want = "YMD 2009.8.3 [#3/7]" + CrLf + ZeroFrameLines.join(CrLf);
    EXPECT_EQ(BuildFrameListing("3", "7", readingsOf("00"), Aug3), want);
}

TEST(ReportsTest, FrameListingOfEmptyFields)
{
    // Number and count may be empty as well, leaving only the signs around them. An empty reading
    // still takes up its six spaces, so the units stay in their column.
    QStringList want = { "YMD 2009.8.3 [#/]" };
    want << "Solar Current               [mA]"
         << "Battery Current             [mA]"
         << "Battery Voltage             [V]"
         << "Middle Voltage              [V]"
         << "Bus Voltage                 [V]"
         << "DUD Tx Power                [mW]"
         << "Structure1 Temp             [C]"
         << "Structure2 Temp             [C]"
         << "Structure3 Temp             [C]"
         << "Structure4 Temp             [C]"
         << "Battery Cell Temp           [C]";
    QStringList emptyReadings;
    for (int c = 0; c < FrameTable::ChannelCount; ++c)
        emptyReadings << QString();
    EXPECT_EQ(BuildFrameListing("", "", emptyReadings, Aug3), want.join(CrLf));
    // A missing reading is an empty one.
    EXPECT_EQ(BuildFrameListing("", "", {}, Aug3), want.join(CrLf));
}

TEST(ReportsTest, FrameListingCopiesNumberAndCountUnchanged)
{
    const QString listing = BuildFrameListing("1", "", readingsOf("FF"), Aug3);
    EXPECT_TRUE(listing.startsWith("YMD 2009.8.3 [#1/]" + CrLf));
    // Twelve lines need eleven breaks between them. None follows the last, as the file writer adds
    // that one.
    EXPECT_EQ(listing.count(CrLf), 11);
    EXPECT_FALSE(listing.endsWith(CrLf));
}

TEST(ReportsTest, AllDataReportOfNoFrames)
{
    FrameTable table;
    table.setCell(0, 0, "FF"); // a leftover nobody may read
    // The heading and the blank line below it are there even without frames. The test relies on a
    // new table having a frame count of zero.
    EXPECT_EQ(BuildAllDataReport(table, Aug3, "."), "YMD 2009.8.3 all_data\r\n\r\n");
}

TEST(ReportsTest, AllDataReportOfSevenZeroFrames)
{
    QString want = "YMD 2009.8.3 all_data" + CrLf + CrLf;
    // Frames are numbered from 1 in the report, though their rows count from 0. A blank line ends
    // every block, the last one too.
    for (int i = 1; i <= 7; ++i)
        want += QStringLiteral("[#%1/7]").arg(i) + CrLf + ZeroFrameLines.join(CrLf) + CrLf + CrLf;
    const FrameTable table = tableOf(7, [](int) { return test::SameFields("00"); });
    EXPECT_EQ(BuildAllDataReport(table, Aug3, "."), want);
}

TEST(ReportsTest, AllDataReportBlockForTheSecondOfSevenFrames)
{
    // Only the second frame is all 00, so its block cannot come from anywhere else.
    const FrameTable table = tableOf(7, [](int f) { return f == 1 ? test::SameFields("00") : test::SameFields("FF"); });
    const QString report = BuildAllDataReport(table, Aug3, ".");
    // The expected text runs on into the next heading, so it also fixes where the second block
    // ends.
    const QString block = "[#2/7]" + CrLf + ZeroFrameLines.join(CrLf) + CrLf + CrLf + "[#3/7]" + CrLf;
    EXPECT_TRUE(report.contains(block)) << report.toStdString();
    EXPECT_TRUE(report.contains("Battery Current      2998.0 [mA]" + CrLf));
    // The last block ends like the others, with an empty line, and shows the reading for FF.
    EXPECT_TRUE(report.endsWith("Battery Cell Temp     -17.2 [C]" + CrLf + CrLf));
}

TEST(ReportsTest, AllDataReportReadsOnlyTheAcceptedFrames)
{
    // Five frames, then a paste of three: rows 3 and 4 still hold the first paste.
    FrameTable table = tableOf(5, [](int f) { return test::FrameFields(f); });
    // Only the count changes here; the cells of all five rows keep their contents.
    table.FrameCount = 3;
    const QString report = BuildAllDataReport(table, Aug3, ".");
    EXPECT_TRUE(report.contains("[#3/3]"));
    EXPECT_FALSE(report.contains("[#4/"));
    // The label occurs once in each block, so this counts the blocks.
    EXPECT_EQ(report.count("Solar Current"), 3);
}

TEST(ReportsTest, AllDataReportUsesTheGivenSeparator)
{
    const FrameTable table = tableOf(1, [](int) { return test::SameFields("01"); });
    const QString report = BuildAllDataReport(table, Aug3, ",");
    EXPECT_TRUE(report.contains("Solar Current           9,8 [mA]" + CrLf));
    EXPECT_TRUE(report.contains("Battery Current      1980,4 [mA]" + CrLf));
    // The date keeps its points; no reading has one.
    EXPECT_FALSE(report.mid(report.indexOf("[#1/1]")).contains(u'.'));
}

TEST(ReportsTest, AllDataReportOfTodayStampsTheDateAndSystemSeparator)
{
    const FrameTable table = tableOf(2, [](int f) { return test::FrameFields(f); });
    // The date is taken on both sides of the call, because midnight may fall in between. The
    // report must then match one of the two days in full.
    const QDate before = QDate::currentDate();
    const QString report = BuildAllDataReport(table);
    const QDate after = QDate::currentDate();
    const QString onBefore = BuildAllDataReport(table, before, ReadingSeparator());
    const QString onAfter = BuildAllDataReport(table, after, ReadingSeparator());
    EXPECT_TRUE(report == onBefore || report == onAfter) << report.toStdString();
}

} // namespace
} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
// A paste as the main window handles it: logged, read back as lines, parsed.
#include "core/CwParser.h"
#include "report/OutputFiles.h"
#include "support/CwLines.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace orvanedec {
namespace {

using test::CwLine;
using test::FrameFields;

// Follows pasted text along its whole path: it is written to a stamped log, read back as lines,
// converted to UTF-8 and parsed into a frame table. The fixture's paste method does all of this
// and returns the parser's outcome, while the table is kept for the test to look at. The moment is
// fixed, so every paste in a test asks for the same log name.
const QDateTime Moment(QDate(2009, 8, 3), QTime(9, 5, 3));

QString lineOf(int frame)
{
    return QString::fromStdString(CwLine(FrameFields(frame)));
}

class PasteLogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Logs the paste, then parses the lines read back from the log.
    ParseOutcome paste(const QString& text)
    {
        const WriteResult written = WriteStampedFile(dir.path(), LogSuffix, text, Moment);
        EXPECT_TRUE(written.ok) << written.error.toStdString();
        const auto lines = ReadLogLines(QDir(dir.path()).filePath(written.fileName));
        EXPECT_TRUE(lines.has_value());
        // A failed read has already been recorded by now; value_or turns it into no lines instead
        // of reading an empty optional.
        return ParseCwText(ToUtf8Lines(lines.value_or(QStringList {})), table);
    }

    QTemporaryDir dir;
    FrameTable table;
};

TEST_F(PasteLogTest, LinesJoinedByCrLf)
{
    EXPECT_EQ(paste(lineOf(0) + "\r\n" + lineOf(1)), ParseOutcome::Complete);
    EXPECT_EQ(table.FrameCount, 2);
    EXPECT_EQ(table.cell(1, 0), FrameFields(1)[0]);
}

TEST_F(PasteLogTest, LineBreakAtTheEndStopsAfterTheLastFrame)
{
    // The log now ends in two breaks, the pasted one and the one the writer adds. That gives an
    // empty third line, at which the parser stops, while both frames stay accepted.
    EXPECT_EQ(paste(lineOf(0) + "\r\n" + lineOf(1) + "\r\n"), ParseOutcome::Stopped);
    EXPECT_EQ(table.FrameCount, 2);
}

TEST_F(PasteLogTest, LineFeedsAloneMakeOneLine)
{
    // The first frame fills characters 1 to 50; the rest of the line is not read.
    EXPECT_EQ(paste(lineOf(0) + "\n" + lineOf(1) + "\n" + lineOf(2)), ParseOutcome::Complete);
    EXPECT_EQ(table.FrameCount, 1);
    EXPECT_EQ(table.cell(0, 10), FrameFields(0)[10]);
}

TEST_F(PasteLogTest, FullWidthTextSurvivesTheLog)
{
    QString line = lineOf(4);
    // U+3000 is the full-width space. The table must end up with the same fields as for the
    // unchanged line.
    line.replace(' ', QChar(0x3000));
    line.replace("0A", QString::fromUtf8("0Ａ"));
    EXPECT_EQ(paste(line), ParseOutcome::Complete);
    EXPECT_EQ(table.cell(0, 0), FrameFields(4)[0]);
    EXPECT_EQ(table.cell(0, 10), FrameFields(4)[10]);
}

TEST_F(PasteLogTest, EveryPasteGetsItsOwnLog)
{
    paste(lineOf(0));
    // Text too short for a frame is logged as well and takes number 2.
    paste("H");
    paste(lineOf(1));
    // The plain name comes last because a hyphen sorts before an underscore.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
        (QStringList { "orvanecw200983_953-2_log.txt", "orvanecw200983_953-3_log.txt", "orvanecw200983_953_log.txt" }));
}

TEST_F(PasteLogTest, MoreThanFiftyOneFrames)
{
    QStringList lines;
    for (int i = 0; i < 53; ++i)
        lines << lineOf(i);
    EXPECT_EQ(paste(lines.join("\r\n")), ParseOutcome::TooManyFrames);
    // The frames before the limit are kept: of 53 lines, 51 are accepted, the last of them in row
    // 50.
    EXPECT_EQ(table.FrameCount, 51);
    EXPECT_EQ(table.cell(50, 0), FrameFields(50)[0]);
}

TEST(ToUtf8LinesTest, KeepsEveryCharacter)
{
    const QStringList lines = { QString::fromUtf8("ＨＩ\u3000hi"), "", "A\nB" };
    EXPECT_EQ(ToUtf8Lines(lines), (std::vector<std::string> { "ＨＩ\u3000hi", "", "A\nB" }));
}

} // namespace
} // namespace orvanedec

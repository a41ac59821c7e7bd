// SPDX-License-Identifier: GPL-3.0-or-later
// Import of the program's own paste logs and all-data reports: times from
// their stamped names, frames not added twice, other files named and skipped.
#include "history/Import.h"
#include "history/Queries.h"
#include "history/Stamps.h"

#include "HistoryTestSupport.h"

#include "core/Channels.h"
#include "report/OutputFiles.h"
#include "report/Reports.h"

#include <QDir>

using namespace orvanedec;
using namespace orvanedec::test;

namespace {

// The tests run with TZ=Europe/Berlin: UTC+1 in winter, UTC+2 in summer.
QDateTime Local(const char* iso)
{
    // The UTC results in the tables below rest on this zone: 09:05:03 on 3 August is 07:05:03 UTC,
    // and 12:30:05 on 1 November is 11:30:05 UTC.
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    t.setTimeSpec(Qt::LocalTime);
    return t;
}

TEST(StampedNames, ReadBackTheMomentsTheyCanMean)
{
    // The name carries year, month, day and then hour, minute, second, mostly without padding, so
    // 200983_953 is 3 August 2009, 9:05:03. The candidates are the dates times the times: 2009111
    // can be two dates and 1111 three times, which makes six. A name without a suffix is copy 1,
    // so -2 is accepted and -1 is not. The ending must match in case.
    struct Case {
        const char* name;
        int candidates; // 0: not a name the program writes
        int copy;
    } const cases[] = {
        { "orvanecw200983_953_log.txt", 1, 1 },
        // 1 November or 11 January; 12:30:05 only, as 1:23:05 would be written 1235.
        { "orvanecw2009111_12305_log.txt", 2, 1 },
        { "orvanecw2009111_12305-2_all.txt", 2, 2 },
        { "orvanecw2009111_1111_log.txt", 6, 1 }, // and 1:01:11, 1:11:01 or 11:01:01
        { "orvanecw201011_000_log.txt", 1, 1 },
        { "orvanecw20091231_235959_all.txt", 1, 1 },
        { "orvanecw20091231_235959_lst.txt", 1, 1 },
        // 2:30:00 on 29 March 2009 never happened in Berlin; 23:00:00 did.
        { "orvanecw2009329_2300_log.txt", 1, 1 },
        // Zero-padded, as other tools and renaming by hand write them.
        { "orvanecw20090101_953_log.txt", 1, 1 },
        { "orvanecw20090105_090503_log.txt", 1, 1 },
        { "orvanecw2009111_010203_log.txt", 2, 1 }, // 1 November or 11 January, at 1:02:03
        { "orvanecw2009133_953_log.txt", 0, 1 }, // neither 13/3 nor 1/33
        { "orvanecw200983_9_log.txt", 0, 1 },
        { "orvanecw200983_953-1_log.txt", 0, 1 },
        { "orvanecw200983_953_log.TXT", 0, 1 },
        { "notes.txt", 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto name = history::ParseStampedName(QString::fromLatin1(c.name));
        if (c.candidates == 0) {
            // Nothing may be read from the result here: it is empty for a name the program does
            // not write.
            EXPECT_FALSE(name);
            continue;
        }
        ASSERT_TRUE(name);
        EXPECT_EQ(name->candidates.size(), c.candidates);
        EXPECT_EQ(name->copy, c.copy);
    }
}

TEST(StampedNames, ModificationTimeDecidesBetweenTheCandidates)
{
    // A single candidate is taken whatever the file's time says. Among several, the one closest to
    // the modification time wins, and it counts as certain only when that time is near: four
    // seconds off settles it, nineteen days do not. With no modification time the row expects the
    // earlier date, 11 January, marked as estimated. Wanted times are in UTC, so midnight on 1
    // January 2010 falls into 2009.
    struct Case {
        const char* name;
        const char* modifiedLocal; // empty: unknown
        const char* wantUtc;
        // True for a guess. In the row modified at 1:06:00, the candidate 1:01:11 is 4:49 away and
        // 1:11:01 is 5:01 away. The first one wins, but almost five minutes is too far to be
        // certain.
        bool estimated;
    } const cases[] = {
        { "orvanecw200983_953_log.txt", "2009-08-03T09:05:04", "2009-08-03T07:05:03", false },
        { "orvanecw200983_953_log.txt", "", "2009-08-03T07:05:03", false }, // one candidate needs no help
        { "orvanecw200983_953_log.txt", "2015-01-01T00:00:00", "2009-08-03T07:05:03", false },
        { "orvanecw2009111_12305_log.txt", "2009-11-01T12:30:06", "2009-11-01T11:30:05", false },
        { "orvanecw2009111_12305_log.txt", "2009-01-11T12:30:09", "2009-01-11T11:30:05", false },
        { "orvanecw2009111_12305-2_log.txt", "2009-01-11T12:30:05", "2009-01-11T11:30:05", false },
        { "orvanecw2009111_1111_log.txt", "2009-11-01T01:11:02", "2009-11-01T00:11:01", false },
        { "orvanecw2009111_1111_log.txt", "2009-01-11T11:01:01", "2009-01-11T10:01:01", false },
        // A copied file's time is days away from every candidate: the closest is a guess.
        { "orvanecw2009111_12305_log.txt", "2009-11-20T08:00:00", "2009-11-01T11:30:05", true },
        // Between two candidates of one night, close to neither.
        { "orvanecw2009111_1111_log.txt", "2009-11-01T01:06:00", "2009-11-01T00:01:11", true },
        { "orvanecw2009111_12305_log.txt", "", "2009-01-11T11:30:05", true },
        { "orvanecw201011_000_log.txt", "2010-01-01T00:00:01", "2009-12-31T23:00:00", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " modified " + c.modifiedLocal);
        const auto name = history::ParseStampedName(QString::fromLatin1(c.name));
        ASSERT_TRUE(name);
        // An invalid QDateTime stands for an unknown modification time.
        const QDateTime modified = *c.modifiedLocal ? Local(c.modifiedLocal) : QDateTime();
        const auto resolved = history::ResolveStamp(*name, modified);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->utc, Utc(c.wantUtc));
        EXPECT_EQ(resolved->estimated, c.estimated);
    }
}

// Files are written into the same temporary folder that holds the database, with a chosen
// modification time, since the import may use that time to date their frames.
class ImportTest : public HistoryTest {
protected:
    // A file as the program writes it, with the given modification time.
    QString Write(const QString& name, const QString& text, const char* modifiedLocal)
    {
        const WriteResult written = WriteTextFile(dir.path(), name, text);
        EXPECT_TRUE(written.ok) << written.error.toStdString();
        const QString path = dir.filePath(name);
        QFile file(path);
        // ReadWrite, because WriteOnly would empty the file just written. The time is set last, as
        // writing the text would move it to the present.
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(Local(modifiedLocal), QFileDevice::FileModificationTime));
        return path;
    }

    // The lines keep their spaces, as opposed to SpaceFreeLines, and are joined by CR LF with no
    // break after the last one.
    static QString PasteText(int first, int count)
    {
        QStringList lines;
        for (int n = first; n < first + count; ++n)
            lines << QString::fromStdString(CwLine(FrameFields(n)));
        return lines.join(QStringLiteral("\r\n"));
    }

    static QString ReportText(int first, int count, const QDate& date)
    {
        // Parses the lines and builds the report from the result, so the text holds readings and
        // not the lines themselves. The date goes into its header.
        FrameTable table;
        std::vector<std::string> lines;
        for (int n = first; n < first + count; ++n)
            lines.push_back(CwLine(FrameFields(n)));
        ParseCwText(lines, table);
        return BuildAllDataReport(table, date, QStringLiteral("."));
    }

    // Newest first, and frames of the same time from the highest id to the lowest. The first frame
    // of a single imported file is therefore at the back.
    QList<history::StoredFrame> All() { return history::QueryRows(db, {}, 1000).rows; }
};

TEST_F(ImportTest, LogFramesTakeTheNameAsSourceAndItsTime)
{
    // The name alone could be 1 November or 11 January. The modification time, one second after
    // the November candidate, decides, so the time is not marked as estimated.
    const QString path = Write(QStringLiteral("orvanecw2009111_12305_log.txt"), PasteText(0, 4), "2009-11-01T12:30:06");
    const auto summary = history::ImportFiles(db, { path });
    ASSERT_TRUE(summary.status.ok());
    ASSERT_EQ(summary.files.size(), 1);
    EXPECT_TRUE(summary.files[0].ok) << summary.files[0].message.toStdString();
    EXPECT_EQ(summary.added, 4);
    const auto rows = All();
    ASSERT_EQ(rows.size(), 4);
    for (const auto& row : rows) {
        EXPECT_EQ(row.record.source, QStringLiteral("orvanecw2009111_12305_log.txt"));
        EXPECT_EQ(row.record.receivedUtc, Utc("2009-11-01T11:30:05"));
        EXPECT_FALSE(row.record.estimatedTime);
    }
    // The file's lines have spaces, the stored line has none. All four rows share one time, so
    // frame 0, stored first, is the last row.
    EXPECT_EQ(rows.back().record.line, SpaceFreeLine(0));
    EXPECT_EQ(rows.back().record.raw[4], QString::fromStdString(FrameFields(0)[4]));
}

// A text of beacon lines under another name takes the start time given, or
// its modification time as an estimate, and the outcome says which.
TEST_F(ImportTest, TextsOfBeaconLinesTakeTheStartTimeOrTheirModificationTime)
{
    struct Case {
        const char* name;
        // A null time means that none was given. Where one is given it wins over the modification
        // time: pass.txt was modified on 20 December but is dated 21 December.
        QDateTime start;
        QDateTime expected;
        bool estimated;
        const char* said;
    };
    const Case cases[] = {
        { "pass.txt", Utc("2026-12-21T14:03:12"), Utc("2026-12-21T14:03:12"), false, "the start time given" },
        { "copied.txt", {}, Local("2026-12-20T10:00:00").toUTC(), true, "modification time" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Frames 30 to 32 for one case and 40 to 42 for the other. Both cases import into the same
        // database, and shared frames could be found already stored instead of being added.
        const QString path
            = Write(QString::fromLatin1(c.name), PasteText(c.estimated ? 40 : 30, 3), "2026-12-20T10:00:00");
        const auto summary = history::ImportFiles(db, { path }, {}, c.start);
        ASSERT_EQ(summary.files.size(), 1);
        EXPECT_TRUE(summary.files[0].ok) << summary.files[0].message.toStdString();
        EXPECT_TRUE(summary.files[0].message.contains(QString::fromLatin1(c.said)))
            << summary.files[0].message.toStdString();
        EXPECT_EQ(summary.added, 3);
        int rows = 0;
        for (const auto& row : All()) {
            // The rows of the earlier case are still in the database; the source tells them apart.
            if (row.record.source != QString::fromLatin1(c.name))
                continue;
            ++rows;
            EXPECT_EQ(row.record.receivedUtc, c.expected);
            EXPECT_EQ(row.record.estimatedTime, c.estimated);
        }
        EXPECT_EQ(rows, 3);
    }
}

TEST_F(ImportTest, CopiedFileWithAnAmbiguousNameIsMarkedEstimated)
{
    // Copied in 2015: its time tells nothing about 1 November or 11 January.
    const QString path = Write(QStringLiteral("orvanecw2009111_1111_log.txt"), PasteText(0, 2), "2015-03-01T10:00:00");
    ASSERT_EQ(history::ImportFiles(db, { path }).added, 2);
    for (const auto& row : All()) {
        EXPECT_TRUE(row.record.estimatedTime);
        // Nearest to 2015 is the latest of the six candidates, 11:01:01 on 1 November, which is
        // 10:01:01 UTC.
        EXPECT_EQ(row.record.receivedUtc, Utc("2009-11-01T10:01:01"));
    }
}

TEST_F(ImportTest, ReportFramesKeepTheirReadingsAndTheHeaderSettlesTheDate)
{
    // 2009111: the header says 11 January, whatever the file's time says.
    const QString path = Write(
        QStringLiteral("orvanecw2009111_953_all.txt"), ReportText(10, 3, QDate(2009, 1, 11)), "2009-11-01T09:05:03");
    const auto summary = history::ImportFiles(db, { path });
    ASSERT_TRUE(summary.files[0].ok) << summary.files[0].message.toStdString();
    const auto rows = All();
    ASSERT_EQ(rows.size(), 3);
    for (const auto& row : rows) {
        // The header gives the date and the name gives the time of day: 9:05:03 in Berlin in
        // winter is 08:05:03 UTC.
        EXPECT_EQ(row.record.receivedUtc, Utc("2009-01-11T08:05:03"));
        // A report holds readings only, so there is no line to store.
        EXPECT_TRUE(row.record.line.isEmpty());
    }
    // Oldest last; frames keep their order by id.
    const FieldTexts fields = FrameFields(10);
    // Frame 10, the first in the report: the three rows share one time and the lowest id comes
    // last.
    const history::FrameRecord& first = rows.back().record;
    for (int c = 0; c < history::ChannelCount; ++c) {
        const auto i = static_cast<std::size_t>(c);
        // The value worked out from the raw field. The stored one has gone through the report's
        // text and may have lost digits there.
        const double exact = ChannelValue(c, fields[i]);
        // A reading that only one raw value gives tells the field; the rest
        // keep the reading's value and no field.
        if (!first.raw[i].isEmpty()) {
            EXPECT_EQ(first.raw[i], QString::fromStdString(fields[i])) << c;
            EXPECT_EQ(first.values[i], exact) << c;
        } else {
            // Rounding to one decimal moves a reading by 0.05 at most.
            EXPECT_NEAR(first.values[i], exact, 0.05) << c;
        }
    }
    // Steps wider than a tenth: solar current, battery voltage, power, temperatures.
    for (int c : { 0, 2, 5, 6, 7, 8, 9, 10 })
        EXPECT_FALSE(first.raw[static_cast<std::size_t>(c)].isEmpty()) << c;
}

TEST_F(ImportTest, TheSameFramesAreNotAddedTwice)
{
    // 2009115 can be 5 November or 15 January; the modification time points to November. The times
    // have no padding, so 1200, 1201 and 1203 are 12:00:00, 12:00:01 and 12:00:03: the three files
    // lie within seconds of each other.
    const QString log = Write(QStringLiteral("orvanecw2009115_1200_log.txt"), PasteText(0, 5), "2009-11-05T12:00:00");
    const QString report = Write(
        QStringLiteral("orvanecw2009115_1203_all.txt"), ReportText(0, 5, QDate(2009, 11, 5)), "2009-11-05T12:03:00");
    const QString edited
        = Write(QStringLiteral("orvanecw2009115_1201-2_log.txt"), PasteText(0, 6), "2009-11-05T12:01:00");

    // The order matters for the counts: the log stores frames 0 to 4, and the two files after it
    // are matched against those rows.
    auto summary = history::ImportFiles(db, { log, report, edited });
    ASSERT_TRUE(summary.status.ok());
    EXPECT_EQ(summary.files[0].added, 5);
    EXPECT_EQ(summary.files[1].added, 0);
    // The report has no lines to compare, yet its five frames are recognised as those of the log.
    EXPECT_EQ(summary.files[1].alreadyStored, 5);
    // The edited copy repeats frames 0 to 4 and brings frame 5 as the only new one.
    EXPECT_EQ(summary.files[2].added, 1);
    EXPECT_EQ(summary.files[2].alreadyStored, 5);
    EXPECT_EQ(Rows(), 6);
    // Meeting a frame again in another file is not another hearing, so its count stays at 1.
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT max(seen) FROM frames")).toInt(), 1);

    // A second import of the same files finds all their frames and changes no row count.
    summary = history::ImportFiles(db, { log, report, edited });
    EXPECT_EQ(summary.added, 0);
    EXPECT_EQ(Rows(), 6);
}

TEST_F(ImportTest, ALogAfterItsReportFillsInTheLines)
{
    const QString report = Write(
        QStringLiteral("orvanecw2009115_1203_all.txt"), ReportText(20, 2, QDate(2009, 11, 5)), "2009-11-05T12:03:00");
    const QString log = Write(QStringLiteral("orvanecw2009115_1200_log.txt"), PasteText(20, 2), "2009-11-05T12:00:00");
    // The reverse of the order above. The report creates the rows without lines, and the log adds
    // none but completes them.
    const auto summary = history::ImportFiles(db, { report, log });
    EXPECT_EQ(summary.added, 2);
    EXPECT_EQ(summary.files[1].alreadyStored, 2);
    for (const auto& row : All()) {
        EXPECT_FALSE(row.record.line.isEmpty());
        // Channel 3 is not among those whose raw field the report test expects from readings
        // alone, so its text is expected to come from the log.
        EXPECT_FALSE(row.record.raw[3].isEmpty());
    }
}

TEST_F(ImportTest, FilesThatAreNotTheProgramsAreNamedAndTheRestGoesOn)
{
    struct Case {
        QString name;
        QByteArray bytes;
        const char* message; // part of the message
    };
    const QList<Case> cases = {
        { QStringLiteral("notes.txt"), "HI HI 00", "notes.txt holds no frames: its first line is not a whole frame" },
        { QStringLiteral("hello.txt"), "Hello\r\n", "hello.txt cannot be imported: it is not a paste log" },
        { QStringLiteral("orvanecw200983_953_lst.txt"), "YMD 2009.8.3 [#1/1]", "is a frame listing" },
        { QStringLiteral("orvanecw200983_954_log.txt"), "Hello\r\n", "lacks the HI HI start mark" },
        { QStringLiteral("orvanecw200983_955_log.txt"),
            (PasteText(0, 1)
                + QStringLiteral("\r\nHI HI 0A 1B 2C 3D 4E 5F 6A 7B 8C 9D AE BF 7G 00 00 00 00 00 00 00 00 00 00\r\n"))
                .toLatin1(),
            "not hexadecimal" },
        { QStringLiteral("orvanecw200983_956_all.txt"),
            "YMD 2009.8.3 all_data\r\n\r\n[#1/2]\r\nSolar Current  12.0 [mA]\r\n",
            "orvanecw200983_956_all.txt is not an all-data report: line 4" },
        { QStringLiteral("orvanecw200983_957_all.txt"), "just text\r\n", "does not begin with \"YMD" },
    };
    QStringList paths;
    for (const Case& c : cases) {
        paths << dir.filePath(c.name);
        WriteBytes(paths.back(), c.bytes);
    }
    // A good file in the middle shows that the import goes on after a refusal and is not undone by
    // later ones. It moves the cases from index 2 onwards up by one.
    paths.insert(2, Write(QStringLiteral("orvanecw200983_958_log.txt"), PasteText(0, 2), "2009-08-03T09:05:08"));
    // The last two paths have no entry in the table and are checked on their own at the end.
    paths << dir.filePath(QStringLiteral("orvanecw200983_959_log.txt")); // not there
    paths << dir.path();

    const auto summary = history::ImportFiles(db, paths);
    ASSERT_TRUE(summary.status.ok());
    // Each path gets an outcome, in the order given, including the missing file and the folder.
    ASSERT_EQ(summary.files.size(), paths.size());
    // Both frames come from the one good file.
    EXPECT_EQ(summary.added, 2);
    EXPECT_TRUE(summary.files[2].ok);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        // Steps over the good file at index 2: cases 0 and 1 keep their index, and case 2, the
        // frame listing, is at 3.
        const auto& outcome = summary.files[i < 2 ? i : i + 1];
        SCOPED_TRACE(cases[i].name.toStdString());
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(outcome.message.contains(QString::fromLatin1(cases[i].message))) << outcome.message.toStdString();
        // The message must name the file itself, so that it can be understood without the list of
        // paths.
        EXPECT_TRUE(outcome.message.contains(cases[i].name)) << outcome.message.toStdString();
    }
    EXPECT_TRUE(summary.files[paths.size() - 2].message.contains(QStringLiteral("cannot be read")));
    EXPECT_TRUE(summary.files[paths.size() - 1].message.contains(QStringLiteral("is a folder")));
}

// Gives bytes straight to the parser, with neither a file nor a database. CR ends a line, with or
// without a LF after it, and a LF alone does not.
TEST(ImportParser, LinesSplitAsTheMainWindowReadsItsLog)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int frames;
    };
    const QByteArray a = QByteArray::fromStdString(CwLine(FrameFields(1)));
    const QByteArray b = QByteArray::fromStdString(CwLine(FrameFields(2)));
    const Case cases[] = {
        { "CR LF", a + "\r\n" + b + "\r\n", 2 },
        { "CR alone", a + "\r" + b, 2 },
        // A lone LF stays inside the line: one line, whose fields are the first frame's.
        { "LF alone", a + "\n" + b, 1 },
        { "blank line ends the frames", a + "\r\n\r\n" + b, 1 },
        { "no line break at the end", a, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name for each case: its _log ending makes the bytes a paste log, and it can
        // mean only one moment.
        const auto parsed = history::ParseImportFile(c.bytes, QStringLiteral("orvanecw200983_953_log.txt"), {});
        // Text left unread is no error: the frame after the blank line is dropped without a
        // message, and only the count shows it.
        EXPECT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
        EXPECT_EQ(parsed.kind, history::ImportKind::PasteLog);
        EXPECT_EQ(parsed.frames.size(), c.frames);
    }
}

} // namespace

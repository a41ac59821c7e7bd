// SPDX-License-Identifier: GPL-3.0-or-later
// Storing decodes: the 20-minute rule, passes and their edits.
#include "history/Queries.h"

#include "HistoryTestSupport.h"

#include "core/Channels.h"

using namespace orvanedec;
using namespace orvanedec::test;

namespace {

using StoreTest = HistoryTest;

TEST_F(StoreTest, PasteStoresEveryFrameWithItsTimeFieldsAndValues)
{
    history::PassRecorder recorder(db);
    history::PassFrames frames = Paste(1, true, { SpaceFreeLine(7) }, "2026-12-21T10:00:00.250");
    frames.source = QStringLiteral("live");
    const auto result = recorder.record(frames);
    ASSERT_TRUE(result.status.ok()) << result.status.message.toStdString();
    EXPECT_EQ(result.inserted, 1);

    const auto rows = history::QueryRows(db, {}, 10).rows;
    ASSERT_EQ(rows.size(), 1);
    const history::FrameRecord& stored = rows[0].record;
    EXPECT_EQ(stored.receivedUtc, Utc("2026-12-21T10:00:00.250"));
    EXPECT_EQ(stored.source, QStringLiteral("live"));
    EXPECT_EQ(stored.line, SpaceFreeLine(7));
    EXPECT_FALSE(stored.estimatedTime);
    const FieldTexts fields = FrameFields(7);
    for (int c = 0; c < history::ChannelCount; ++c) {
        const auto i = static_cast<std::size_t>(c);
        EXPECT_EQ(stored.raw[i], QString::fromStdString(fields[i])) << c;
        EXPECT_EQ(stored.values[i], ChannelValue(c, fields[i])) << c;
    }
    EXPECT_EQ(rows[0].seen, 1);
}

TEST_F(StoreTest, RecordingFramesTakeStartPlusOffsetAndTheEstimatedFlag)
{
    history::PassRecorder recorder(db);
    history::PassFrames frames = Paste(1, true, SpaceFreeLines(0, 3), "2026-12-21T15:00:00");
    frames.source = QStringLiteral("pass_2026-12-21T14-03-12.ogg");
    frames.startUtc = Utc("2026-12-21T14:03:12");
    frames.frameOffsets = { 1.5, 20.0, 41.25 };
    frames.estimatedTime = true;
    ASSERT_EQ(recorder.record(frames).inserted, 3);
    const auto rows = history::QueryRows(db, {}, 10).rows;
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].record.receivedUtc, Utc("2026-12-21T14:03:53.250"));
    EXPECT_EQ(rows[1].record.receivedUtc, Utc("2026-12-21T14:03:32"));
    EXPECT_EQ(rows[2].record.receivedUtc, Utc("2026-12-21T14:03:13.500"));
    EXPECT_TRUE(rows[2].record.estimatedTime);
}

// A second paste of one frame: within 20 minutes either way it is the same
// frame seen again; outside them, or with another line, a row of its own.
TEST_F(StoreTest, SameLineWithinTwentyMinutesOnlyRaisesTheCount)
{
    struct Case {
        const char* name;
        const char* second;
        int secondFrame;
        qint64 rows;
        int seen; // of the first row
    } const cases[] = {
        { "same moment", "2026-12-21T10:00:00", 0, 1, 2 },
        { "19 minutes later", "2026-12-21T10:19:59", 0, 1, 2 },
        { "exactly 20 minutes later", "2026-12-21T10:20:00", 0, 1, 2 },
        { "just over 20 minutes later", "2026-12-21T10:20:01", 0, 2, 1 },
        { "a day later", "2026-12-22T10:00:00", 0, 2, 1 },
        { "another frame at once", "2026-12-21T10:00:00", 1, 2, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QSqlQuery(db.connection()).exec(QStringLiteral("DELETE FROM frames")));
        history::PassRecorder recorder(db);
        ASSERT_EQ(recorder.record(Paste(1, true, { SpaceFreeLine(0) }, "2026-12-21T10:00:00")).inserted, 1);
        recorder.record(Paste(2, true, { SpaceFreeLine(c.secondFrame) }, c.second));
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(Scalar(db, QStringLiteral("SELECT seen FROM frames ORDER BY id LIMIT 1")).toInt(), c.seen);
    }
}

TEST_F(StoreTest, RepastingAPassAddsNoRows)
{
    history::PassRecorder recorder(db);
    ASSERT_EQ(recorder.record(Paste(1, true, SpaceFreeLines(0, 51), "2026-12-21T10:00:00")).inserted, 51);
    const auto again = recorder.record(Paste(2, true, SpaceFreeLines(0, 51), "2026-12-21T10:05:00"));
    EXPECT_EQ(again.inserted, 0);
    EXPECT_EQ(again.raised, 51);
    EXPECT_EQ(Rows(), 51);
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT min(seen) FROM frames")).toInt(), 2);
}

// An edit of the pass's text reaches the rows of that pass: a corrected digit
// changes its row, a line added adds one, a line taken away takes its row.
TEST_F(StoreTest, EditsOfAPassUpdateItsRows)
{
    history::PassRecorder recorder(db);
    ASSERT_EQ(recorder.record(Paste(1, true, SpaceFreeLines(0, 3), "2026-12-21T10:00:00")).inserted, 3);
    const qint64 secondRow
        = Scalar(db, QStringLiteral("SELECT id FROM frames ORDER BY id LIMIT 1 OFFSET 1")).toLongLong();

    QStringList corrected = SpaceFreeLines(0, 3);
    corrected[1] = SpaceFreeLine(40);
    const auto edit = recorder.record(Paste(1, false, corrected, "2026-12-21T10:00:30"));
    EXPECT_EQ(edit.updated, 1);
    EXPECT_EQ(edit.inserted, 0);
    EXPECT_EQ(Rows(), 3);
    const auto row = history::QueryFrame(db, secondRow);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->record.line, SpaceFreeLine(40));
    EXPECT_EQ(row->record.values[0], ChannelValue(0, FrameFields(40)[0]));
    // The row keeps the moment the pass was received.
    EXPECT_EQ(row->record.receivedUtc, Utc("2026-12-21T10:00:00"));

    corrected << SpaceFreeLine(41);
    EXPECT_EQ(recorder.record(Paste(1, false, corrected, "2026-12-21T10:01:00")).inserted, 1);
    EXPECT_EQ(Rows(), 4);
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT received_ms FROM frames WHERE line = '%1'").arg(SpaceFreeLine(41))),
        Utc("2026-12-21T10:00:00").toMSecsSinceEpoch());

    const auto shorter = recorder.record(Paste(1, false, corrected.mid(0, 2), "2026-12-21T10:01:30"));
    EXPECT_EQ(shorter.removed, 2);
    EXPECT_EQ(Rows(), 2);

    // An edit that leaves no frame (a bad value) takes the pass's rows away.
    EXPECT_EQ(recorder.record(Paste(1, false, {}, "2026-12-21T10:02:00")).removed, 2);
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT count(*) FROM pass_frames")).toInt(), 0);
}

TEST_F(StoreTest, TypingAFrameByHandStoresOneFrame)
{
    history::PassRecorder recorder(db);
    const QString line = SpaceFreeLine(9);
    // Until the line is whole the main window accepts nothing; then each
    // keystroke after it is a new decode of the same pass.
    recorder.record(Paste(1, true, {}, "2026-12-21T10:00:00"));
    for (int keystroke = 0; keystroke < 40; ++keystroke)
        recorder.record(Paste(1, false, {}, "2026-12-21T10:00:01"));
    recorder.record(Paste(1, false, { line }, "2026-12-21T10:00:02"));
    recorder.record(Paste(1, false, { line + QStringLiteral("1") }, "2026-12-21T10:00:03"));
    recorder.record(Paste(1, false, { line + QStringLiteral("14") }, "2026-12-21T10:00:04"));
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT line FROM frames")).toString(), line + QStringLiteral("14"));
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT seen FROM frames")).toInt(), 1);
    // The decodes before the line was whole left no pass behind.
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT count(*) FROM passes")).toInt(), 1);
}

// An edit of a frame that another pass saw as well leaves that pass's claim:
// the row stays with its count lowered, and the edited line goes its own way.
TEST_F(StoreTest, EditOfAFrameSeenTwiceKeepsTheOtherSighting)
{
    history::PassRecorder recorder(db);
    recorder.record(Paste(1, true, { SpaceFreeLine(0) }, "2026-12-21T10:00:00"));
    recorder.record(Paste(2, true, { SpaceFreeLine(0) }, "2026-12-21T10:01:00"));
    ASSERT_EQ(Scalar(db, QStringLiteral("SELECT seen FROM frames")).toInt(), 2);
    const auto edit = recorder.record(Paste(2, false, { SpaceFreeLine(1) }, "2026-12-21T10:01:10"));
    EXPECT_EQ(edit.inserted, 1);
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT seen FROM frames WHERE line = '%1'").arg(SpaceFreeLine(0))).toInt(), 1);
    // And correcting it back makes it the first pass's frame seen again.
    const auto back = recorder.record(Paste(2, false, { SpaceFreeLine(0) }, "2026-12-21T10:01:20"));
    EXPECT_EQ(back.raised, 1);
    EXPECT_EQ(back.removed, 1);
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT seen FROM frames")).toInt(), 2);
}

TEST_F(StoreTest, NewPassAfterClearStartsAgain)
{
    history::PassRecorder recorder(db);
    recorder.record(Paste(1, true, SpaceFreeLines(0, 2), "2026-12-21T10:00:00"));
    // Pass 2 replaces the whole text: the rows of pass 1 stay as they are.
    recorder.record(Paste(2, true, SpaceFreeLines(10, 2), "2026-12-21T10:30:00"));
    recorder.record(Paste(2, false, SpaceFreeLines(10, 1), "2026-12-21T10:30:05"));
    EXPECT_EQ(Rows(), 3);
}

TEST_F(StoreTest, ClosedDatabaseReportsInsteadOfStoring)
{
    db.close();
    history::PassRecorder recorder(db);
    const auto result = recorder.record(Paste(1, true, SpaceFreeLines(0, 1), "2026-12-21T10:00:00"));
    EXPECT_FALSE(result.status.ok());
    EXPECT_TRUE(result.status.message.contains(QStringLiteral("not open")));
}

} // namespace

// The receiver's cut-off frames: kept as partial when their channels can be
// cut behind the start mark, never where the mark is missing.
TEST_F(StoreTest, PartialFramesAreKeptAsPartial)
{
    history::PassRecorder recorder(db);
    history::PassFrames frames = Paste(1, true, SpaceFreeLines(0, 3), "2026-12-21T10:00:00");
    frames.lines[1] = frames.lines[1].mid(2); // "HI" of the start mark lost
    frames.partial = { true, true, false };
    const auto result = recorder.record(frames);
    ASSERT_TRUE(result.status.ok()) << result.status.message.toStdString();
    EXPECT_EQ(result.inserted, 2);
    EXPECT_EQ(Scalar(db,
                  QStringLiteral("SELECT group_concat(partial, ',') FROM (SELECT partial FROM frames "
                                 "ORDER BY id)"))
                  .toString(),
        QStringLiteral("1,0"));

    // Heard whole in a later pass, the frame is whole.
    history::PassFrames again = Paste(2, true, { SpaceFreeLine(0) }, "2026-12-21T10:05:00");
    ASSERT_EQ(recorder.record(again).raised, 1);
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT count(*) FROM frames WHERE partial = 1")).toInt(), 0);
}

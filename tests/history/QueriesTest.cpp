// SPDX-License-Identifier: GPL-3.0-or-later
// What the History window reads: pages, counts, sources, and the decimated
// channel checked against a plain computation over the same frames.
#include "history/Queries.h"

#include "HistoryTestSupport.h"

#include <QRandomGenerator>

#include <algorithm>

using namespace orvanedec;
using namespace orvanedec::test;

namespace {

// Fills a history database with repeatable random frames and holds each query function's answer
// against a plain loop over the stored rows. Fill writes through the recorder, and All reads the
// rows back in one page to serve as the reference. The tests must fill first and call All with the
// same filter as the query under test, since a reference read before a change to the table would
// be out of date.
class QueriesTest : public HistoryTest {
protected:
    // Frames at uneven times over some weeks from two sources, one paste each.
    void Fill(int pastes)
    {
        history::PassRecorder recorder(db);
        // The fixed seed gives the same times, counts and lines on every run, so a failure can be
        // repeated.
        QRandomGenerator random(7);
        QDateTime t = Utc("2026-11-01T00:00:00");
        for (int p = 0; p < pastes; ++p) {
            // Pastes start at least 60 s apart while the last possible offset is 7.0 * 5 = 35 s,
            // so pastes never overlap and no two frames share a time.
            t = t.addSecs(random.bounded(60, 4 * 3600));
            history::PassFrames frames = Paste(static_cast<quint64>(p), true, {}, "2026-11-01T00:00:00");
            frames.startUtc = t;
            frames.source = p % 3 == 0 ? QStringLiteral("live") : QStringLiteral("paste");
            const int count = 1 + random.bounded(6);
            for (int i = 0; i < count; ++i) {
                // The same line can be drawn twice within 20 minutes, which raises a count instead
                // of adding a row. Tests therefore take the number of rows from the database, not
                // from the sum of these counts.
                frames.lines << SpaceFreeLine(random.bounded(80));
                frames.frameOffsets << 7.0 * i;
            }
            // A failed ASSERT leaves only this helper; the calling test goes on.
            ASSERT_TRUE(recorder.record(frames).status.ok());
        }
    }

    QList<history::StoredFrame> All(const history::RowFilter& filter)
    {
        // The limit is far above what the largest fill can store, 400 pastes of at most 6 frames,
        // so one page holds everything.
        return history::QueryRows(db, filter, 1'000'000).rows;
    }
};

TEST_F(QueriesTest, PagesComeNewestFirstWithoutGapsOrRepeats)
{
    Fill(120);
    const auto all = All({});
    // More than 200 rows make the loop below cross at least five page borders at 37 rows a page.
    ASSERT_GT(all.size(), 200);
    for (qsizetype i = 1; i < all.size(); ++i)
        ASSERT_GE(all[i - 1].record.receivedUtc, all[i].record.receivedUtc);

    QList<qint64> paged;
    std::optional<history::PageKey> key;
    do {
        // The empty key of the first round asks for the newest page; each later round continues
        // from the key the page before returned, until there is none.
        const auto page = history::QueryRows(db, {}, 37, key);
        for (const auto& row : page.rows)
            paged << row.id;
        key = page.next;
    } while (key);
    QList<qint64> ids;
    for (const auto& row : all)
        ids << row.id;
    EXPECT_EQ(paged, ids);
}

TEST_F(QueriesTest, FiltersCountsAndRowPlacesAgree)
{
    Fill(150);
    const auto span = history::QueryTimeSpan(db, {});
    ASSERT_TRUE(span);
    struct Case {
        const char* name;
        history::RowFilter filter;
    };
    const QDateTime middle = span->firstUtc.addSecs(span->firstUtc.secsTo(span->lastUtc) / 2);
    const Case cases[] = {
        { "everything", {} },
        { "one source", { {}, {}, QStringLiteral("live") } },
        { "from the middle", { middle, {}, {} } },
        { "up to the middle", { {}, middle, {} } },
        { "three days of one source", { middle, middle.addDays(3), QStringLiteral("paste") } },
        { "an hour", { middle, middle.addSecs(3600), {} } },
        { "nothing", { span->lastUtc.addDays(1), span->lastUtc.addDays(2), {} } },
    };
    const auto everything = All({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = All(c.filter);
        qsizetype expected = 0;
        for (const auto& row : everything) {
            const QDateTime t = row.record.receivedUtc;
            // The start of a range is included and its end is not, so a frame exactly at the
            // middle belongs to "from the middle" alone. An unset bound or empty source lets every
            // row through.
            expected += (!c.filter.fromUtc.isValid() || t >= c.filter.fromUtc)
                && (!c.filter.toUtc.isValid() || t < c.filter.toUtc)
                && (c.filter.source.isEmpty() || row.record.source == c.filter.source);
        }
        EXPECT_EQ(rows.size(), expected);
        EXPECT_EQ(history::CountRows(db, c.filter), expected);
        // A row's index is its place in the filtered list, newest first, so it must equal i and
        // not the place among all rows.
        for (qsizetype i = 0; i < rows.size(); i += 13)
            EXPECT_EQ(history::RowIndex(db, c.filter, rows[i].id), i);
    }
    EXPECT_EQ(history::QuerySources(db), (QStringList { QStringLiteral("live"), QStringLiteral("paste") }));
}

// Each point of the chart covers the frames from its first to its last time:
// its lowest, highest and count must be theirs, and together the points must
// hold every frame of the range, whether they come from the summary or from
// the frames themselves.
void ExpectDecimationMatches(history::Database& db, const QList<history::StoredFrame>& frames, int channel,
    const history::RowFilter& filter, int columns)
{
    const auto buckets = history::QueryDecimated(db, channel, filter, columns);
    ASSERT_LE(buckets.size(), columns);
    qint64 total = 0;
    qint64 previousLast = std::numeric_limits<qint64>::min();
    for (const history::Bucket& bucket : buckets) {
        // Buckets must rise in time without touching. With the total checked at the end, this
        // proves that no frame is counted twice or lost.
        ASSERT_GT(bucket.firstMs, previousLast);
        previousLast = bucket.lastMs;
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        qint64 count = 0;
        for (const auto& frame : frames) {
            const qint64 t = frame.record.receivedUtc.toMSecsSinceEpoch();
            // Both ends of a bucket are inclusive, unlike the end of a filter.
            if (t < bucket.firstMs || t > bucket.lastMs)
                continue;
            const double v = frame.record.values[static_cast<std::size_t>(channel)];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            ++count;
        }
        EXPECT_EQ(bucket.count, count);
        // Compared exactly, because a bucket's extremes must be stored values, not averages or
        // rounded ones.
        EXPECT_EQ(bucket.min, lo);
        EXPECT_EQ(bucket.max, hi);
        total += bucket.count;
    }
    EXPECT_EQ(total, frames.size());
}

TEST_F(QueriesTest, DecimatedChannelHoldsTheLowestAndHighestOfEveryColumn)
{
    Fill(400);
    const auto span = history::QueryTimeSpan(db, {});
    ASSERT_TRUE(span);
    struct Case {
        const char* name;
        history::RowFilter filter;
        int columns;
    };
    const QDateTime start = span->firstUtc.addSecs(5 * 3600 + 17);
    // Column widths run from 7200 s / 900 = 8 s up to several days, when seven columns share the
    // roughly month-long fill.
    const Case cases[] = {
        { "all time, wide chart", {}, 800 },
        { "all time, few columns", {}, 7 },
        { "all time, forty columns", {}, 40 },
        { "one source", { {}, {}, QStringLiteral("live") }, 300 },
        { "ten days from an odd moment", { start, start.addDays(10), {} }, 500 },
        { "a day", { start, start.addDays(1), {} }, 1000 },
        { "two hours, finer than the summary", { start, start.addSecs(7200), {} }, 900 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The helper matches frames by time alone, so the source filter has to be applied to the
        // list here.
        ExpectDecimationMatches(db, All(c.filter), 5, c.filter, c.columns);
    }
}

TEST_F(QueriesTest, DecimationFollowsEditsAndRemovals)
{
    Fill(200);
    // Edits and removals change the lowest and highest of their slots.
    history::PassRecorder recorder(db);
    // Plain SQL goes around the recorder, so the decimated answer has to follow changes made to
    // the table itself.
    ASSERT_TRUE(QSqlQuery(db.connection()).exec(QStringLiteral("DELETE FROM frames WHERE id % 5 = 0")));
    ASSERT_TRUE(QSqlQuery(db.connection()).exec(QStringLiteral("UPDATE frames SET v2 = v2 * 3 WHERE id % 7 = 0")));
    for (int columns : { 600, 40 })
        ExpectDecimationMatches(db, All({}), 2, {}, columns);
}

TEST_F(QueriesTest, NearestFrameToAMoment)
{
    Fill(30);
    const auto all = All({});
    const history::StoredFrame& some = all[all.size() / 2];
    // Frames lie at least 7 s apart, so 1 ms past one of them leaves no doubt which is nearest.
    const auto nearest = history::QueryNearest(db, {}, some.record.receivedUtc.addMSecs(1));
    ASSERT_TRUE(nearest);
    EXPECT_EQ(nearest->record.receivedUtc, some.record.receivedUtc);
    EXPECT_FALSE(history::QueryNearest(db, { {}, {}, QStringLiteral("nobody") }, some.record.receivedUtc));
}

TEST_F(QueriesTest, RowExtensionsFillTheirInformation)
{
    Fill(3);
    // The value depends on the row's id, so one filled into the wrong row can show up.
    db.addRowExtension([](const QSqlDatabase&, QList<history::StoredFrame>& rows) {
        for (auto& row : rows)
            row.extra.insert(QStringLiteral("shared"), row.id % 2 == 0);
    });
    const auto rows = All({});
    ASSERT_FALSE(rows.isEmpty());
    for (const auto& row : rows)
        EXPECT_EQ(row.extra.value(QStringLiteral("shared")).toBool(), row.id % 2 == 0);
    EXPECT_TRUE(history::QueryFrame(db, rows[0].id)->extra.contains(QStringLiteral("shared")));
}

} // namespace

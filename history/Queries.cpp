// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Queries.h"

#include "history/FrameRows.h"
#include "history/Migrations.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <array>

namespace orvanedec::history {

namespace {

// FrameFromQuery counts its later columns from here, so this must change together with the head of
// the list in FrameColumns.
constexpr int FixedColumns = 5; // id, received_ms, estimated, source, line

// Executes a prepared query. A null status is allowed and drops the reason, leaving just the false
// result.
bool Run(Database& db, QSqlQuery& query, Status* status, const char* doing)
{
    if (query.exec())
        return true;
    if (status)
        *status = db.statusOf(query.lastError(), QString::fromLatin1(doing));
    return false;
}

// Kept apart from Run because values can be bound only between preparing and executing.
bool Prepare(Database& db, QSqlQuery& query, const QString& statement, Status* status)
{
    if (query.prepare(statement))
        return true;
    if (status)
        *status = db.statusOf(query.lastError(), QStringLiteral("preparing a query"));
    return false;
}

qint64 Ms(const QDateTime& t)
{
    return t.toMSecsSinceEpoch();
}

// The inverse of Ms, so a time read from a row can be bound again without changing.
QDateTime Utc(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// The filter's range with its open ends taken from the data; nothing when no
// row falls in it.
std::optional<std::pair<qint64, qint64>> ClosedRange(Database& db, const RowFilter& filter, Status* status)
{
    // The zeros are placeholders; an open end is replaced below before the range is used.
    qint64 from = filter.fromUtc.isValid() ? Ms(filter.fromUtc) : 0;
    qint64 to = filter.toUtc.isValid() ? Ms(filter.toUtc) : 0;
    if (!filter.fromUtc.isValid() || !filter.toUtc.isValid()) {
        // A failed query and a filter that matches nothing both end here without a range; only the
        // status tells them apart. With both ends given no query runs, so the range may still hold
        // no row.
        const auto span = QueryTimeSpan(db, filter, status);
        if (!span)
            return std::nullopt;
        if (!filter.fromUtc.isValid())
            from = Ms(span->firstUtc);
        // The upper end is exclusive, so one millisecond is added to keep the last row: a last row
        // at 5000 gives 5001.
        if (!filter.toUtc.isValid())
            to = Ms(span->lastUtc) + 1;
    }
    if (to <= from)
        return std::nullopt;
    return std::pair { from, to };
}

} // namespace

// The raw fields come as one text, "C4,5E,...": one conversion of a text
// column per row instead of eleven (a third of a million-row export).
const QString& FrameColumns()
{
    // The order is a contract with FrameFromQuery, which reads by position: the fixed columns, one
    // text of raw fields, one value per channel, then seen and partial. A new column needs a
    // change in both.
    static const QString columns = [] {
        QStringList raw;
        for (int c = 0; c < ChannelCount; ++c)
            raw << QStringLiteral("raw%1").arg(c);
        QStringList names { QStringLiteral("id"), QStringLiteral("received_ms"), QStringLiteral("estimated"),
            QStringLiteral("source"), QStringLiteral("line"), raw.join(QStringLiteral(" || ',' || ")) };
        for (int c = 0; c < ChannelCount; ++c)
            names << QStringLiteral("v%1").arg(c);
        names << QStringLiteral("seen") << QStringLiteral("partial");
        return names.join(QStringLiteral(", "));
    }();
    return columns;
}

// The argument first is the position of the id column, so a statement may select other columns
// ahead of these.
StoredFrame FrameFromQuery(const QSqlQuery& query, int first)
{
    StoredFrame frame;
    frame.id = query.value(first).toLongLong();
    frame.record.receivedUtc = Utc(query.value(first + 1).toLongLong());
    frame.record.estimatedTime = query.value(first + 2).toInt() != 0;
    frame.record.source = query.value(first + 3).toString();
    frame.record.line = query.value(first + 4).toString();
    // Fields are hexadecimal digits or empty, never a comma.
    const QString raw = query.value(first + FixedColumns).toString();
    // Walks the commas by hand and leaves empty fields untouched. "C4,,5E" gives "C4" from 0 to 2,
    // nothing at 3, and "5E" from 4 to the end, where no further comma is found.
    qsizetype start = 0;
    for (std::size_t c = 0; c < frame.record.raw.size(); ++c) {
        const qsizetype comma = raw.indexOf(u',', start);
        const qsizetype end = comma < 0 ? raw.size() : comma;
        if (end > start)
            frame.record.raw[c] = raw.mid(start, end - start);
        start = end + 1;
    }
    // The raw fields take a single column, hence the + 1: the values start at first + 6, and seen
    // and partial follow the last of them.
    for (int c = 0; c < ChannelCount; ++c)
        frame.record.values[static_cast<std::size_t>(c)] = query.value(first + FixedColumns + 1 + c).toDouble();
    frame.seen = query.value(first + FixedColumns + 1 + ChannelCount).toInt();
    frame.record.partial = query.value(first + FixedColumns + 2 + ChannelCount).toInt() != 0;
    return frame;
}

// Each part starts with AND, so the text must follow an existing condition; the callers write
// "WHERE 1" when they have no other. The lower end is inclusive and the upper exclusive, so
// adjoining ranges share no row.
QString FilterCondition(const RowFilter& filter)
{
    QString condition;
    if (filter.fromUtc.isValid())
        condition += QStringLiteral(" AND received_ms >= :from");
    if (filter.toUtc.isValid())
        condition += QStringLiteral(" AND received_ms < :to");
    if (!filter.source.isEmpty())
        condition += QStringLiteral(" AND source = :source");
    return condition;
}

// Must test the same fields as FilterCondition, so that exactly the placeholders present in the
// statement are bound.
void BindFilter(QSqlQuery& query, const RowFilter& filter)
{
    if (filter.fromUtc.isValid())
        query.bindValue(QStringLiteral(":from"), Ms(filter.fromUtc));
    if (filter.toUtc.isValid())
        query.bindValue(QStringLiteral(":to"), Ms(filter.toUtc));
    if (!filter.source.isEmpty())
        query.bindValue(QStringLiteral(":source"), filter.source);
}

namespace {

// A page after a key, or after skipping offset rows.
RowPage ReadPage(Database& db, const RowFilter& filter, int limit, const std::optional<PageKey>& after, qint64 offset,
    Status* status)
{
    RowPage page;
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    // Continues strictly after the key in the falling order of time and id. After the key (5000,
    // 7) come (5000, 6) and (4999, 9), but not (5000, 8). The first comparison follows from the
    // others, yet it gives SQLite a plain bound on received_ms to seek by.
    const QString keyset
        = after ? QStringLiteral(" AND received_ms <= :key AND (received_ms < :key OR id < :id)") : QString();
    if (!Prepare(db, query,
            QStringLiteral(
                "SELECT %1 FROM frames WHERE 1%2%3 ORDER BY received_ms DESC, id DESC LIMIT :limit OFFSET :offset")
                .arg(FrameColumns(), FilterCondition(filter), keyset),
            status))
        return page;
    BindFilter(query, filter);
    if (after) {
        query.bindValue(QStringLiteral(":key"), after->receivedMs);
        query.bindValue(QStringLiteral(":id"), after->id);
    }
    // One row more than asked tells whether another page follows.
    query.bindValue(QStringLiteral(":limit"), limit + 1);
    query.bindValue(QStringLiteral(":offset"), offset);
    if (!Run(db, query, status, "reading frames"))
        return page;
    while (query.next()) {
        // This is the extra row: it is not returned, but it proves that another page exists. The
        // key is that of the last row kept, so the next page starts with this one.
        if (page.rows.size() == limit) {
            const StoredFrame& last = page.rows.constLast();
            page.next = PageKey { Ms(last.record.receivedUtc), last.id };
            break;
        }
        page.rows.append(FrameFromQuery(query));
    }
    // Extensions run once the page is complete and get all its rows in one call, not row by row.
    for (const RowExtension& extend : db.rowExtensions())
        extend(db.connection(), page.rows);
    return page;
}

} // namespace

// Paging by key costs the same at any depth, and frames stored meanwhile with newer times do not
// shift the next page.
RowPage QueryRows(Database& db, const RowFilter& filter, int limit, const std::optional<PageKey>& after, Status* status)
{
    return ReadPage(db, filter, limit, after, 0, status);
}

// Jumps to a position, such as one found by RowIndex with the same filter. SQLite steps over the
// skipped rows, so a large offset costs more than a key.
RowPage QueryRowsAt(Database& db, const RowFilter& filter, qint64 offset, int limit, Status* status)
{
    return ReadPage(db, filter, limit, {}, offset, status);
}

// Returns 0 on a failure as well as for no rows; the status makes the difference.
qint64 CountRows(Database& db, const RowFilter& filter, Status* status)
{
    qint64 count = 0;
    const auto range = ClosedRange(db, filter, status);
    if (!range)
        return 0;
    // Whole days come from the summary, the ends from the frames themselves.
    const qint64 day = SlotWidthsMs.front();
    // Rounds the start up and the end down to whole days. From day 1.5 to day 4.25 gives a = day 2
    // and b = day 4: slots 2 and 3 come from the summary, and the two ends are counted frame by
    // frame.
    const qint64 a = (range->first + day - 1) / day * day;
    const qint64 b = range->second / day * day;
    QSqlQuery query(db.connection());
    const QString source = filter.source.isEmpty() ? QString() : QStringLiteral(" AND source = :source");
    // False when no whole day lies inside, as from 10:00 to 15:00 of one day, where a is the next
    // midnight and b the last one. The frames are then counted directly.
    if (a < b) {
        // The three parts meet at a and b without overlapping. The coalesce is needed because a
        // sum over no slots is NULL and would make the whole total NULL.
        if (!Prepare(db, query,
                QStringLiteral("SELECT (SELECT count(*) FROM frames WHERE received_ms >= :from AND received_ms < :a%1) "
                               "+ (SELECT coalesce(sum(count), 0) FROM frame_summary WHERE width_ms = :day "
                               "AND slot >= :sa AND slot < :sb%1) "
                               "+ (SELECT count(*) FROM frames WHERE received_ms >= :b AND received_ms < :to%1)")
                    .arg(source),
                status))
            return 0;
        query.bindValue(QStringLiteral(":a"), a);
        query.bindValue(QStringLiteral(":b"), b);
        query.bindValue(QStringLiteral(":day"), day);
        query.bindValue(QStringLiteral(":sa"), a / day);
        query.bindValue(QStringLiteral(":sb"), b / day);
    } else if (!Prepare(db, query,
                   QStringLiteral("SELECT count(*) FROM frames WHERE received_ms >= :from AND received_ms < :to%1")
                       .arg(source),
                   status)) {
        return 0;
    }
    // Both forms of the statement contain these two placeholders; the ones bound above exist only
    // in the form with whole days.
    query.bindValue(QStringLiteral(":from"), range->first);
    query.bindValue(QStringLiteral(":to"), range->second);
    if (!filter.source.isEmpty())
        query.bindValue(QStringLiteral(":source"), filter.source);
    if (Run(db, query, status, "counting frames") && query.next())
        count = query.value(0).toLongLong();
    return count;
}

// An unknown id and a failed query both give nothing; only the latter sets the status.
std::optional<StoredFrame> QueryFrame(Database& db, qint64 id, Status* status)
{
    QSqlQuery query(db.connection());
    if (!Prepare(db, query, QStringLiteral("SELECT %1 FROM frames WHERE id = :id").arg(FrameColumns()), status))
        return std::nullopt;
    query.bindValue(QStringLiteral(":id"), id);
    if (!Run(db, query, status, "reading a frame") || !query.next())
        return std::nullopt;
    // Extensions work on a list, so the single frame is wrapped in one and taken out again
    // afterwards.
    QList<StoredFrame> rows { FrameFromQuery(query) };
    for (const RowExtension& extend : db.rowExtensions())
        extend(db.connection(), rows);
    return rows.constFirst();
}

// The zero-based position of a frame in the order used by ReadPage: the number of matching rows
// with a later time, plus those of the same millisecond with a higher id.
std::optional<qint64> RowIndex(Database& db, const RowFilter& filter, qint64 id, Status* status)
{
    const auto frame = QueryFrame(db, id, status);
    if (!frame)
        return std::nullopt;
    const qint64 t = Ms(frame->record.receivedUtc);
    // A frame the filter leaves out has no position. The comparisons repeat the half-open range of
    // FilterCondition.
    if ((filter.fromUtc.isValid() && t < Ms(filter.fromUtc)) || (filter.toUtc.isValid() && t >= Ms(filter.toUtc))
        || (!filter.source.isEmpty() && frame->record.source != filter.source))
        return std::nullopt;
    RowFilter newer = filter;
    // Starts one millisecond later, so that rows sharing the frame's time are left to the query
    // for ties.
    newer.fromUtc = Utc(t + 1);
    // When the filter ends at or before t + 1, no newer row can match and the count is skipped.
    qint64 index = filter.toUtc.isValid() && Ms(filter.toUtc) <= t + 1 ? 0 : CountRows(db, newer, status);
    // Rows of the same millisecond come in falling id order.
    QSqlQuery ties(db.connection());
    if (!Prepare(db, ties,
            QStringLiteral("SELECT count(*) FROM frames WHERE received_ms = :t AND id > :id%1")
                .arg(filter.source.isEmpty() ? QString() : QStringLiteral(" AND source = :source")),
            status))
        return std::nullopt;
    ties.bindValue(QStringLiteral(":t"), t);
    ties.bindValue(QStringLiteral(":id"), id);
    if (!filter.source.isEmpty())
        ties.bindValue(QStringLiteral(":source"), filter.source);
    if (!Run(db, ties, status, "finding a row") || !ties.next())
        return std::nullopt;
    // With three newer rows, and ids 4, 7 and 9 in the same millisecond, the frame with id 7 has
    // one tie ahead of it and gets index 4.
    return index + ties.value(0).toLongLong();
}

QStringList QuerySources(Database& db, Status* status)
{
    QStringList sources;
    QSqlQuery query(db.connection());
    // The summary's widest slots hold every source, in far fewer rows than the frames.
    if (!Prepare(db, query,
            QStringLiteral("SELECT DISTINCT source FROM frame_summary WHERE width_ms = :day ORDER BY source"), status))
        return sources;
    query.bindValue(QStringLiteral(":day"), SlotWidthsMs.front());
    if (!Run(db, query, status, "reading the sources"))
        return sources;
    while (query.next())
        sources << query.value(0).toString();
    return sources;
}

std::optional<TimeSpan> QueryTimeSpan(Database& db, const RowFilter& filter, Status* status)
{
    QSqlQuery query(db.connection());
    // Two subqueries: SQLite answers a lone min() or max() from the index.
    const QString where = FilterCondition(filter);
    if (!Prepare(db, query,
            QStringLiteral("SELECT (SELECT min(received_ms) FROM frames WHERE 1%1), "
                           "(SELECT max(received_ms) FROM frames WHERE 1%1)")
                .arg(where),
            status))
        return std::nullopt;
    // The placeholders stand in both subqueries; binding by name serves both places.
    BindFilter(query, filter);
    // Without a matching row min() is NULL, although the query still returns a row, so the value
    // itself has to be checked.
    if (!Run(db, query, status, "reading the time span") || !query.next() || query.value(0).isNull())
        return std::nullopt;
    return TimeSpan { Utc(query.value(0).toLongLong()), Utc(query.value(1).toLongLong()) };
}

// Reduces a channel to at most one bucket per chart column, each with its lowest and highest
// value, so short peaks stay visible. Columns without frames give no bucket.
QList<Bucket> QueryDecimated(Database& db, int channel, const RowFilter& filter, int columns, Status* status)
{
    QList<Bucket> buckets;
    if (channel < 0 || channel >= ChannelCount || columns <= 0)
        return buckets;
    const auto range = ClosedRange(db, filter, status);
    if (!range)
        return buckets;
    const auto [from, to] = *range;
    const qint64 span = to - from;
    const qint64 columnMs = span / columns;

    // The widest summary slot no wider than a column; the ends of the range
    // that do not fill a slot come from the frames. A slot goes to the column
    // of its start, so the slots of every source of one moment share a column.
    qint64 width = 0;
    // The widths run from widest to narrowest, so the first that fits is the widest. Thirty days
    // in 1000 columns give 2592000 ms per column, which picks 600000. Below a minute per column
    // none fits and width stays 0.
    for (qint64 w : SlotWidthsMs)
        if (w <= columnMs) {
            width = w;
            break;
        }
    // With a and b both at the end, the first part of the statement covers the whole range from
    // the frames alone.
    qint64 a = to;
    qint64 b = to;
    if (width > 0) {
        a = (from + width - 1) / width * width;
        b = to / width * width;
        if (a >= b)
            a = b = to;
    }
    const QString source = filter.source.isEmpty() ? QString() : QStringLiteral(" AND source = :source");
    // Multiplies before dividing to keep the precision of integer arithmetic: offset 250 of a span
    // of 1000 in 10 columns gives bucket 2, and offset 999 gives 9. The channel is put into the
    // text because column names cannot be bound; it was range-checked above.
    const QString frames = QStringLiteral("SELECT (received_ms - :from) * :columns / :span AS bucket, v%1 AS lo, "
                                          "v%1 AS hi, 1 AS n, received_ms AS first, received_ms AS last FROM frames ")
                               .arg(channel);
    QString statement = frames + QStringLiteral("WHERE received_ms >= :from AND received_ms < :a") + source;
    // UNION ALL keeps equal rows; a plain UNION would merge frames with the same time and value
    // and make the counts too low.
    if (a < b)
        statement
            += QStringLiteral(" UNION ALL SELECT (slot * :width - :from) * :columns / :span, min%1, max%1, count, "
                              "first_ms, last_ms FROM frame_summary WHERE width_ms = :width "
                              "AND slot >= :sa AND slot < :sb%2 UNION ALL ")
                   .arg(channel)
                   .arg(source)
            + frames + QStringLiteral("WHERE received_ms >= :b AND received_ms < :to") + source;
    // The outer grouping merges slots, single frames and sources that share a column. It sums n
    // instead of counting rows, because a summary row stands for many frames.
    statement = QStringLiteral("SELECT bucket, min(lo), max(hi), sum(n), min(first), max(last) FROM (%1) "
                               "GROUP BY bucket ORDER BY bucket")
                    .arg(statement);

    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    if (!Prepare(db, query, statement, status))
        return buckets;
    query.bindValue(QStringLiteral(":from"), from);
    query.bindValue(QStringLiteral(":columns"), columns);
    query.bindValue(QStringLiteral(":span"), span);
    query.bindValue(QStringLiteral(":a"), a);
    // Must mirror the condition under which the summary part was added, as these placeholders
    // exist only then.
    if (a < b) {
        query.bindValue(QStringLiteral(":width"), width);
        query.bindValue(QStringLiteral(":sa"), a / width);
        query.bindValue(QStringLiteral(":sb"), b / width);
        query.bindValue(QStringLiteral(":b"), b);
        query.bindValue(QStringLiteral(":to"), to);
    }
    if (!filter.source.isEmpty())
        query.bindValue(QStringLiteral(":source"), filter.source);
    if (!Run(db, query, status, "reading a channel"))
        return buckets;
    // The first and last times are read before the values, in the order the members of Bucket are
    // initialised, not that of the SELECT.
    while (query.next())
        buckets.append({ query.value(4).toLongLong(), query.value(5).toLongLong(), query.value(1).toDouble(),
            query.value(2).toDouble(), query.value(3).toLongLong() });
    return buckets;
}

std::optional<StoredFrame> QueryNearest(Database& db, const RowFilter& filter, const QDateTime& moment, Status* status)
{
    std::optional<StoredFrame> nearest;
    const qint64 t = Ms(moment);
    const QString where = FilterCondition(filter);
    // One query per side of the moment, each stopping at its first row in time order. A frame
    // exactly at the moment belongs to the first side.
    const std::pair<const char*, const char*> sides[] = {
        { "received_ms >= :t", "received_ms ASC, id ASC" },
        { "received_ms < :t", "received_ms DESC, id DESC" },
    };
    for (const auto& [condition, order] : sides) {
        QSqlQuery query(db.connection());
        if (!Prepare(db, query,
                QStringLiteral("SELECT %1 FROM frames WHERE %2%3 ORDER BY %4 LIMIT 1")
                    .arg(FrameColumns(), QLatin1String(condition), where, QLatin1String(order)),
                status))
            return std::nullopt;
        BindFilter(query, filter);
        query.bindValue(QStringLiteral(":t"), t);
        if (!Run(db, query, status, "finding the nearest frame"))
            return std::nullopt;
        if (query.next()) {
            StoredFrame frame = FrameFromQuery(query);
            // The strict comparison lets the first side win a tie: for the moment 1000 and frames
            // at 900 and 1100, the one at 1100 is returned.
            if (!nearest || std::abs(Ms(frame.record.receivedUtc) - t) < std::abs(Ms(nearest->record.receivedUtc) - t))
                nearest = frame;
        }
    }
    // Extensions run just for the winner, not for both candidates.
    if (nearest) {
        QList<StoredFrame> rows { *nearest };
        for (const RowExtension& extend : db.rowExtensions())
            extend(db.connection(), rows);
        nearest = rows.constFirst();
    }
    return nearest;
}

} // namespace orvanedec::history

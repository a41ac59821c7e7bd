// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Store.h"

#include "history/FrameRows.h"
#include "history/Migrations.h"

#include <QMap>

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>

namespace orvanedec::history {

namespace {

// With prefix "v" this gives "v0, v1, ..." up to ChannelCount - 1. Placeholders builds on the same
// text, so column names and bound names stay in the same order within a statement.
QString ChannelList(const char* prefix)
{
    QStringList names;
    for (int c = 0; c < ChannelCount; ++c)
        names << QLatin1String(prefix) + QString::number(c);
    return names.join(QStringLiteral(", "));
}

// An empty text is stored as '', never as NULL.
QString Text(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// "raw0 = :raw0, raw1 = :raw1, ..."
QString Assignments(const char* prefix)
{
    QStringList parts;
    for (int c = 0; c < ChannelCount; ++c)
        parts << QStringLiteral("%1%2 = :%1%2").arg(QLatin1String(prefix)).arg(c);
    return parts.join(QStringLiteral(", "));
}

// Puts a colon before the first name and after each separator: "v0, v1" becomes ":v0, :v1". It
// relies on ChannelList joining with exactly ", ".
QString Placeholders(const char* prefix)
{
    return QStringLiteral(":") + ChannelList(prefix).replace(QStringLiteral(", "), QStringLiteral(", :"));
}

// What the new frames of one store add to the chart summary, one row per
// slot of each width, written as one upsert per slot rather than one per
// frame and width.
class SummaryBatch {
public:
    // Counts the frame once in each slot width. The slot number is the receive time divided by the
    // width in whole numbers: with a width of 60000 ms, a frame at 125000 ms falls in slot 2,
    // which covers 120000 to 179999.
    void add(const FrameRecord& record)
    {
        const qint64 t = record.receivedUtc.toMSecsSinceEpoch();
        for (qint64 width : SlotWidthsMs) {
            Slot& slot = slots_[{ width, t / width, record.source }];
            // operator[] creates a missing slot with count 0 and zeroed extremes. The first frame
            // has to overwrite those zeros, or a channel whose values all lie above 0 would get a
            // minimum of 0.
            if (slot.count++ == 0) {
                slot.first = slot.last = t;
                slot.min = slot.max = record.values;
                continue;
            }
            slot.first = std::min(slot.first, t);
            slot.last = std::max(slot.last, t);
            for (std::size_t c = 0; c < slot.min.size(); ++c) {
                slot.min[c] = std::min(slot.min[c], record.values[c]);
                slot.max[c] = std::max(slot.max[c], record.values[c]);
            }
        }
    }

    bool isEmpty() const { return slots_.isEmpty(); }

    // Binds and runs upsert for each slot; false on the first failure.
    template <typename Run> bool write(QSqlQuery& upsert, Run run)
    {
        for (auto it = slots_.cbegin(); it != slots_.cend(); ++it) {
            upsert.bindValue(QStringLiteral(":width"), it.key().width);
            upsert.bindValue(QStringLiteral(":slot"), it.key().slot);
            upsert.bindValue(QStringLiteral(":source"), it.key().source);
            upsert.bindValue(QStringLiteral(":count"), it->count);
            upsert.bindValue(QStringLiteral(":first"), it->first);
            upsert.bindValue(QStringLiteral(":last"), it->last);
            for (int c = 0; c < ChannelCount; ++c) {
                upsert.bindValue(QStringLiteral(":min%1").arg(c), it->min[static_cast<std::size_t>(c)]);
                upsert.bindValue(QStringLiteral(":max%1").arg(c), it->max[static_cast<std::size_t>(c)]);
            }
            if (!run(upsert))
                return false;
        }
        // Emptied once every slot is written, because the upsert adds counts: a slot written twice
        // would count its frames twice.
        slots_.clear();
        return true;
    }

private:
    struct Key {
        qint64 width;
        qint64 slot;
        QString source;
        // QMap needs a strict order over all three parts; two keys that differ in any of them stay
        // separate slots, as they do in the upsert's conflict key.
        bool operator<(const Key& other) const
        {
            return std::tie(width, slot, source) < std::tie(other.width, other.slot, other.source);
        }
    };
    struct Slot {
        qint64 count = 0;
        qint64 first = 0;
        qint64 last = 0;
        std::array<double, ChannelCount> min {};
        std::array<double, ChannelCount> max {};
    };
    QMap<Key, Slot> slots_;
};

// Builds the statement that merges a batch slot into a stored one. A bare column name means the
// stored row and excluded the new one: a stored count of 3 with max0 10, joined by a count of 2
// with max0 12, becomes 5 and 12. Without a stored row the batch values go in as they are.
QString SummaryUpsert()
{
    QStringList columns;
    QStringList values;
    QStringList updates;
    for (int c = 0; c < ChannelCount; ++c) {
        columns << QStringLiteral("min%1, max%1").arg(c);
        values << QStringLiteral(":min%1, :max%1").arg(c);
        updates << QStringLiteral("min%1 = min(min%1, excluded.min%1), max%1 = max(max%1, excluded.max%1)").arg(c);
    }
    return QStringLiteral("INSERT INTO frame_summary (width_ms, slot, source, count, first_ms, last_ms, %1) "
                          "VALUES (:width, :slot, :source, :count, :first, :last, %2) "
                          "ON CONFLICT (width_ms, slot, source) DO UPDATE SET count = count + excluded.count, "
                          "first_ms = min(first_ms, excluded.first_ms), last_ms = max(last_ms, excluded.last_ms), %3")
        .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")), updates.join(QStringLiteral(", ")));
}

// The statements of one store, prepared once and run for each frame. The
// first failure is kept in error and every later call does nothing.
class FrameWriter {
public:
    // Each statement gets its own query so that it stays prepared while the others run. A
    // statement that fails to prepare shows up through ok(), and the callers' first exec or run
    // then refuses to start.
    explicit FrameWriter(Database& db)
        : db_(db)
        , insert_(db.connection())
        , nearby_(db.connection())
        , valuesOf_(db.connection())
        , raise_(db.connection())
        , lower_(db.connection())
        , remove_(db.connection())
        , rewrite_(db.connection())
        , link_(db.connection())
        , unlink_(db.connection())
        , summarize_(db.connection())
    {
        prepare(insert_,
            QStringLiteral("INSERT INTO frames (received_ms, estimated, partial, source, line, %1, %2, seen) "
                           "VALUES (:t, :estimated, :partial, :source, :line, %3, %4, 1)")
                .arg(ChannelList("raw"), ChannelList("v"), Placeholders("raw"), Placeholders("v")));
        // BETWEEN includes both ends, which agrees with findSame accepting a distance of exactly
        // SameFrameWindowMs.
        prepare(
            nearby_, QStringLiteral("SELECT id, received_ms, line FROM frames WHERE received_ms BETWEEN :a AND :b"));
        prepare(valuesOf_, QStringLiteral("SELECT %1 FROM frames WHERE id = :id").arg(ChannelList("v")));
        // A frame heard whole once is whole, however often it was heard cut off.
        prepare(
            raise_, QStringLiteral("UPDATE frames SET seen = seen + 1, partial = partial AND :partial WHERE id = :id"));
        prepare(lower_, QStringLiteral("UPDATE frames SET seen = seen - 1 WHERE id = :id"));
        prepare(remove_, QStringLiteral("DELETE FROM frames WHERE id = :id"));
        prepare(rewrite_,
            QStringLiteral("UPDATE frames SET line = :line, %1, %2 WHERE id = :id")
                .arg(Assignments("raw"), Assignments("v")));
        prepare(link_,
            QStringLiteral("INSERT OR REPLACE INTO pass_frames (pass_id, position, frame_id) "
                           "VALUES (:pass, :position, :frame)"));
        prepare(unlink_, QStringLiteral("DELETE FROM pass_frames WHERE pass_id = :pass AND position = :position"));
        prepare(summarize_, SummaryUpsert());
    }

    // The new frames' share of the summary, due before the transaction ends
    // and before any statement whose trigger recomputes a slot from the frames.
    bool writeSummary()
    {
        // Suppose two new frames are still pending here when a trigger recomputes their slot from
        // the table: it already counts both, and a later upsert would add 2 again. Flushing first
        // lets the recomputed figures stand. An empty batch costs nothing, so callers may flush
        // freely.
        if (ok() && !summary_.isEmpty())
            summary_.write(summarize_, [this](QSqlQuery& q) { return run(q); });
        return ok();
    }

    bool ok() const { return error_.type() == QSqlError::NoError; }
    const QSqlError& error() const { return error_; }

    // Reads the rows stored within the window of the frames about to be
    // stored, once per store. Looking lines up here spares the frames an
    // index on their lines, whose inserts at random places cost more than
    // the rest of a store.
    void loadNearby(const QList<FrameRecord>& records)
    {
        if (records.isEmpty() || !ok())
            return;
        // The records need not be in time order, so both ends of the range are searched for.
        const auto [earliest, latest] = std::minmax_element(records.begin(), records.end(),
            [](const FrameRecord& a, const FrameRecord& b) { return a.receivedUtc < b.receivedUtc; });
        const qint64 first = earliest->receivedUtc.toMSecsSinceEpoch();
        const qint64 last = latest->receivedUtc.toMSecsSinceEpoch();
        // Widened by the window on both sides, so that the earliest and the latest record also
        // meet every row that could be the same frame.
        nearby_.bindValue(QStringLiteral(":a"), first - SameFrameWindowMs);
        nearby_.bindValue(QStringLiteral(":b"), last + SameFrameWindowMs);
        if (!run(nearby_))
            return;
        while (nearby_.next())
            known_.append(
                { nearby_.value(0).toLongLong(), nearby_.value(1).toLongLong(), nearby_.value(2).toString(), {} });
        // Ends the finished read, so that no open cursor stays behind during the writes that
        // follow.
        nearby_.finish();
    }

    // The stored row that is this frame: the same line within the window, or
    // for a frame without a line (or a line not yet stored) a row of the same
    // readings whose line is unknown. A row found that way learns the line.
    std::optional<qint64> findSame(const FrameRecord& record, qint64 except = 0)
    {
        // Works on known_ alone, so loadNearby must have run first. It searches by line text, then
        // by readings. except names a row that must not be found, which store uses for the row
        // that the line at hand already made.
        const qint64 t = record.receivedUtc.toMSecsSinceEpoch();
        // Picks the matching row closest in time; on a tie the one listed first wins. The cheap
        // tests on id and distance come before matches, which may run a query. The pointer leads
        // into known_ and lasts only until a row is appended.
        auto nearest = [&](auto matches) -> Known* {
            Known* best = nullptr;
            for (Known& known : known_) {
                const qint64 distance = std::abs(known.t - t);
                if (known.id == 0 || known.id == except || distance > SameFrameWindowMs || !matches(known))
                    continue;
                if (!best || distance < std::abs(best->t - t))
                    best = &known;
            }
            return best;
        };
        if (!record.line.isEmpty())
            if (const Known* same = nearest([&](const Known& known) { return known.line == record.line; }))
                return same->id;
        // Readings are written out only for the rows that can match by them.
        std::optional<QString> key;
        // Two frames that both have a line, and different ones, are different frames even with
        // equal readings. The key is made at the first row that gets past this test, and then kept
        // for the rest of the search.
        Known* same = nearest([&](Known& known) {
            if (!record.line.isEmpty() && !known.line.isEmpty())
                return false;
            if (!key)
                key = ReadingsKey(record.values);
            return readingsOf(known) == *key;
        });
        if (!same)
            return std::nullopt;
        const qint64 id = same->id;
        // Readings matched, so the row found has no line yet and takes this record's. A record
        // without a line changes nothing in the row it matched.
        if (!record.line.isEmpty())
            rewrite(id, record);
        return id;
    }

    // Returns 0 on failure; the link that callers make next then does nothing, because the error
    // is kept. The new row joins both the summary batch and known_, so a later frame of the same
    // store can be matched to it.
    qint64 insert(const FrameRecord& record)
    {
        insert_.bindValue(QStringLiteral(":t"), record.receivedUtc.toMSecsSinceEpoch());
        insert_.bindValue(QStringLiteral(":estimated"), record.estimatedTime ? 1 : 0);
        insert_.bindValue(QStringLiteral(":partial"), record.partial ? 1 : 0);
        insert_.bindValue(QStringLiteral(":source"), Text(record.source));
        insert_.bindValue(QStringLiteral(":line"), Text(record.line));
        bindFields(insert_, record);
        if (!run(insert_))
            return 0;
        summary_.add(record);
        const qint64 id = insert_.lastInsertId().toLongLong();
        known_.append({ id, record.receivedUtc.toMSecsSinceEpoch(), record.line, {} });
        return id;
    }
    // Replaces line, raw texts and values but keeps the row's id, receive time, source and seen
    // count, so pass_frames entries that point to it remain valid.
    void rewrite(qint64 id, const FrameRecord& record)
    {
        writeSummary();
        rewrite_.bindValue(QStringLiteral(":id"), id);
        rewrite_.bindValue(QStringLiteral(":line"), Text(record.line));
        bindFields(rewrite_, record);
        run(rewrite_);
        for (Known& known : known_)
            if (known.id == id) {
                // The cached copy has to follow the table, or a later findSame would compare with
                // the old line. The readings are dropped and read again when next needed.
                known.line = record.line;
                known.readings.reset();
            }
    }

    // Does not flush the summary, unlike rewrite and release: seen and partial are not among the
    // figures a slot holds.
    void raise(qint64 id, bool partial = false)
    {
        raise_.bindValue(QStringLiteral(":partial"), partial ? 1 : 0);
        runWithId(raise_, id);
    }

    // Takes the pass's line at position away from frame id; returns whether
    // the frame went with it (no other line pointed to it).
    bool release(qint64 pass, int position, qint64 id, int seen)
    {
        // seen must be the current count. At 2 the row stays with 1 and the result is false; at 1
        // the row is deleted and the result is true, which callers add to removed as 1.
        writeSummary();
        unlink_.bindValue(QStringLiteral(":pass"), pass);
        unlink_.bindValue(QStringLiteral(":position"), position);
        run(unlink_);
        if (seen > 1) {
            runWithId(lower_, id);
            return false;
        }
        runWithId(remove_, id);
        // Marked with id 0 rather than taken out of the list, so that findSame passes over the
        // deleted row.
        for (Known& known : known_)
            if (known.id == id)
                known.id = 0;
        return true;
    }

    void link(qint64 pass, int position, qint64 id)
    {
        link_.bindValue(QStringLiteral(":pass"), pass);
        link_.bindValue(QStringLiteral(":position"), position);
        link_.bindValue(QStringLiteral(":frame"), id);
        run(link_);
    }

    // Used for BEGIN and COMMIT. Because it refuses after an earlier error, a COMMIT cannot go
    // through for a store in which any step failed.
    bool exec(const QString& statement)
    {
        if (!ok())
            return false;
        QSqlQuery query(db_.connection());
        if (!query.exec(statement))
            error_ = query.lastError();
        return ok();
    }

    // Every bound statement of a store passes through here, including those of the free functions
    // below. That is what lets callers chain several steps and check ok() only at the end.
    bool run(QSqlQuery& query)
    {
        if (!ok())
            return false;
        if (!query.exec()) {
            error_ = query.lastError();
            return false;
        }
        return true;
    }

private:
    void prepare(QSqlQuery& query, const QString& statement)
    {
        if (ok() && !query.prepare(statement))
            error_ = query.lastError();
    }

    // A row that findSame can match: either stored before within the window, or inserted during
    // this store.
    struct Known {
        qint64 id; // 0 once removed
        qint64 t;
        QString line;
        std::optional<QString> readings; // read when first needed
    };

    // Fetches the values once per row and caches their key. If the query fails, the key is made
    // from zeros, but the kept error stops every later statement.
    const QString& readingsOf(Known& known)
    {
        if (!known.readings) {
            std::array<double, ChannelCount> values {};
            valuesOf_.bindValue(QStringLiteral(":id"), known.id);
            if (run(valuesOf_) && valuesOf_.next())
                for (int c = 0; c < ChannelCount; ++c)
                    values[static_cast<std::size_t>(c)] = valuesOf_.value(c).toDouble();
            valuesOf_.finish();
            known.readings = ReadingsKey(values);
        }
        return *known.readings;
    }

    // Shared by insert_ and rewrite_, whose placeholders must therefore keep the same names, :raw0
    // and :v0 onwards.
    static void bindFields(QSqlQuery& query, const FrameRecord& record)
    {
        for (int c = 0; c < ChannelCount; ++c) {
            const auto i = static_cast<std::size_t>(c);
            query.bindValue(QStringLiteral(":raw%1").arg(c), Text(record.raw[i]));
            query.bindValue(QStringLiteral(":v%1").arg(c), record.values[i]);
        }
    }

    // Any other placeholder, such as :partial of raise_, must be bound before the call.
    void runWithId(QSqlQuery& query, qint64 id)
    {
        query.bindValue(QStringLiteral(":id"), id);
        run(query);
    }

    Database& db_;
    QSqlError error_;
    QSqlQuery insert_, nearby_, valuesOf_, raise_, lower_, remove_, rewrite_, link_, unlink_, summarize_;
    SummaryBatch summary_;
    QList<Known> known_;
};

// One line of a pass as it stood when the store began; seen may be out of date once earlier lines
// have been handled.
struct PassLine {
    int position;
    qint64 frame;
    QString line;
    int seen;
};

// Runs through writer, so a failure is kept there and stops the whole store as well as giving no
// id.
std::optional<qint64> NewPass(
    FrameWriter& writer, Database& db, const QString& source, qint64 startedMs, const QString& importedFrom)
{
    QSqlQuery insert(db.connection());
    insert.prepare(
        QStringLiteral("INSERT INTO passes (source, started_ms, imported_from) VALUES (:source, :started, :imported)"));
    insert.bindValue(QStringLiteral(":source"), Text(source));
    insert.bindValue(QStringLiteral(":started"), startedMs);
    insert.bindValue(QStringLiteral(":imported"), Text(importedFrom));
    if (!writer.run(insert))
        return std::nullopt;
    return insert.lastInsertId().toLongLong();
}

// store uses the list index as the position. That holds because store numbers a pass's lines from
// 0 without gaps and releases the surplus ones from the end.
QList<PassLine> LinesOfPass(FrameWriter& writer, Database& db, qint64 pass)
{
    QSqlQuery query(db.connection());
    query.prepare(QStringLiteral("SELECT p.position, p.frame_id, f.line, f.seen FROM pass_frames p "
                                 "JOIN frames f ON f.id = p.frame_id WHERE p.pass_id = :pass ORDER BY p.position"));
    query.bindValue(QStringLiteral(":pass"), pass);
    QList<PassLine> lines;
    if (!writer.run(query))
        return lines;
    while (query.next())
        lines.append(
            { query.value(0).toInt(), query.value(1).toLongLong(), query.value(2).toString(), query.value(3).toInt() });
    return lines;
}

// Read afresh because lines handled earlier in the same store may have raised or lowered this
// frame since LinesOfPass ran. Gives 0 when the row is missing or the query fails.
int SeenOf(FrameWriter& writer, Database& db, qint64 id)
{
    QSqlQuery query(db.connection());
    query.prepare(QStringLiteral("SELECT seen FROM frames WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    if (!writer.run(query) || !query.next())
        return 0;
    return query.value(0).toInt();
}

Status NotOpen(const Database& db)
{
    return { Failure::CannotOpen, QStringLiteral("The history database %1 is not open.").arg(db.path()), {} };
}

} // namespace

// Keeps only a reference, so the database must outlive the recorder.
PassRecorder::PassRecorder(Database& db)
    : db_(db)
{
}

// Stores one decode of a pass, and once more in a new file if the first try finds the database
// damaged. Any other failure goes straight back to the caller.
StoreResult PassRecorder::record(const PassFrames& frames)
{
    if (!db_.isOpen())
        return StoreResult { NotOpen(db_) };
    const auto known = frames.newPass ? storedPass_.constEnd() : storedPass_.constFind(frames.pass);
    // The first known time wins: the given start, the start stored for this pass, the decode time,
    // then the clock. Reusing the stored start keeps a pass decoded again from drifting to a later
    // time, which could put its frames outside the window of their own rows.
    const QDateTime start = frames.startUtc.isValid() ? frames.startUtc
        : known != storedPass_.constEnd()             ? QDateTime::fromMSecsSinceEpoch(known->startedMs, Qt::UTC)
        : frames.decodedUtc.isValid()                 ? frames.decodedUtc
                                                      : QDateTime::currentDateTimeUtc();
    StoreResult result = store(frames, start);
    if (result.status.failure != Failure::Damaged)
        return result;
    const Status fresh = db_.startAfresh(result.status);
    if (!fresh.ok())
        return StoreResult { fresh };
    // The passes stored so far are in the file moved aside: this decode, which
    // holds its whole pass, starts the pass again in the new file.
    storedPass_.clear();
    // Uses the start worked out before the map was cleared, so the second try gives the frames the
    // same times.
    result = store(frames, start);
    if (result.status.ok())
        result.status = fresh;
    return result;
}

// Brings the stored pass in line with this decode, position by position, in one transaction. Each
// line is either left alone, corrected in place, pointed at a row already stored, or inserted.
// Rows no longer needed go, and the summary is written last.
StoreResult PassRecorder::store(const PassFrames& frames, const QDateTime& start)
{
    StoreResult result;
    const auto known = frames.newPass ? storedPass_.constEnd() : storedPass_.constFind(frames.pass);
    QList<FrameRecord> records;
    for (qsizetype i = 0; i < frames.lines.size(); ++i) {
        // Either list may be shorter than lines: a missing offset puts the frame at the start, and
        // a missing partial flag means whole.
        const double offset = i < frames.frameOffsets.size() ? frames.frameOffsets[i] : 0.0;
        const bool partial = i < frames.partial.size() && frames.partial[i];
        if (partial && !frames.lines[i].startsWith(QLatin1String("HIHI")))
            continue;
        // An offset of 2.5 s becomes 2500 ms after start. Lines that yield no record are dropped
        // here, so positions count records, not lines of input.
        if (auto record = RecordFromLine(
                frames.lines[i], start.addMSecs(qRound64(offset * 1000.0)), frames.source, frames.estimatedTime)) {
            record->partial = partial;
            records.append(*record);
        }
    }
    // A decode without frames of a pass that has stored none (a rejected
    // paste, the keystrokes before a typed line is whole) leaves no trace.
    if (records.isEmpty() && known == storedPass_.constEnd())
        return result;

    FrameWriter writer(db_);
    // IMMEDIATE takes SQLite's write lock at once, so no other connection can change the rows
    // between the reads below and the writes based on them.
    if (!writer.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        result.status = db_.statusOf(writer.error(), QStringLiteral("storing frames"));
        return result;
    }
    std::optional<qint64> pass;
    QList<PassLine> old;
    if (known != storedPass_.constEnd()) {
        pass = known->id;
        old = LinesOfPass(writer, db_, *pass);
    } else {
        pass = NewPass(writer, db_, frames.source, start.toMSecsSinceEpoch(), {});
    }
    writer.loadNearby(records);

    int position = 0;
    for (const FrameRecord& frame : records) {
        if (!pass || !writer.ok())
            break;
        const FrameRecord* record = &frame;
        const int at = position++;
        if (at < old.size()) {
            const PassLine& was = old[at];
            // An unchanged line keeps its row and its seen count, so decoding the same pass again
            // does not count as receiving it again.
            if (was.line == record->line)
                continue;
            const auto same = writer.findSame(*record, was.frame);
            // A corrected digit: the row this line made becomes the corrected frame.
            if (!same && was.seen == 1) {
                // Only with a seen count of 1 may the row be rewritten; a shared row also stands
                // for another reception, whose frame would change with it.
                writer.rewrite(was.frame, *record);
                ++result.updated;
                continue;
            }
            // The old row is let go before the position is linked to another one, since release
            // deletes the link at that position.
            result.removed += writer.release(*pass, at, was.frame, SeenOf(writer, db_, was.frame));
            if (same) {
                writer.raise(*same, record->partial);
                writer.link(*pass, at, *same);
                ++result.raised;
                continue;
            }
        } else if (const auto same = writer.findSame(*record)) {
            writer.raise(*same, record->partial);
            writer.link(*pass, at, *same);
            ++result.raised;
            continue;
        }
        writer.link(*pass, at, writer.insert(*record));
        ++result.inserted;
    }
    // Handles a pass that became shorter: with 5 old lines and 3 records, positions 3 and 4 are
    // released. A known pass whose decode now yields no record loses all its lines this way.
    for (qsizetype at = position; at < old.size() && writer.ok(); ++at)
        result.removed += writer.release(*pass, old[at].position, old[at].frame, SeenOf(writer, db_, old[at].frame));

    // Has to come before COMMIT, or the new frames would be stored without their share of the
    // summary.
    writer.writeSummary();
    if (!writer.exec(QStringLiteral("COMMIT"))) {
        result.status = db_.statusOf(writer.error(), QStringLiteral("storing frames"));
        // Runs on a query of its own because the writer refuses every statement after an error.
        // The result returned next has its counts back at zero, as nothing was kept.
        QSqlQuery(db_.connection()).exec(QStringLiteral("ROLLBACK"));
        return StoreResult { result.status };
    }
    // Remembered only after the commit, so the map does not hold the id of a pass that was rolled
    // back. With newPass set, the entry replaces the earlier one under the same key.
    if (known == storedPass_.constEnd())
        storedPass_.insert(frames.pass, { *pass, start.toMSecsSinceEpoch() });
    return result;
}

// Begins and ends no transaction itself, so whether a failure undoes the rows already written is
// up to the caller.
StoreResult StoreImportedFrames(Database& db, const QList<FrameRecord>& frames, const QString& origin)
{
    StoreResult result;
    if (!db.isOpen()) {
        result.status = NotOpen(db);
        return result;
    }
    if (frames.isEmpty())
        return result;
    FrameWriter writer(db);
    const auto pass
        = NewPass(writer, db, frames.first().source, frames.first().receivedUtc.toMSecsSinceEpoch(), origin);
    writer.loadNearby(frames);
    QSet<qint64> ours; // rows this file made: a frame repeated within it is seen again
    for (qsizetype i = 0; pass && i < frames.size() && writer.ok(); ++i) {
        const auto position = static_cast<int>(i);
        if (const auto same = writer.findSame(frames[i])) {
            // Rows from before this import are neither raised nor linked, so importing a file
            // again does not inflate seen. A new frame that occurs twice in a file gives inserted
            // 1, raised 1 and a seen count of 2; a second import gives alreadyStored 2 and leaves
            // seen at 2.
            if (ours.contains(*same)) {
                writer.raise(*same);
                writer.link(*pass, position, *same);
                ++result.raised;
            } else {
                ++result.alreadyStored;
            }
            continue;
        }
        const qint64 id = writer.insert(frames[i]);
        writer.link(*pass, position, id);
        ours.insert(id);
        ++result.inserted;
    }
    // Also reports a failure from any earlier step, since writeSummary returns ok() and the first
    // error is kept.
    if (!writer.writeSummary())
        return StoreResult { db.statusOf(writer.error(), QStringLiteral("importing frames")) };
    return result;
}

} // namespace orvanedec::history

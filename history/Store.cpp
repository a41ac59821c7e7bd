#include "history/Store.h"

#include "history/FrameRows.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <optional>

namespace orvanedec::history {

namespace {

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

QString Placeholders(const char* prefix)
{
    return QStringLiteral(":") + ChannelList(prefix).replace(QStringLiteral(", "), QStringLiteral(", :"));
}

// The statements of one store, prepared once and run for each frame. The
// first failure is kept in error and every later call does nothing.
class FrameWriter {
public:
    explicit FrameWriter(Database& db)
        : db_(db)
        , insert_(db.connection())
        , byLine_(db.connection())
        , byTime_(db.connection())
        , lineUnknown_(db.connection())
        , raise_(db.connection())
        , lower_(db.connection())
        , remove_(db.connection())
        , rewrite_(db.connection())
        , link_(db.connection())
        , unlink_(db.connection())
    {
        prepare(insert_,
            QStringLiteral("INSERT INTO frames (received_ms, estimated, source, line, %1, %2, seen) "
                           "VALUES (:t, :estimated, :source, :line, %3, %4, 1)")
                .arg(ChannelList("raw"), ChannelList("v"), Placeholders("raw"), Placeholders("v")));
        prepare(byLine_,
            QStringLiteral("SELECT id FROM frames WHERE line = :line AND received_ms BETWEEN :a AND :b "
                           "ORDER BY abs(received_ms - :t) LIMIT 1"));
        // A report's frame has no line: its readings tell it apart.
        prepare(byTime_,
            QStringLiteral("SELECT %1 FROM frames WHERE received_ms BETWEEN :a AND :b "
                           "ORDER BY abs(received_ms - :t)")
                .arg(FrameColumns()));
        prepare(lineUnknown_,
            QStringLiteral("SELECT %1 FROM frames WHERE line = '' AND received_ms BETWEEN :a AND :b "
                           "ORDER BY abs(received_ms - :t)")
                .arg(FrameColumns()));
        prepare(raise_, QStringLiteral("UPDATE frames SET seen = seen + 1 WHERE id = :id"));
        prepare(lower_, QStringLiteral("UPDATE frames SET seen = seen - 1 WHERE id = :id"));
        prepare(remove_, QStringLiteral("DELETE FROM frames WHERE id = :id"));
        prepare(rewrite_,
            QStringLiteral("UPDATE frames SET line = :line, %1, %2 WHERE id = :id")
                .arg(Assignments("raw"), Assignments("v")));
        prepare(link_,
            QStringLiteral("INSERT OR REPLACE INTO pass_frames (pass_id, position, frame_id) "
                           "VALUES (:pass, :position, :frame)"));
        prepare(unlink_, QStringLiteral("DELETE FROM pass_frames WHERE pass_id = :pass AND position = :position"));
    }

    bool ok() const { return error_.type() == QSqlError::NoError; }
    const QSqlError& error() const { return error_; }

    // The stored row that is this frame: the same line within the window, or
    // for a frame without a line (or a line not yet stored) a row of the same
    // readings whose line is unknown. A row found that way learns the line.
    std::optional<qint64> findSame(const FrameRecord& record, qint64 except = 0)
    {
        const qint64 t = record.receivedUtc.toMSecsSinceEpoch();
        if (!record.line.isEmpty()) {
            byLine_.bindValue(QStringLiteral(":line"), record.line);
            bindWindow(byLine_, t);
            if (!run(byLine_))
                return std::nullopt;
            while (byLine_.next()) {
                const qint64 id = byLine_.value(0).toLongLong();
                if (id != except) {
                    byLine_.finish();
                    return id;
                }
            }
        }
        QSqlQuery& candidates = record.line.isEmpty() ? byTime_ : lineUnknown_;
        bindWindow(candidates, t);
        if (!run(candidates))
            return std::nullopt;
        const QString key = ReadingsKey(record.values);
        std::optional<qint64> found;
        while (candidates.next()) {
            const StoredFrame stored = FrameFromQuery(candidates);
            if (stored.id != except && ReadingsKey(stored.record.values) == key) {
                found = stored.id;
                break;
            }
        }
        candidates.finish();
        if (found && !record.line.isEmpty())
            rewrite(*found, record);
        return found;
    }

    qint64 insert(const FrameRecord& record)
    {
        insert_.bindValue(QStringLiteral(":t"), record.receivedUtc.toMSecsSinceEpoch());
        insert_.bindValue(QStringLiteral(":estimated"), record.estimatedTime ? 1 : 0);
        insert_.bindValue(QStringLiteral(":source"), Text(record.source));
        insert_.bindValue(QStringLiteral(":line"), Text(record.line));
        bindFields(insert_, record);
        if (!run(insert_))
            return 0;
        return insert_.lastInsertId().toLongLong();
    }

    void rewrite(qint64 id, const FrameRecord& record)
    {
        rewrite_.bindValue(QStringLiteral(":id"), id);
        rewrite_.bindValue(QStringLiteral(":line"), Text(record.line));
        bindFields(rewrite_, record);
        run(rewrite_);
    }

    void raise(qint64 id) { runWithId(raise_, id); }

    // Takes the pass's line at position away from frame id; returns whether
    // the frame went with it (no other line pointed to it).
    bool release(qint64 pass, int position, qint64 id, int seen)
    {
        unlink_.bindValue(QStringLiteral(":pass"), pass);
        unlink_.bindValue(QStringLiteral(":position"), position);
        run(unlink_);
        if (seen > 1) {
            runWithId(lower_, id);
            return false;
        }
        runWithId(remove_, id);
        return true;
    }

    void link(qint64 pass, int position, qint64 id)
    {
        link_.bindValue(QStringLiteral(":pass"), pass);
        link_.bindValue(QStringLiteral(":position"), position);
        link_.bindValue(QStringLiteral(":frame"), id);
        run(link_);
    }

    bool exec(const QString& statement)
    {
        if (!ok())
            return false;
        QSqlQuery query(db_.connection());
        if (!query.exec(statement))
            error_ = query.lastError();
        return ok();
    }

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

    static void bindWindow(QSqlQuery& query, qint64 t)
    {
        query.bindValue(QStringLiteral(":a"), t - SameFrameWindowMs);
        query.bindValue(QStringLiteral(":b"), t + SameFrameWindowMs);
        query.bindValue(QStringLiteral(":t"), t);
    }

    static void bindFields(QSqlQuery& query, const FrameRecord& record)
    {
        for (int c = 0; c < ChannelCount; ++c) {
            const auto i = static_cast<std::size_t>(c);
            query.bindValue(QStringLiteral(":raw%1").arg(c), Text(record.raw[i]));
            query.bindValue(QStringLiteral(":v%1").arg(c), record.values[i]);
        }
    }

    void runWithId(QSqlQuery& query, qint64 id)
    {
        query.bindValue(QStringLiteral(":id"), id);
        run(query);
    }

    Database& db_;
    QSqlError error_;
    QSqlQuery insert_, byLine_, byTime_, lineUnknown_, raise_, lower_, remove_, rewrite_, link_, unlink_;
};

struct PassLine {
    int position;
    qint64 frame;
    QString line;
    int seen;
};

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

PassRecorder::PassRecorder(Database& db)
    : db_(db)
{
}

StoreResult PassRecorder::record(const PassFrames& frames)
{
    StoreResult result;
    if (!db_.isOpen()) {
        result.status = NotOpen(db_);
        return result;
    }
    FrameWriter writer(db_);
    if (!writer.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        result.status = db_.statusOf(writer.error(), QStringLiteral("storing frames"));
        return result;
    }

    const auto known = frames.newPass ? storedPass_.constEnd() : storedPass_.constFind(frames.pass);
    const QDateTime start = frames.startUtc.isValid() ? frames.startUtc
        : known != storedPass_.constEnd()             ? QDateTime::fromMSecsSinceEpoch(known->startedMs, Qt::UTC)
        : frames.decodedUtc.isValid()                 ? frames.decodedUtc
                                                      : QDateTime::currentDateTimeUtc();
    std::optional<qint64> pass;
    QList<PassLine> old;
    if (known != storedPass_.constEnd()) {
        pass = known->id;
        old = LinesOfPass(writer, db_, *pass);
    } else {
        pass = NewPass(writer, db_, frames.source, start.toMSecsSinceEpoch(), {});
    }

    int position = 0;
    for (qsizetype i = 0; pass && i < frames.lines.size() && writer.ok(); ++i) {
        const double offset = i < frames.frameOffsets.size() ? frames.frameOffsets[i] : 0.0;
        const auto record = RecordFromLine(
            frames.lines[i], start.addMSecs(qRound64(offset * 1000.0)), frames.source, frames.estimatedTime);
        if (!record)
            continue;
        const int at = position++;
        if (at < old.size()) {
            const PassLine& was = old[at];
            if (was.line == record->line)
                continue;
            const auto same = writer.findSame(*record, was.frame);
            // A corrected digit: the row this line made becomes the corrected frame.
            if (!same && was.seen == 1) {
                writer.rewrite(was.frame, *record);
                ++result.updated;
                continue;
            }
            result.removed += writer.release(*pass, at, was.frame, SeenOf(writer, db_, was.frame));
            if (same) {
                writer.raise(*same);
                writer.link(*pass, at, *same);
                ++result.raised;
                continue;
            }
        } else if (const auto same = writer.findSame(*record)) {
            writer.raise(*same);
            writer.link(*pass, at, *same);
            ++result.raised;
            continue;
        }
        writer.link(*pass, at, writer.insert(*record));
        ++result.inserted;
    }
    for (qsizetype at = position; at < old.size() && writer.ok(); ++at)
        result.removed += writer.release(*pass, old[at].position, old[at].frame, SeenOf(writer, db_, old[at].frame));

    if (!writer.exec(QStringLiteral("COMMIT"))) {
        result.status = db_.statusOf(writer.error(), QStringLiteral("storing frames"));
        QSqlQuery(db_.connection()).exec(QStringLiteral("ROLLBACK"));
        return StoreResult { result.status };
    }
    if (known == storedPass_.constEnd())
        storedPass_.insert(frames.pass, { *pass, start.toMSecsSinceEpoch() });
    return result;
}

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
    QSet<qint64> ours; // rows this file made: a frame repeated within it is seen again
    for (qsizetype i = 0; pass && i < frames.size() && writer.ok(); ++i) {
        const auto position = static_cast<int>(i);
        if (const auto same = writer.findSame(frames[i])) {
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
    if (!writer.ok())
        return StoreResult { db.statusOf(writer.error(), QStringLiteral("importing frames")) };
    return result;
}

} // namespace orvanedec::history

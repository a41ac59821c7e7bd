// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Migrations.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <optional>

namespace orvanedec::history {

namespace {

// Columns v0..v10 hold the engineering values; the summary keeps their
// lowest and highest per time slot, so that a chart of years reads a few
// thousand slots instead of every frame.
QString ForEachChannel(const QString& pattern, const QString& separator = QStringLiteral(", "))
{
    QStringList parts;
    for (int c = 0; c < 11; ++c)
        parts << QString(pattern).replace(QStringLiteral("%c"), QString::number(c));
    return parts.join(separator);
}

QStringList FramesTable()
{
    return {
        QStringLiteral("CREATE TABLE frames ("
                       "id INTEGER PRIMARY KEY, "
                       "received_ms INTEGER NOT NULL, " // UTC, milliseconds since 1970
                       "estimated INTEGER NOT NULL DEFAULT 0, "
                       "source TEXT NOT NULL, "
                       "line TEXT NOT NULL DEFAULT '', "
                       "%1, %2, "
                       "seen INTEGER NOT NULL DEFAULT 1)")
            .arg(ForEachChannel(QStringLiteral("raw%c TEXT NOT NULL DEFAULT ''")),
                ForEachChannel(QStringLiteral("v%c REAL NOT NULL"))),
        QStringLiteral("CREATE INDEX frames_time ON frames(received_ms)"),
    };
}

QString SummaryAggregate()
{
    return QStringLiteral("count(*), min(f.received_ms), max(f.received_ms), ")
        + ForEachChannel(QStringLiteral("min(f.v%c), max(f.v%c)"));
}

// Recomputes the slots of every width that hold the frame at time t of source s.
QString RecomputeSlots(const QString& t, const QString& s)
{
    return QStringLiteral("DELETE FROM frame_summary WHERE source = %2 AND (width_ms, slot) IN "
                          "(SELECT width_ms, %1 / width_ms FROM summary_widths); "
                          "INSERT INTO frame_summary SELECT w.width_ms, %1 / w.width_ms, %2, %3 "
                          "FROM summary_widths w JOIN frames f ON f.source = %2 "
                          "AND f.received_ms >= (%1 / w.width_ms) * w.width_ms "
                          "AND f.received_ms < (%1 / w.width_ms + 1) * w.width_ms "
                          "GROUP BY w.width_ms;")
        .arg(t, s, SummaryAggregate());
}

QStringList SummaryTables()
{
    const QString columns
        = QStringLiteral("count, first_ms, last_ms, ") + ForEachChannel(QStringLiteral("min%c, max%c"));
    return {
        QStringLiteral("CREATE TABLE summary_widths (width_ms INTEGER PRIMARY KEY)"),
        QStringLiteral("INSERT INTO summary_widths VALUES (60000), (600000), (3600000), (21600000), (86400000)"),
        QStringLiteral("CREATE TABLE frame_summary ("
                       "width_ms INTEGER NOT NULL, slot INTEGER NOT NULL, source TEXT NOT NULL, "
                       "count INTEGER NOT NULL, first_ms INTEGER NOT NULL, last_ms INTEGER NOT NULL, %1, "
                       "PRIMARY KEY (width_ms, slot, source)) WITHOUT ROWID")
            .arg(ForEachChannel(QStringLiteral("min%c REAL NOT NULL, max%c REAL NOT NULL"))),
        SummaryRebuild(),
        QStringLiteral("CREATE TRIGGER frames_summary_delete AFTER DELETE ON frames BEGIN %1 END")
            .arg(RecomputeSlots(QStringLiteral("OLD.received_ms"), QStringLiteral("OLD.source"))),
        QStringLiteral("CREATE TRIGGER frames_summary_update AFTER UPDATE OF received_ms, source, %1 ON frames "
                       "BEGIN %2 %3 END")
            .arg(ForEachChannel(QStringLiteral("v%c")),
                RecomputeSlots(QStringLiteral("OLD.received_ms"), QStringLiteral("OLD.source")),
                RecomputeSlots(QStringLiteral("NEW.received_ms"), QStringLiteral("NEW.source"))),
    };
}

QStringList PassTables()
{
    return {
        // A paste and its edits, or one imported file.
        QStringLiteral("CREATE TABLE passes ("
                       "id INTEGER PRIMARY KEY, source TEXT NOT NULL, started_ms INTEGER NOT NULL, "
                       "imported_from TEXT NOT NULL DEFAULT '')"),
        // Which stored frame each line of a pass is; a frame's seen count is
        // the number of lines that point to it.
        QStringLiteral("CREATE TABLE pass_frames ("
                       "pass_id INTEGER NOT NULL REFERENCES passes(id) ON DELETE CASCADE, "
                       "position INTEGER NOT NULL, "
                       "frame_id INTEGER NOT NULL REFERENCES frames(id) ON DELETE CASCADE, "
                       "PRIMARY KEY (pass_id, position)) WITHOUT ROWID"),
        QStringLiteral("CREATE INDEX pass_frames_frame ON pass_frames(frame_id)"),
        QStringLiteral("CREATE INDEX frames_source_time ON frames(source, received_ms)"),
    };
}

// Per frame and server: queued (with the next attempt), sent (time and HTTP
// status) or failed (reason). The mark is the last frame id the sharing
// looked at, so that frames stored before sharing existed are not queued.
QStringList ShareQueueTables()
{
    return {
        QStringLiteral("CREATE TABLE share_queue ("
                       "frame_id INTEGER NOT NULL REFERENCES frames(id) ON DELETE CASCADE, "
                       "server TEXT NOT NULL, "
                       "state TEXT NOT NULL CHECK (state IN ('queued', 'sent', 'failed')), "
                       "attempts INTEGER NOT NULL DEFAULT 0, "
                       "queued_ms INTEGER NOT NULL, "
                       "next_attempt_ms INTEGER NOT NULL, "
                       "done_ms INTEGER, " // when it was sent or failed
                       "http_status INTEGER, "
                       "reason TEXT NOT NULL DEFAULT '', "
                       "PRIMARY KEY (frame_id, server)) WITHOUT ROWID"),
        QStringLiteral("CREATE INDEX share_queue_due ON share_queue(state, next_attempt_ms)"),
        QStringLiteral(
            "CREATE TABLE share_mark (id INTEGER PRIMARY KEY CHECK (id = 1), last_frame_id INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO share_mark SELECT 1, coalesce(max(id), 0) FROM frames"),
        // A new row takes the number after the highest one left, which may be
        // that of a row just removed: the mark goes back with it, so that the
        // new frame counts as not looked at.
        QStringLiteral("CREATE TRIGGER share_mark_after_delete AFTER DELETE ON frames BEGIN "
                       "UPDATE share_mark SET last_frame_id = (SELECT coalesce(max(id), 0) FROM frames) "
                       "WHERE last_frame_id > (SELECT coalesce(max(id), 0) FROM frames); END"),
    };
}

// Who is sending an entry right now: the GUI and orvanedec-cli send the same
// queue, and a sender takes an entry only while nobody else's claim on it is
// live. A claim ends at its expiry, so a sender killed mid-request does not
// keep its entries from the others for good.
QStringList ShareClaimColumns()
{
    return {
        QStringLiteral("ALTER TABLE share_queue ADD COLUMN claim_owner TEXT"),
        QStringLiteral("ALTER TABLE share_queue ADD COLUMN claim_expires_ms INTEGER"),
    };
}

// A recording's pass remembers what the recording held, so that an archive
// decoded again skips what is stored, and the ground station's observation
// it came from.
QStringList RecordingColumns()
{
    return {
        QStringLiteral("ALTER TABLE passes ADD COLUMN content_hash TEXT"),
        QStringLiteral("ALTER TABLE passes ADD COLUMN observation TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("CREATE INDEX passes_content ON passes(content_hash) WHERE content_hash IS NOT NULL"),
    };
}

// A frame the receiver heard cut off by the start or end of the audio: its
// readings are there, but not the whole frame around them.
QStringList PartialColumn()
{
    return { QStringLiteral("ALTER TABLE frames ADD COLUMN partial INTEGER NOT NULL DEFAULT 0") };
}

// Element sets as imported or downloaded, each once; the newest epoch of a
// satellite predicts its passes.
QStringList ElementSetTables()
{
    return {
        QStringLiteral("CREATE TABLE element_sets ("
                       "id INTEGER PRIMARY KEY, "
                       "catalog_number INTEGER NOT NULL, "
                       "name TEXT NOT NULL DEFAULT '', "
                       "line1 TEXT NOT NULL, line2 TEXT NOT NULL, "
                       "epoch_ms INTEGER NOT NULL, " // UTC, milliseconds since 1970
                       "source TEXT NOT NULL, " // the file or address it came from
                       "added_ms INTEGER NOT NULL, "
                       "UNIQUE (line1, line2))"),
        QStringLiteral("CREATE INDEX element_sets_epoch ON element_sets(catalog_number, epoch_ms)"),
    };
}

// The unattended station's record of each pass it received.
QStringList ReceivedPassesTable()
{
    return {
        QStringLiteral("CREATE TABLE received_passes ("
                       "id INTEGER PRIMARY KEY, "
                       "satellite TEXT NOT NULL DEFAULT '', "
                       "aos_ms INTEGER, los_ms INTEGER, " // UTC, milliseconds since 1970
                       "max_elevation_deg REAL NOT NULL, "
                       "received_from_ms INTEGER, received_to_ms INTEGER, "
                       "whole INTEGER NOT NULL DEFAULT 0, partial INTEGER NOT NULL DEFAULT 0, "
                       "best_snr_db REAL, " // null: the receiver gave no figure
                       "fault TEXT NOT NULL DEFAULT '')"),
        QStringLiteral("CREATE INDEX received_passes_aos ON received_passes(aos_ms)"),
    };
}

} // namespace

QString SummaryRebuild()
{
    return QStringLiteral("INSERT INTO frame_summary SELECT w.width_ms, f.received_ms / w.width_ms, f.source, %1 "
                          "FROM summary_widths w CROSS JOIN frames f GROUP BY 1, 2, 3")
        .arg(SummaryAggregate());
}

namespace {

bool Exec(QSqlDatabase& db, const QString& statement, QString* error)
{
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    if (error)
        *error = query.lastError().text();
    return false;
}

} // namespace

const QList<Migration>& Migrations()
{
    static const QList<Migration> steps {
        { 1, "frames with their time, source, line, raw fields and values", FramesTable() },
        { 2, "passes, and the per-slot summary the charts read", PassTables() + SummaryTables() },
        { 3, "the queue of frames shared with telemetry servers", ShareQueueTables() },
        { 4, "claims on queue entries, so that two senders never post one frame twice", ShareClaimColumns() },
        { 5, "the recording a pass was decoded from, and its ground-station observation", RecordingColumns() },
        { 6, "frames marked partial, as the receiver heard them", PartialColumn() },
        { 7, "element sets with their epochs, for passes and the Doppler curve", ElementSetTables() },
        { 8, "the station's record of each pass it received", ReceivedPassesTable() },
    };
    return steps;
}

int LatestSchemaVersion()
{
    return Migrations().constLast().version;
}

namespace {

std::optional<int> UserVersion(QSqlDatabase& db, QString* error)
{
    QSqlQuery version(db);
    if (!version.exec(QStringLiteral("PRAGMA user_version")) || !version.next()) {
        if (error)
            *error = version.lastError().text();
        return std::nullopt;
    }
    return version.value(0).toInt();
}

} // namespace

bool Migrate(QSqlDatabase& db, QString* error)
{
    // A file already up to date (every start but the first) takes no write lock.
    const auto before = UserVersion(db, error);
    if (!before)
        return false;
    if (*before >= LatestSchemaVersion())
        return true;
    // Another process may be creating or migrating the same file: the version
    // counts only once read under the write lock, which waits for that process.
    if (!Exec(db, QStringLiteral("BEGIN IMMEDIATE"), error))
        return false;
    const auto current = UserVersion(db, error);
    bool ok = current.has_value();
    for (const Migration& step : Migrations()) {
        if (!ok || step.version <= *current)
            continue;
        for (const QString& statement : step.statements)
            ok = ok && Exec(db, statement, error);
        // PRAGMA takes no bound values; the version is a number from the table above.
        ok = ok && Exec(db, QStringLiteral("PRAGMA user_version = %1").arg(step.version), error);
    }
    ok = ok && Exec(db, QStringLiteral("COMMIT"), error);
    if (!ok)
        Exec(db, QStringLiteral("ROLLBACK"), nullptr);
    return ok;
}

} // namespace orvanedec::history

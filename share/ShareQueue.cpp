// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/ShareQueue.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>

#include <algorithm>

namespace orvanedec::share {

namespace {

using namespace std::chrono_literals;

// Tracks in share_queue which frame still has to go to which server. Entries are inserted as
// queued, read with due(), claimed before sending, then marked sent or failed, or put back with a
// later next attempt. The claim and the marks are each one UPDATE whose WHERE repeats what must
// still hold, such as the state, the attempts or the claim's owner; that keeps several senders on
// one database out of each other's way. A database error leaves its text in error_.
constexpr auto FirstRetry = 30s;
constexpr auto LongestRetry = std::chrono::seconds(1h);

// The SQL in this file spells the same names out as literals, so a change here must be made there
// and in StateOf as well.
const char* StateName(EntryState state)
{
    switch (state) {
    case EntryState::Queued:
        return "queued";
    case EntryState::Sent:
        return "sent";
    case EntryState::Failed:
        return "failed";
    }
    return "queued";
}

// A name other than sent or failed reads as queued, an unknown one included.
EntryState StateOf(const QString& name)
{
    if (name == u"sent")
        return EntryState::Sent;
    if (name == u"failed")
        return EntryState::Failed;
    return EntryState::Queued;
}

QDateTime Utc(const QVariant& ms)
{
    // NULL has to become an invalid time; toLongLong() would turn it into 0, the start of 1970.
    return ms.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms.toLongLong(), Qt::UTC);
}

// ":s0, :s1, ..." for a list of servers, with the values to bind.
QString ServerList(const QStringList& servers, QVariantMap& values)
{
    QStringList names;
    for (qsizetype i = 0; i < servers.size(); ++i) {
        const QString name = QStringLiteral(":s%1").arg(i);
        names << name;
        values.insert(name, servers[i]);
    }
    // "server IN (NULL)" is true for no row, so with an empty list the queries built on this find
    // nothing.
    return names.isEmpty() ? QStringLiteral("NULL") : names.join(QStringLiteral(", "));
}

// The frames to queue, each for every server of the list bound as :s0...
QString QueueInsert(const QString& frames, const QString& serverList)
{
    // Each server needs its own row in VALUES, so ":s0, :s1" is rewritten to "(:s0), (:s1)"; two
    // frames and two servers then give four entries. OR IGNORE passes over a pair that would break
    // a uniqueness constraint and leaves the existing row as it is. The list must not be empty:
    // NULL would become a row of its own, which is why the callers test for that first.
    return QStringLiteral("INSERT OR IGNORE INTO share_queue (frame_id, server, state, queued_ms, next_attempt_ms) "
                          "SELECT f.id, s.server, 'queued', :now, :now FROM (%1) f "
                          "CROSS JOIN (SELECT column1 AS server FROM (VALUES %2)) s")
        .arg(frames, QString(serverList).replace(QStringLiteral(", "), QStringLiteral("), (")).prepend(u'(') + u')');
}

} // namespace

std::chrono::seconds RetryDelay(int attempts)
{
    // One failed attempt gives 30 s, two give 60 s, seven give 1920 s; eight would give 3840 s and
    // are cut to 3600 s. The loop stops once the limit is reached, so a large count cannot
    // overflow the delay. Zero gives 30 s as well.
    auto delay = FirstRetry;
    for (int i = 1; i < attempts && delay < LongestRetry; ++i)
        delay *= 2;
    return std::min<std::chrono::seconds>(delay, LongestRetry);
}

ShareQueue::ShareQueue(history::Database& db)
    : db_(db)
    // The random part tells apart two queues of one process, and a process
    // from an earlier one that had the same number.
    , owner_(QStringLiteral("%1:%2:%3")
                 .arg(QSysInfo::machineHostName())
                 .arg(QCoreApplication::applicationPid())
                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0')))
{
}

Claim ShareQueue::claim(const QueueEntry& entry, const QDateTime& nowUtc, std::chrono::milliseconds lease)
{
    // A claim made at 1000 ms with a lease of 70 s expires at 71000 ms, and from that very
    // millisecond it can be taken over. The owner is not compared, so a live claim of this same
    // queue blocks a second one too.
    const qint64 nowMs = nowUtc.toMSecsSinceEpoch();
    // One statement: of two senders that try at once, SQLite's write lock
    // lets only one change the row. The attempts read with the entry must
    // still hold, or another sender has tried it since and set its backoff.
    const int changedRows = changed(QStringLiteral("UPDATE share_queue SET claim_owner = :owner, claim_expires_ms = "
                                                   ":expires WHERE frame_id = :frame AND server = :server AND state = "
                                                   "'queued' AND attempts = :attempts AND (claim_owner IS NULL OR "
                                                   "claim_expires_ms <= :now)"),
        { { QStringLiteral(":owner"), owner_ }, { QStringLiteral(":expires"), nowMs + lease.count() },
            { QStringLiteral(":frame"), entry.frameId }, { QStringLiteral(":server"), entry.server },
            { QStringLiteral(":attempts"), entry.attempts }, { QStringLiteral(":now"), nowMs } });
    if (changedRows < 0)
        return Claim::Error;
    // No changed row is not an error: the entry is claimed, settled or retried by now, or gone.
    return changedRows == 1 ? Claim::Taken : Claim::Elsewhere;
}

// Returns -1 on failure and otherwise the rows changed, where 0 means that nothing matched. For
// statements such as SAVEPOINT only the sign has a meaning.
int ShareQueue::changed(const QString& statement, const QVariantMap& values)
{
    QSqlQuery query(db_.connection());
    if (!query.prepare(statement)) {
        error_ = query.lastError().text();
        return -1;
    }
    for (auto it = values.begin(); it != values.end(); ++it)
        query.bindValue(it.key(), it.value());
    if (!query.exec()) {
        error_ = query.lastError().text();
        return -1;
    }
    return query.numRowsAffected();
}

int ShareQueue::queueNewFrames(const QStringList& servers, bool share, const QDateTime& nowUtc)
{
    // A savepoint, so that this also nests in a caller's transaction (a dry run's).
    if (changed(QStringLiteral("SAVEPOINT share_new"), {}) < 0)
        return -1;
    // Stays 0 when sharing is off or no server is set, so the mark below still moves.
    int added = 0;
    if (share && !servers.isEmpty()) {
        QVariantMap values { { QStringLiteral(":now"), nowUtc.toMSecsSinceEpoch() } };
        const QString list = ServerList(servers, values);
        // A frame of a pasted or received pass; an import's pass names its file.
        added = changed(
            QueueInsert(QStringLiteral("SELECT id FROM frames WHERE id > (SELECT last_frame_id FROM "
                                       "share_mark) AND estimated = 0 AND partial = 0 AND EXISTS (SELECT 1 FROM "
                                       "pass_frames pf JOIN passes p ON p.id = pf.pass_id WHERE "
                                       "pf.frame_id = frames.id AND p.imported_from = '') ORDER BY id"),
                list),
            values);
    }
    // The new entries and the mark must be kept together: a mark moved alone would skip frames for
    // good. With the mark at 40 and frames up to 45 it moves to 45, past the frames the filter
    // left out as well. The WHERE keeps it from moving back when the highest id is lower than the
    // mark, and coalesce covers an empty table.
    if (added >= 0
        && changed(QStringLiteral("UPDATE share_mark SET last_frame_id = (SELECT coalesce(max(id), 0) FROM frames) "
                                  "WHERE last_frame_id < (SELECT coalesce(max(id), 0) FROM frames)"),
               {})
            >= 0
        && changed(QStringLiteral("RELEASE share_new"), {}) >= 0)
        return added;
    // The clean-up statements may fail too and would then replace the error that matters.
    const QString error = error_;
    changed(QStringLiteral("ROLLBACK TO share_new"), {});
    // ROLLBACK TO undoes the changes but leaves the savepoint open; only RELEASE removes it.
    changed(QStringLiteral("RELEASE share_new"), {});
    error_ = error;
    return -1;
}

// Unlike queueNewFrames, this also takes imported frames and those with an estimated time, leaving
// out only partial ones. It neither reads nor moves the mark.
int ShareQueue::queueSince(const QDateTime& fromUtc, const QStringList& servers, const QDateTime& nowUtc)
{
    if (servers.isEmpty())
        return 0;
    QVariantMap values { { QStringLiteral(":now"), nowUtc.toMSecsSinceEpoch() },
        { QStringLiteral(":from"), fromUtc.toMSecsSinceEpoch() } };
    const QString list = ServerList(servers, values);
    return changed(
        QueueInsert(
            QStringLiteral("SELECT id FROM frames WHERE received_ms >= :from AND partial = 0 ORDER BY received_ms, id"),
            list),
        values);
}

// With attempts back at 0 the backoff starts from 30 s again. The last status and reason stay in
// the row until the next outcome replaces them.
int ShareQueue::retryFailed(const QStringList& servers, const QDateTime& nowUtc)
{
    QVariantMap values { { QStringLiteral(":now"), nowUtc.toMSecsSinceEpoch() } };
    const QString list = ServerList(servers, values);
    return changed(QStringLiteral("UPDATE share_queue SET state = 'queued', attempts = 0, next_attempt_ms = :now, "
                                  "done_ms = NULL, claim_owner = NULL, claim_expires_ms = NULL WHERE state = 'failed' "
                                  "AND server IN (%1)")
                       .arg(list),
        values);
}

// The where text goes into the statement as it is and may carry an ORDER BY, so outside values
// belong in the bound map. An empty list can mean a failure as well as no match; error() tells
// which.
QList<QueueEntry> ShareQueue::select(const QString& where, const QVariantMap& values)
{
    QSqlQuery query(db_.connection());
    query.setForwardOnly(true);
    QList<QueueEntry> entries;
    // The column order is tied to the value() indexes below. The join leaves out entries whose
    // frame is no longer stored.
    if (!query.prepare(QStringLiteral("SELECT q.frame_id, q.server, q.state, q.attempts, q.next_attempt_ms, q.done_ms, "
                                      "q.http_status, q.reason, f.received_ms, f.line FROM share_queue q "
                                      "JOIN frames f ON f.id = q.frame_id WHERE %1")
                           .arg(where))) {
        error_ = query.lastError().text();
        return entries;
    }
    for (auto it = values.begin(); it != values.end(); ++it)
        query.bindValue(it.key(), it.value());
    if (!query.exec()) {
        error_ = query.lastError().text();
        return entries;
    }
    while (query.next()) {
        QueueEntry entry;
        entry.frameId = query.value(0).toLongLong();
        entry.server = query.value(1).toString();
        entry.state = StateOf(query.value(2).toString());
        entry.attempts = query.value(3).toInt();
        entry.nextAttemptUtc = Utc(query.value(4));
        entry.doneUtc = Utc(query.value(5));
        entry.httpStatus = query.value(6).toInt();
        entry.reason = query.value(7).toString();
        entry.receivedUtc = Utc(query.value(8));
        entry.line = query.value(9).toString();
        entries.append(entry);
    }
    return entries;
}

QList<QueueEntry> ShareQueue::due(const QStringList& servers, const QDateTime& nowUtc, bool ignoreBackoff)
{
    QVariantMap values { { QStringLiteral(":now"), nowUtc.toMSecsSinceEpoch() } };
    const QString list = ServerList(servers, values);
    // Entries under another sender's claim are listed too; claim() is what turns them away.
    QList<QueueEntry> entries = select(QStringLiteral("q.state = 'queued' AND q.server IN (%1)%2 "
                                                      "ORDER BY f.received_ms, q.frame_id")
                                           .arg(list, ignoreBackoff ? "" : " AND q.next_attempt_ms <= :now"),
        values);
    // Grouped by server in the order of the list, each server's frames in time order.
    std::stable_sort(entries.begin(), entries.end(), [&](const QueueEntry& a, const QueueEntry& b) {
        // The query orders by time across all servers, and only a stable sort keeps that order
        // within each one.
        return servers.indexOf(a.server) < servers.indexOf(b.server);
    });
    return entries;
}

QList<QueueEntry> ShareQueue::entriesOf(const QList<qint64>& frameIds)
{
    QVariantMap values;
    QStringList names;
    for (qsizetype i = 0; i < frameIds.size(); ++i) {
        names << QStringLiteral(":f%1").arg(i);
        values.insert(names.last(), frameIds[i]);
    }
    if (names.isEmpty())
        return {};
    return select(QStringLiteral("q.frame_id IN (%1) ORDER BY q.frame_id, q.server").arg(names.join(u", ")), values);
}

namespace {

// The values that settle and markRetry share. In settle :state is the new state, in markRetry it
// is the state the row must still have. A status of 0 is stored as NULL and reads back as 0.
QVariantMap Outcome(const QueueEntry& entry, EntryState state, int httpStatus, const QString& reason, qint64 nowMs,
    const QString& owner)
{
    return { { QStringLiteral(":frame"), entry.frameId }, { QStringLiteral(":server"), entry.server },
        { QStringLiteral(":state"), QString::fromLatin1(StateName(state)) },
        { QStringLiteral(":status"), httpStatus > 0 ? QVariant(httpStatus) : QVariant() },
        { QStringLiteral(":reason"), reason }, { QStringLiteral(":now"), nowMs }, { QStringLiteral(":owner"), owner } };
}

} // namespace

bool ShareQueue::markSent(const QueueEntry& entry, int httpStatus, const QString& answer, const QDateTime& nowUtc)
{
    return settle(entry, EntryState::Sent, httpStatus, answer, nowUtc);
}

bool ShareQueue::markFailed(const QueueEntry& entry, int httpStatus, const QString& reason, const QDateTime& nowUtc)
{
    return settle(entry, EntryState::Failed, httpStatus, reason, nowUtc);
}

bool ShareQueue::settle(
    const QueueEntry& entry, EntryState state, int httpStatus, const QString& reason, const QDateTime& nowUtc)
{
    // Only a queued entry moves on: once sent, always sent.
    const QString whose = state == EntryState::Sent ? QString() : QStringLiteral(" AND claim_owner = :owner");
    // True means only that the database worked, not that a row changed. If this queue's claim ran
    // out and another sender took the entry, a failure reported here matches no row and is
    // dropped. A sent result still goes in and clears the other claim, after which that sender's
    // own retry or failure finds no queued row.
    return changed(QStringLiteral("UPDATE share_queue SET state = :state, done_ms = :now, http_status = :status, "
                                  "reason = :reason, claim_owner = NULL, claim_expires_ms = NULL WHERE frame_id = "
                                  ":frame AND server = :server AND state = 'queued'%1")
                       .arg(whose),
               Outcome(entry, state, httpStatus, reason, nowUtc.toMSecsSinceEpoch(), owner_))
        >= 0;
}

bool ShareQueue::markRetry(const QueueEntry& entry, int httpStatus, const QString& reason, const QDateTime& nowUtc)
{
    QVariantMap values = Outcome(entry, EntryState::Queued, httpStatus, reason, nowUtc.toMSecsSinceEpoch(), owner_);
    // The entry holds the count from before this failure, hence the + 1: read with 2 attempts, it
    // waits RetryDelay(3), 120 s. The row's own count is raised in the statement and agrees, as
    // claim() succeeds only when both are equal. Raising it also makes copies of the entry read
    // earlier unfit for a claim.
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(RetryDelay(entry.attempts + 1));
    values.insert(QStringLiteral(":next"), nowUtc.toMSecsSinceEpoch() + delay.count());
    return changed(QStringLiteral("UPDATE share_queue SET attempts = attempts + 1, next_attempt_ms = :next, "
                                  "http_status = :status, reason = :reason, claim_owner = NULL, claim_expires_ms = "
                                  "NULL WHERE frame_id = :frame AND server = :server AND state = :state AND "
                                  "claim_owner = :owner"),
               values)
        >= 0;
}

// Nothing is returned for a database error as well as for an empty table; only the error sets
// error(). Of frames received at the same moment the highest id wins.
std::optional<QueueEntry> ShareQueue::newestFrame()
{
    QSqlQuery query(db_.connection());
    if (!query.exec(
            QStringLiteral("SELECT id, received_ms, line FROM frames ORDER BY received_ms DESC, id DESC LIMIT 1"))) {
        error_ = query.lastError().text();
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    QueueEntry entry;
    entry.frameId = query.value(0).toLongLong();
    entry.receivedUtc = Utc(query.value(1));
    entry.line = query.value(2).toString();
    return entry;
}

QString StateText(const QueueEntry& entry)
{
    // The conversion to UTC makes the ISO text end in Z.
    const auto time = [](const QDateTime& moment) { return moment.toUTC().toString(Qt::ISODate); };
    switch (entry.state) {
    case EntryState::Sent:
        return entry.httpStatus > 0 ? QStringLiteral("sent %1 (HTTP %2)").arg(time(entry.doneUtc)).arg(entry.httpStatus)
                                    : QStringLiteral("sent %1").arg(time(entry.doneUtc));
    case EntryState::Failed:
        return QStringLiteral("failed: %1").arg(entry.reason);
    case EntryState::Queued:
        break;
    }
    // This also covers an entry that retryFailed has reset, whose old reason is then not shown.
    if (entry.attempts == 0)
        return QStringLiteral("queued");
    // Both values go in with one arg() call, so a "%1" inside the reason is not taken for a
    // placeholder.
    return QStringLiteral("queued, next attempt %1 (%2)").arg(time(entry.nextAttemptUtc), entry.reason);
}

QDateTime ShareQueue::nextAttempt(const QStringList& servers)
{
    QVariantMap values;
    const QString list = ServerList(servers, values);
    QSqlQuery query(db_.connection());
    // The inner max takes the later of backoff and claim expiry for each row, the outer min the
    // earliest row. A row due at 1000 but claimed until 5000 counts as 5000; beside an unclaimed
    // one due at 3000 the answer is 3000. Without coalesce, an unclaimed row's NULL would make the
    // inner max NULL, and min would skip the row.
    if (!query.prepare(
            QStringLiteral("SELECT min(max(next_attempt_ms, coalesce(claim_expires_ms, 0))) FROM share_queue WHERE "
                           "state = 'queued' AND server IN (%1)")
                .arg(list))) {
        error_ = query.lastError().text();
        return {};
    }
    for (auto it = values.begin(); it != values.end(); ++it)
        query.bindValue(it.key(), it.value());
    // An aggregate without GROUP BY gives one row even when nothing matches, so a missing row is
    // treated as a failure.
    if (!query.exec() || !query.next()) {
        error_ = query.lastError().text();
        return {};
    }
    // With no queued entry the minimum is NULL, which Utc turns into an invalid time.
    return Utc(query.value(0));
}

} // namespace orvanedec::share

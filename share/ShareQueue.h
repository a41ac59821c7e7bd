// SPDX-License-Identifier: GPL-3.0-or-later
// The frames waiting for each server, kept in the history database so that
// the queue survives being offline and a restart.
#pragma once

#include "history/Database.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace orvanedec::share {

enum class EntryState { Queued, Sent, Failed };

struct QueueEntry {
    qint64 frameId = 0;
    QString server;
    EntryState state = EntryState::Queued;
    int attempts = 0; // failed attempts so far
    QDateTime nextAttemptUtc;
    QDateTime doneUtc; // when it was sent, or failed
    int httpStatus = 0; // the last answer's, 0 for none
    QString reason; // the last answer or error
    // The frame itself.
    QDateTime receivedUtc;
    QString line;
};

// The wait before the next attempt after `attempts` failed ones: 30 s,
// doubling, at most an hour.
std::chrono::seconds RetryDelay(int attempts);

// "queued", "queued, next attempt 14:05:00Z (no answer within 10 s)",
// "sent 2026-12-21T14:03:15Z (HTTP 201)", "failed: HTTP 400: bad frame".
QString StateText(const QueueEntry& entry);

// What came of trying to claim an entry before sending it.
enum class Claim {
    Taken, // this queue holds it now and may send it
    Elsewhere, // another sender holds a live claim, or it moved on since it was read
    Error, // the database failed; error() says why
};

class ShareQueue {
public:
    explicit ShareQueue(history::Database& db);

    // Marks entry as being sent by this queue until nowUtc + lease, unless
    // another sender holds a claim on it that has not expired, or it is no
    // longer queued as it was read (sent, failed, or retried since). Only
    // Taken may send: the GUI and orvanedec-cli send the same queue, and
    // each entry goes out once.
    Claim claim(const QueueEntry& entry, const QDateTime& nowUtc, std::chrono::milliseconds lease);
    // This queue's name in the claims: host, process and a random part.
    const QString& owner() const { return owner_; }

    // Frames stored since the last call, from the program's own decodes (not
    // imports, and not those whose time is only estimated), queued for every
    // server when share is set. The mark moves past them either way, so that
    // frames stored while sharing was off stay out. Returns how many entries
    // were added; -1 on a database error (error() says which).
    int queueNewFrames(const QStringList& servers, bool share, const QDateTime& nowUtc);
    // Every stored frame received at or after fromUtc, for every server.
    int queueSince(const QDateTime& fromUtc, const QStringList& servers, const QDateTime& nowUtc);
    // The failed entries of these servers queued again from the start.
    int retryFailed(const QStringList& servers, const QDateTime& nowUtc);

    // Queued entries of these servers, oldest frame first per server; those
    // still waiting for their next attempt only with ignoreBackoff.
    QList<QueueEntry> due(const QStringList& servers, const QDateTime& nowUtc, bool ignoreBackoff);
    // Every entry of these frames, for showing.
    QList<QueueEntry> entriesOf(const QList<qint64>& frameIds);

    // Each ends this queue's claim on entry. A 2xx answer is recorded
    // whoever holds the claim now (the frame reached the server); a failure
    // or a retry only while this queue holds it, so that a sender whose claim
    // expired does not undo the work of the one that took it over.
    bool markSent(const QueueEntry& entry, int httpStatus, const QString& answer, const QDateTime& nowUtc);
    bool markFailed(const QueueEntry& entry, int httpStatus, const QString& reason, const QDateTime& nowUtc);
    bool markRetry(const QueueEntry& entry, int httpStatus, const QString& reason, const QDateTime& nowUtc);

    // The frame received last, as an entry for no server yet: what a dry run
    // shows when nothing is queued. Nothing when no frame is stored.
    std::optional<QueueEntry> newestFrame();

    // The earliest next attempt of these servers' queued entries, an entry
    // another sender has claimed not before its claim expires; invalid if none.
    QDateTime nextAttempt(const QStringList& servers);

    const QString& error() const { return error_; }

private:
    QList<QueueEntry> select(const QString& where, const QVariantMap& values);
    bool settle(
        const QueueEntry& entry, EntryState state, int httpStatus, const QString& reason, const QDateTime& nowUtc);
    int changed(const QString& statement, const QVariantMap& values);

    history::Database& db_;
    QString owner_;
    QString error_;
};

} // namespace orvanedec::share

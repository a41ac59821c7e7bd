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

class ShareQueue {
public:
    explicit ShareQueue(history::Database& db);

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

    bool markSent(const QueueEntry& entry, int httpStatus, const QString& answer, const QDateTime& nowUtc);
    bool markFailed(const QueueEntry& entry, int httpStatus, const QString& reason, const QDateTime& nowUtc);
    bool markRetry(const QueueEntry& entry, int httpStatus, const QString& reason, const QDateTime& nowUtc);

    // The frame received last, as an entry for no server yet: what a dry run
    // shows when nothing is queued. Nothing when no frame is stored.
    std::optional<QueueEntry> newestFrame();

    // The earliest next attempt of these servers' queued entries; invalid if none.
    QDateTime nextAttempt(const QStringList& servers);

    const QString& error() const { return error_; }

private:
    QList<QueueEntry> select(const QString& where, const QVariantMap& values);
    bool settle(
        const QueueEntry& entry, EntryState state, int httpStatus, const QString& reason, const QDateTime& nowUtc);
    int changed(const QString& statement, const QVariantMap& values);

    history::Database& db_;
    QString error_;
};

} // namespace orvanedec::share

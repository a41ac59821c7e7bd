// SPDX-License-Identifier: GPL-3.0-or-later
// One pass over the queue: every due entry sent in order, its outcome kept,
// or with a dry run the requests shown and nothing sent.
#pragma once

#include "share/Sender.h"
#include "share/ShareQueue.h"
#include "share/SidsForm.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvanedec::share {

struct RoundOptions {
    Station station;
    QStringList servers;
    bool dryRun = false;
    bool ignoreBackoff = false; // a run by hand: everything queued, whatever its next attempt
};

struct ServerResult {
    int sent = 0;
    int failed = 0;
    int waiting = 0; // left queued for a later attempt
    QString lastProblem; // the reason of the last entry that was not sent
};

struct RoundSummary {
    QMap<QString, ServerResult> servers;
    QString dryRun; // the requests a dry run would have sent
    int requests = 0; // sent, or shown by a dry run
    int elsewhere = 0; // due entries another sender was sending, left to it
    QString error; // what ended the round, for the user: the database's trouble or an unusable CA file
};

using Clock = std::function<QDateTime()>;

// The request as a dry run shows it: method and address, header, form.
QString RequestText(const QUrl& url, const QByteArray& body);

// The form that sends entry's frame; nothing, with the reason, when its
// frame cannot be sent.
std::optional<QByteArray> RequestBody(const QueueEntry& entry, const Station& station, QString* problem);

// The requests of these entries as a dry run shows them, and how many.
QString DryRunText(const QList<QueueEntry>& entries, const Station& station, int* requests);

// What a round would send to the allowed servers among options.servers,
// whatever the backoff; sends nothing and changes nothing.
RoundSummary DryRun(ShareQueue& queue, const RoundOptions& options, const QDateTime& nowUtc);

class ShareRound : public QObject {
    Q_OBJECT
public:
    ShareRound(ShareQueue& queue, Sender& sender, Clock clock, QObject* parent = nullptr);

    // Starts a round; finished() follows from the event loop. A round must
    // finish before the next one starts.
    void start(const RoundOptions& options);
    bool running() const { return running_; }

signals:
    // After each entry: sent, failed, or left for a later attempt.
    void entryDone(const orvanedec::share::QueueEntry& entry, const orvanedec::share::Answer& answer);
    void finished(const orvanedec::share::RoundSummary& summary);

private:
    void next();
    bool take(const QueueEntry& entry);
    void settle(const QueueEntry& entry, const Answer& answer);
    void finish();

    ShareQueue& queue_;
    Sender& sender_;
    Clock clock_;
    RoundOptions options_;
    QList<QueueEntry> pending_;
    QSet<QString> inFlight_; // servers with a request under way
    QMap<QString, QUrl> urls_; // the servers' checked addresses
    RoundSummary summary_;
    bool running_ = false;
};

} // namespace orvanedec::share

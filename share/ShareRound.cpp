// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/ShareRound.h"

#include "share/ServerUrl.h"

#include <QTimer>

namespace orvanedec::share {

namespace {

using namespace std::chrono_literals;

// A claim outlives the longest request (the sender's timeout) by this much,
// for the database's busy wait and a loaded machine, before another sender
// may take the entry over.
constexpr auto ClaimMargin = 60s;

QString QueueTrouble(const ShareQueue& queue)
{
    return QStringLiteral("the queue cannot be kept: %1").arg(queue.error());
}

} // namespace

QString RequestText(const QUrl& url, const QByteArray& body)
{
    return QStringLiteral("POST %1\nContent-Type: application/x-www-form-urlencoded\n\n%2\n")
        .arg(url.toString(), QString::fromLatin1(body));
}

std::optional<QByteArray> RequestBody(const QueueEntry& entry, const Station& station, QString* problem)
{
    const auto hex = FrameHex(entry.line, problem);
    if (!hex) {
        *problem = QStringLiteral("Not sent: ") + *problem;
        return std::nullopt;
    }
    return FormEncode(SidsFields(station, entry.receivedUtc, *hex));
}

QString DryRunText(const QList<QueueEntry>& entries, const Station& station, int* requests)
{
    QString text;
    for (const QueueEntry& entry : entries) {
        const UrlCheck check = CheckServerUrl(entry.server);
        QString problem = check.error;
        const auto body = check.ok() ? RequestBody(entry, station, &problem) : std::nullopt;
        if (!body) {
            text += QStringLiteral("Not sent, %1: %2\n\n").arg(entry.server, problem);
            continue;
        }
        text += RequestText(check.url, *body) + u'\n';
        ++*requests;
    }
    return text;
}

RoundSummary DryRun(ShareQueue& queue, const RoundOptions& options, const QDateTime& nowUtc)
{
    RoundSummary summary;
    const QList<QueueEntry> entries = queue.due(options.servers, nowUtc, true);
    if (!queue.error().isEmpty())
        summary.error = QueueTrouble(queue);
    summary.dryRun = DryRunText(entries, options.station, &summary.requests);
    return summary;
}

ShareRound::ShareRound(ShareQueue& queue, Sender& sender, Clock clock, QObject* parent)
    : QObject(parent)
    , queue_(queue)
    , sender_(sender)
    , clock_(std::move(clock))
{
}

void ShareRound::start(const RoundOptions& options)
{
    running_ = true;
    options_ = options;
    summary_ = {};
    urls_.clear();
    inFlight_.clear();
    if (options.dryRun) {
        summary_ = DryRun(queue_, options, clock_());
        QTimer::singleShot(0, this, &ShareRound::finish);
        return;
    }
    // A CA file that cannot be read stops the round before anything is
    // sent, and leaves every entry as it was: it is this machine's trouble,
    // not the server's.
    summary_.error = sender_.prepare();
    if (!summary_.error.isEmpty()) {
        QTimer::singleShot(0, this, &ShareRound::finish);
        return;
    }
    pending_ = queue_.due(options.servers, clock_(), options.ignoreBackoff);
    if (!queue_.error().isEmpty())
        summary_.error = QueueTrouble(queue_);
    for (const QString& server : options.servers) {
        summary_.servers[server];
        const UrlCheck check = CheckServerUrl(server);
        if (check.ok())
            urls_.insert(server, check.url);
    }
    // From the event loop, so that the caller has connected to finished().
    QTimer::singleShot(0, this, &ShareRound::next);
}

void ShareRound::next()
{
    // The servers side by side, each with its own time limit; one request at
    // a time to each, in the queue's order, so a stalling server holds up
    // only its own frames.
    for (qsizetype i = 0; i < pending_.size() && summary_.error.isEmpty();) {
        if (inFlight_.contains(pending_[i].server)) {
            ++i;
            continue;
        }
        const QueueEntry entry = pending_.takeAt(i);
        if (!take(entry))
            continue;
        const auto url = urls_.constFind(entry.server);
        if (url == urls_.constEnd()) {
            // Refused before any connection is made.
            settle(entry, { Outcome::Failed, 0, CheckServerUrl(entry.server).error });
            continue;
        }
        QString problem;
        const auto body = RequestBody(entry, options_.station, &problem);
        if (!body) {
            settle(entry, { Outcome::Failed, 0, problem });
            continue;
        }
        ++summary_.requests;
        inFlight_.insert(entry.server);
        sender_.post(*url, *body, [this, entry](const Answer& answer) {
            inFlight_.remove(entry.server);
            settle(entry, answer);
            next();
        });
        // A settle above may have taken entries out before i; start over.
        i = 0;
    }
    if (inFlight_.isEmpty() && running_)
        finish();
}

bool ShareRound::take(const QueueEntry& entry)
{
    const auto lease = std::chrono::milliseconds(sender_.options().timeoutMs) + ClaimMargin;
    switch (queue_.claim(entry, clock_(), lease)) {
    case Claim::Taken:
        return true;
    case Claim::Elsewhere:
        ++summary_.elsewhere;
        return false;
    case Claim::Error:
        break;
    }
    summary_.error = QueueTrouble(queue_);
    return false;
}

void ShareRound::settle(const QueueEntry& entry, const Answer& answer)
{
    const QDateTime now = clock_();
    ServerResult& result = summary_.servers[entry.server];
    bool stored = true;
    switch (answer.outcome) {
    case Outcome::Sent:
        stored = queue_.markSent(entry, answer.httpStatus, answer.message, now);
        ++result.sent;
        break;
    case Outcome::Failed:
        stored = queue_.markFailed(entry, answer.httpStatus, answer.message, now);
        ++result.failed;
        result.lastProblem = answer.message;
        break;
    case Outcome::Retry:
        stored = queue_.markRetry(entry, answer.httpStatus, answer.message, now);
        ++result.waiting;
        result.lastProblem = answer.message;
        break;
    }
    emit entryDone(entry, answer);
    if (answer.outcome == Outcome::Retry) {
        // The server is down or out of reach: its other frames wait as well,
        // in their order, rather than each meeting the same trouble now.
        const Answer untried { Outcome::Retry, answer.httpStatus, QStringLiteral("not tried: ") + answer.message };
        for (qsizetype i = 0; i < pending_.size();) {
            if (pending_[i].server != entry.server) {
                ++i;
                continue;
            }
            const QueueEntry later = pending_.takeAt(i);
            if (!stored || !summary_.error.isEmpty() || !take(later))
                continue;
            stored = queue_.markRetry(later, untried.httpStatus, untried.message, now);
            ++result.waiting;
            emit entryDone(later, untried);
        }
    }
    if (!stored)
        summary_.error = QueueTrouble(queue_);
}

void ShareRound::finish()
{
    running_ = false;
    emit finished(summary_);
}

} // namespace orvanedec::share

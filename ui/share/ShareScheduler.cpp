// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/share/ShareScheduler.h"

#include "ui/history/HistoryFeature.h"
#include "ui/history/HistoryRecorder.h"
#include "ui/history/HistoryView.h"
#include "ui/main/Form1.h"
#include "ui/share/SharingDialog.h"
#include "ui/share/SharingEntry.h"

#include <QAction>
#include <QSettings>
#include <QSqlQuery>

#include <algorithm>

namespace orvanedec {

namespace {

constexpr qint64 LongestWaitMs = 3600 * 1000;

QString Host(const QString& server)
{
    const QUrl url(server);
    return url.host().isEmpty() ? server : url.host() + (url.port() > 0 ? QStringLiteral(":%1").arg(url.port()) : "");
}

// "Shared with 2 servers", or what kept some of them from it.
QString PasteOutcome(const share::RoundSummary& summary)
{
    int involved = 0;
    int shared = 0;
    QStringList problems;
    bool retrying = false;
    for (auto it = summary.servers.begin(); it != summary.servers.end(); ++it) {
        const share::ServerResult& r = it.value();
        if (r.sent + r.failed + r.waiting == 0)
            continue;
        ++involved;
        if (r.failed + r.waiting == 0)
            ++shared;
        else
            problems << QStringLiteral("%1: %2").arg(Host(it.key()), r.lastProblem);
        retrying = retrying || r.waiting > 0;
    }
    if (involved == 0)
        return {};
    if (shared == involved)
        return shared == 1 ? QStringLiteral("Shared with 1 server")
                           : QStringLiteral("Shared with %1 servers").arg(shared);
    const QString why = problems.join(QStringLiteral("; ")) + (retrying ? QStringLiteral(" (will retry)") : "");
    if (shared == 0)
        return QStringLiteral("Not shared: ") + why;
    return QStringLiteral("Shared with %1 of %2 servers; %3").arg(shared).arg(involved).arg(why);
}

} // namespace

ShareScheduler::ShareScheduler(Form1& form, HistoryFeature& history, const SharingOptions& options)
    : QObject(&form)
    , form_(form)
    , history_(history)
    , options_(options)
{
    settleTimer_.setSingleShot(true);
    retryTimer_.setSingleShot(true);
    connect(&settleTimer_, &QTimer::timeout, this, &ShareScheduler::sendDue);
    connect(&retryTimer_, &QTimer::timeout, this, &ShareScheduler::sendDue);
    // Frames the receiver keeps as it decodes reach the history without a
    // decode of this window, so the history is looked at now and then.
    connect(&lookTimer_, &QTimer::timeout, this, &ShareScheduler::queueFramesStoredElsewhere);
    lookTimer_.start(options_.lookMs);
    // After the history's own connection, so the decode is stored by now.
    connect(&form_, &Form1::framesAccepted, this, &ShareScheduler::onDecode);

    sharingEntry
        = options.sharingEntry ? options.sharingEntry : form_.addMenuEntry(Form1::Menu::Settings, SharingEntryText);
    connect(sharingEntry, &QAction::triggered, this, &ShareScheduler::showDialog);
    connect(&history_, &HistoryFeature::windowCreated, this, &ShareScheduler::addHistoryColumn);

    // What the last run left queued goes out once the window is up; the
    // database is not opened for it unless sharing is on.
    QTimer::singleShot(options_.startDelayMs, this, [this] {
        const share::ShareSettings s = settings();
        if (!s.enabled || !s.missing().isEmpty() || !queue())
            return;
        queue_->queueNewFrames(s.servers, true, now());
        sendDue();
    });
}

ShareScheduler::~ShareScheduler() = default;

QDateTime ShareScheduler::now() const
{
    return options_.clock ? options_.clock() : QDateTime::currentDateTimeUtc();
}

QSettings& ShareScheduler::store()
{
    // The program's own settings are read on first use, not at start-up.
    if (!options_.settings) {
        ownSettings_ = std::make_unique<QSettings>(share::SettingsOrganization(), QStringLiteral("orvanedec"));
        options_.settings = ownSettings_.get();
    }
    return *options_.settings;
}

share::ShareSettings ShareScheduler::settings()
{
    return share::ShareSettings::load(store());
}

share::ShareQueue* ShareScheduler::queue()
{
    if (!queue_) {
        history::Database* db = history_.recorder().database();
        if (!db)
            return nullptr;
        queue_ = std::make_unique<share::ShareQueue>(*db);
        // The History window's "Shared" column reads what the queue holds for its rows.
        db->addRowExtension([this](const QSqlDatabase&, QList<history::StoredFrame>& rows) {
            QList<qint64> ids;
            for (const history::StoredFrame& row : rows)
                ids << row.id;
            QHash<qint64, QList<share::QueueEntry>> byFrame;
            for (const share::QueueEntry& entry : queue_->entriesOf(ids))
                byFrame[entry.frameId] << entry;
            for (history::StoredFrame& row : rows)
                row.extra.insert(QStringLiteral("shared"), SharedText(byFrame.value(row.id)));
        });
    }
    return queue_.get();
}

QString ShareScheduler::SharedText(const QList<share::QueueEntry>& entries)
{
    if (entries.size() == 1)
        return share::StateText(entries[0]);
    QStringList parts;
    for (const share::QueueEntry& entry : entries)
        parts << QStringLiteral("%1: %2").arg(Host(entry.server), share::StateText(entry));
    return parts.join(QStringLiteral("; "));
}

void ShareScheduler::onDecode(const AcceptedFrames& frames)
{
    if (frames.newPass)
        pasteWaiting_ = true;
    // The history opens its database with the first decode that has frames;
    // until then there is nothing to queue.
    if (frames.lines.isEmpty() && !queue_)
        return;
    const share::ShareSettings s = settings();
    const QString missing = s.missing();
    if (s.enabled && !missing.isEmpty() && pasteWaiting_ && !frames.lines.isEmpty()) {
        form_.showStatus(QStringLiteral("Not shared: %1 (Settings > Sharing…)").arg(missing));
        pasteWaiting_ = false;
    }
    if (!queue())
        return; // the history has said why it is not being kept
    // Frames stored while sharing is off or not set up stay out for good:
    // the mark moves past them all the same.
    const bool share = s.enabled && missing.isEmpty();
    const int added = queue_->queueNewFrames(s.servers, share, now());
    if (!share)
        return;
    if (added < 0) {
        form_.showStatus(QStringLiteral("Not shared: the queue cannot be kept: %1").arg(queue_->error()));
        pasteWaiting_ = false;
        return;
    }
    if (added > 0)
        settleTimer_.start(options_.settleMs);
    else if (!settleTimer_.isActive() && !(round_ && round_->running()))
        pasteWaiting_ = false; // nothing new: every frame was seen within 20 minutes
}

void ShareScheduler::passOverUnshared()
{
    const share::ShareSettings s = settings();
    if ((!s.enabled || !s.missing().isEmpty()) && queue())
        queue_->queueNewFrames(s.servers, false, now());
}

void ShareScheduler::queueFramesStoredElsewhere()
{
    // Only a history already open (sharing on opens it soon after start).
    if (!queue_)
        return;
    // As after a decode: what was stored while sharing is off stays out.
    const share::ShareSettings s = settings();
    const bool share = s.enabled && s.missing().isEmpty();
    if (queue_->queueNewFrames(s.servers, share, now()) > 0 && share && !settleTimer_.isActive())
        settleTimer_.start(options_.settleMs);
}

void ShareScheduler::sendDue()
{
    const share::ShareSettings s = settings();
    if (!s.enabled || !s.missing().isEmpty() || !queue())
        return;
    if (round_ && round_->running()) {
        roundAgain_ = true;
        return;
    }
    if (!sender_ || sender_->options().caFile != s.caFile) {
        share::SenderOptions senderOptions;
        senderOptions.caFile = s.caFile;
        senderOptions.timeoutMs = options_.timeoutMs;
        sender_ = std::make_unique<share::Sender>(senderOptions);
    }
    round_ = std::make_unique<share::ShareRound>(*queue_, *sender_, [this] { return now(); });
    connect(round_.get(), &share::ShareRound::finished, this, &ShareScheduler::onRoundFinished);
    round_->start({ s.station(), s.servers, false, false });
}

void ShareScheduler::onRoundFinished(const share::RoundSummary& summary)
{
    if (!summary.error.isEmpty()) {
        form_.showStatus(QStringLiteral("Not shared: %1").arg(summary.error));
    } else if (pasteWaiting_) {
        const QString outcome = PasteOutcome(summary);
        if (!outcome.isEmpty()) {
            form_.showStatus(outcome);
            pasteWaiting_ = false;
        }
    }
    if (HistoryView* window = history_.view())
        window->refresh();
    const share::ShareSettings s = settings();
    if (roundAgain_) {
        roundAgain_ = false;
        QTimer::singleShot(0, this, &ShareScheduler::sendDue);
    } else {
        scheduleRetry(s);
    }
    emit roundFinished(summary);
}

void ShareScheduler::scheduleRetry(const share::ShareSettings& settings)
{
    const QDateTime next = queue_ ? queue_->nextAttempt(settings.servers) : QDateTime();
    if (!next.isValid()) {
        retryTimer_.stop();
        return;
    }
    retryTimer_.start(int(std::clamp<qint64>(now().msecsTo(next), 0, LongestWaitMs)));
}

QString ShareScheduler::dryRun(const share::ShareSettings& settings)
{
    QString text;
    if (const QString missing = settings.missing(); !missing.isEmpty())
        text += QStringLiteral("Nothing is sent until all is set; still to set: %1.\n\n").arg(missing);
    if (!queue())
        return text + QStringLiteral("History is not being kept: %1").arg(history_.recorder().trouble());
    const share::RoundOptions round { settings.station(), settings.servers, true, true };
    share::RoundSummary summary = share::DryRun(*queue_, round, now());
    if (summary.requests == 0 && summary.dryRun.isEmpty()) {
        const auto newest = queue_->newestFrame();
        if (!newest)
            return text + QStringLiteral("Nothing is queued, and no frame is stored yet.");
        text += QStringLiteral("Nothing is queued for these servers. The newest stored frame would be sent as:\n\n");
        QList<share::QueueEntry> examples;
        for (const QString& server : settings.servers) {
            examples << *newest;
            examples.last().server = server;
        }
        int requests = 0;
        text += share::DryRunText(examples, settings.station(), &requests);
        return text + QStringLiteral("Nothing was sent.");
    }
    return text + summary.dryRun
        + QStringLiteral("%1 %2 would be sent; nothing was sent.")
              .arg(summary.requests)
              .arg(summary.requests == 1 ? "request" : "requests");
}

SharingDialog* ShareScheduler::showDialog()
{
    if (!dialog_) {
        dialog_ = new SharingDialog(
            store(), [this](const share::ShareSettings& s) { return dryRun(s); }, &form_);
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        // New settings may let what waits go out now (a CA file added, a server fixed).
        connect(dialog_, &QDialog::accepted, this, &ShareScheduler::sendDue);
    }
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
    return dialog_;
}

void ShareScheduler::addHistoryColumn(HistoryView* window)
{
    // The database is open by now: the window reads it.
    if (!queue())
        return;
    window->addColumn({ QStringLiteral("Shared"),
        [](const history::StoredFrame& frame) { return frame.extra.value(QStringLiteral("shared")).toString(); },
        Qt::AlignLeft | Qt::AlignVCenter, -1, 40 });
}

ShareScheduler* AttachSharing(Form1& form, HistoryFeature& history, const SharingOptions& options)
{
    return new ShareScheduler(form, history, options);
}

} // namespace orvanedec

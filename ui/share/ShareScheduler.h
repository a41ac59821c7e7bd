// SPDX-License-Identifier: GPL-3.0-or-later
// Sharing in the main window: Settings > Sharing…, every new frame the
// history stores (from a paste, the Receive window or a station) queued for the servers and sent a moment later,
// retries while the program runs and after its next start, the outcome once per paste in the status field, and a column
// of it in the History window.
#pragma once

#include "share/Sender.h"
#include "share/ShareQueue.h"
#include "share/ShareRound.h"
#include "share/ShareSettings.h"
#include "ui/main/AcceptedFrames.h"
#include "ui/share/SharingDialog.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QAction;
class QSettings;

namespace orvanedec {

class Form1;
class HistoryFeature;
class HistoryView;

struct SharingOptions {
    QSettings* settings = nullptr; // null: the program's own
    int settleMs = 3000; // after a decode, so that quick edits of a paste are sent corrected
    int startDelayMs = 5000; // after start-up, before what the last run left is sent
    int timeoutMs = 10000;
    // How often the history is looked at for frames others stored (the
    // Receive window, a station on the same database) while sharing is on.
    int lookMs = 15000;
    share::Clock clock; // null: the system's
    QAction* sharingEntry = nullptr; // made by the program before sharing was loaded; null: its own
};

class ShareScheduler : public QObject {
    Q_OBJECT
public:
    ShareScheduler(Form1& form, HistoryFeature& history, const SharingOptions& options);
    ~ShareScheduler() override;

    SharingDialog* showDialog();
    SharingDialog* dialog() const { return dialog_; }
    // Sends what is due now, unless a round is running.
    void sendDue();
    // The requests that these settings would send now.
    QString dryRun(const share::ShareSettings& settings);
    // Queues what a decode stored; the scheduler calls it for every decode of the main window.
    void onDecode(const AcceptedFrames& frames);
    // Moves the queue's mark past what was stored while sharing was off and
    // not loaded (the history loads sharing only when it is on), as the
    // decodes would have; nothing while sharing is on.
    void passOverUnshared();
    // Text of the "Shared" column for a frame's entries.
    static QString SharedText(const QList<share::QueueEntry>& entries);

    QAction* sharingEntry;

signals:
    void roundFinished(const orvanedec::share::RoundSummary& summary);

private:
    share::ShareQueue* queue(); // null while the history cannot be used
    QSettings& store();
    share::ShareSettings settings();
    void onRoundFinished(const share::RoundSummary& summary);
    void queueFramesStoredElsewhere();
    void scheduleRetry(const share::ShareSettings& settings);
    void addHistoryColumn(HistoryView* window);
    QDateTime now() const;

    Form1& form_;
    HistoryFeature& history_;
    SharingOptions options_;
    std::unique_ptr<QSettings> ownSettings_;
    std::unique_ptr<share::ShareQueue> queue_;
    std::unique_ptr<share::Sender> sender_;
    std::unique_ptr<share::ShareRound> round_;
    QTimer settleTimer_;
    QTimer retryTimer_;
    QTimer lookTimer_;
    bool pasteWaiting_ = false; // a paste's outcome is still to be said
    bool roundAgain_ = false;
    QPointer<SharingDialog> dialog_;
};

// Adds sharing to the main window; it lives as long as the window.
ShareScheduler* AttachSharing(Form1& form, HistoryFeature& history, const SharingOptions& options = {});

} // namespace orvanedec

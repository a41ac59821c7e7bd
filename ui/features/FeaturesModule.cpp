// SPDX-License-Identifier: GPL-3.0-or-later
// The module's entry point: the History and Sharing features behind the
// entries the program made.
#include "ui/features/FeaturesModule.h"

#include "ui/history/HistoryFeature.h"
#include "ui/history/HistoryRecorder.h"
#include "ui/main/Form1.h"
#include "ui/passes/PassesFeature.h"
#include "ui/share/ShareScheduler.h"

#include <QtGlobal>

namespace orvanedec {

namespace {

class Features : public QObject, public FeaturesModule {
public:
    Features(Form1& form, const FeatureEntries& entries, bool sendQueuedNow)
        : QObject(&form)
    {
        HistoryOptions history;
        history.importEntry = entries.importEntry;
        history.exportEntry = entries.exportEntry;
        history.historyEntry = entries.historyEntry;
        history_ = AttachHistory(form, history);
        if (entries.passesEntry)
            AttachPasses(form, *history_, entries.passesEntry, nullptr, entries.receiver);
        if (entries.sharingEntry) {
            SharingOptions sharing;
            sharing.sharingEntry = entries.sharingEntry;
            if (sendQueuedNow)
                sharing.startDelayMs = 0;
            sharing_ = AttachSharing(form, *history_, sharing);
        }
    }

    void decoded(const AcceptedFrames& frames) override
    {
        history_->recorder().record(frames);
        if (sharing_)
            sharing_->onDecode(frames);
    }

private:
    HistoryFeature* history_ = nullptr;
    ShareScheduler* sharing_ = nullptr;
};

} // namespace

} // namespace orvanedec

extern "C" Q_DECL_EXPORT orvanedec::FeaturesModule* orvanedec_attach_features(
    orvanedec::Form1& form, const orvanedec::FeatureEntries& entries, bool sendQueuedNow)
{
    return new orvanedec::Features(form, entries, sendQueuedNow);
}

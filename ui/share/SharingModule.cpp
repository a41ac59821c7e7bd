// SPDX-License-Identifier: GPL-3.0-or-later
// The module's entry point: sharing and the Passes window behind the entries
// the program made.
#include "ui/share/SharingModule.h"

#include "ui/main/Form1.h"
#include "ui/passes/PassesFeature.h"
#include "ui/share/ShareScheduler.h"

#include <QtGlobal>

namespace orvanedec {

namespace {

// Attaches the Passes window and sharing to whichever menu entries are given, and hands decodes on
// to the scheduler. The main window is its QObject parent and deletes it along with itself.
class Sharing : public QObject, public SharingModule {
public:
    Sharing(Form1& form, HistoryFeature& history, const SharingEntries& entries, bool sendQueuedNow)
        : QObject(&form)
    {
        if (entries.passesEntry)
            AttachPasses(form, history, entries.passesEntry, nullptr, entries.receiver);
        if (entries.sharingEntry) {
            SharingOptions options;
            options.sharingEntry = entries.sharingEntry;
            // Even 0 ms waits for the event loop, so nothing is sent from inside this constructor.
            if (sendQueuedNow)
                options.startDelayMs = 0;
            sharing_ = AttachSharing(form, history, options);
            // Otherwise frames stored while sharing was off could be queued once it is turned on.
            sharing_->passOverUnshared();
        }
    }

    void decoded(const AcceptedFrames& frames) override
    {
        if (sharing_)
            sharing_->onDecode(frames);
    }

private:
    ShareScheduler* sharing_ = nullptr;
};

} // namespace

} // namespace orvanedec

// C linkage keeps the name unmangled; it must match AttachSharingSymbol.
extern "C" Q_DECL_EXPORT orvanedec::SharingModule* orvanedec_attach_sharing(orvanedec::Form1& form,
    orvanedec::HistoryFeature& history, const orvanedec::SharingEntries& entries, bool sendQueuedNow)
{
    return new orvanedec::Sharing(form, history, entries, sendQueuedNow);
}

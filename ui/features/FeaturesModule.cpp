// SPDX-License-Identifier: GPL-3.0-or-later
// The module's entry point: the history behind the entries the program made,
// and the sharing module loaded when it is wanted.
#include "ui/features/FeaturesModule.h"

#include "ui/history/HistoryFeature.h"
#include "ui/history/HistoryRecorder.h"
#include "ui/main/Form1.h"
#include "ui/share/SharingModule.h"
#include "ui/toolkit/ModuleDirectory.h"

#include <QAction>
#include <QDir>
#include <QLibrary>
#include <QList>
#include <QSettings>
#include <QtGlobal>

namespace orvanedec {

namespace {

const QString SharingModuleName = QStringLiteral("orvanedec_sharing");

bool SharingOn()
{
    const QSettings settings(QStringLiteral("orvanedec"), QStringLiteral("orvanedec"));
    return settings.value(QStringLiteral("sharing/enabled"), false).toBool();
}

class Features : public QObject, public FeaturesModule {
public:
    // The history is attached before anything can call sharing(), which hands *history_ to the
    // sharing module.
    Features(Form1& form, const FeatureEntries& entries, bool sendQueuedNow)
        : QObject(&form)
        , form_(form)
        , moduleDirectory_(
              entries.moduleDirectory.isEmpty() ? ProgramModuleDirectory(SharingModuleName) : entries.moduleDirectory)
    {
        HistoryOptions history;
        history.importEntry = entries.importEntry;
        history.exportEntry = entries.exportEntry;
        history.historyEntry = entries.historyEntry;
        history.moduleDirectory = entries.moduleDirectory;
        history_ = AttachHistory(form, history);
        sharingEntries_.sharingEntry = entries.sharingEntry;
        sharingEntries_.passesEntry = entries.passesEntry;
        sharingEntries_.receiver = entries.receiver;
        // Until sharing is loaded, choosing either entry loads it and then triggers the entry
        // again, so one click is enough. A null entry is skipped, and after a failed load nothing
        // is triggered.
        for (QAction* entry : { entries.sharingEntry, entries.passesEntry })
            if (entry)
                untilLoaded_ << connect(entry, &QAction::triggered, this, [this, entry] {
                    if (sharing())
                        entry->trigger(); // the module answers it now
                });
        // With sharing on, every stored frame is sent a moment later: the
        // network is wanted from the first decode.
        if (entries.sharingEntry && (sendQueuedNow || SharingOn()))
            sharing(sendQueuedNow);
    }

    void decoded(const AcceptedFrames& frames) override
    {
        // Recorded first, then passed on if sharing is already loaded; a decode by itself does not
        // load it.
        history_->recorder().record(frames);
        if (sharing_)
            sharing_->decoded(frames);
    }

private:
    // Loads the sharing module at most once and returns null after a failure. sendQueuedNow counts
    // only in the call that does the loading; later calls return the existing module and ignore
    // it.
    SharingModule* sharing(bool sendQueuedNow = false)
    {
        if (sharing_ || sharingFailed_)
            return sharing_;
        // A QLibrary going out of scope does not unload its library, so the code behind attach and
        // the module it returns stays valid after this function ends.
        QLibrary library(QDir(moduleDirectory_).filePath(SharingModuleName));
        auto attach = reinterpret_cast<AttachSharingFunction>(library.resolve(AttachSharingSymbol));
        if (!attach) {
            // Said once; the history works on without it.
            sharingFailed_ = true;
            form_.showStatus(QStringLiteral("Sharing and passes could not be loaded: %1").arg(library.errorString()));
            return nullptr;
        }
        // These connections must go before the entry is triggered again: a handler still connected
        // would find sharing loaded, trigger its own entry and recurse without end.
        for (const QMetaObject::Connection& connection : untilLoaded_)
            disconnect(connection);
        untilLoaded_.clear();
        sharing_ = attach(form_, *history_, sharingEntries_, sendQueuedNow);
        return sharing_;
    }

    Form1& form_;
    const QString moduleDirectory_;
    HistoryFeature* history_ = nullptr;
    SharingEntries sharingEntries_;
    SharingModule* sharing_ = nullptr; // a child of form_, owned through Qt
    bool sharingFailed_ = false;
    QList<QMetaObject::Connection> untilLoaded_;
};

} // namespace

} // namespace orvanedec

extern "C" Q_DECL_EXPORT orvanedec::FeaturesModule* orvanedec_attach_features(
    orvanedec::Form1& form, const orvanedec::FeatureEntries& entries, bool sendQueuedNow)
{
    // The new object is a child of form, which deletes it; the caller must not.
    return new orvanedec::Features(form, entries, sendQueuedNow);
}

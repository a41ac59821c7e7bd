// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/features/FeaturesMenu.h"

#include "ui/history/HistoryEntries.h"
#include "ui/main/Form1.h"
#include "ui/passes/PassesFeature.h"
#include "ui/share/SharingEntry.h"
#include "ui/toolkit/ModuleDirectory.h"

#include <QAction>
#include <QDir>
#include <QSettings>
#include <QTimer>

namespace orvanedec {

namespace {

const QString ModuleName = QStringLiteral("orvanedec_features");

} // namespace

FeaturesMenu::FeaturesMenu(Form1& form, const QString& moduleDirectory)
    : QObject(&form)
    , form_(form)
{
    entries.moduleDirectory = moduleDirectory;
    entries.importEntry = form.addMenuEntry(Form1::Menu::File, ImportEntryText);
    entries.exportEntry = form.addMenuEntry(Form1::Menu::File, ExportEntryText);
    entries.historyEntry = form.addMenuEntry(Form1::Menu::View, HistoryEntryText);
    // The Passes window reads its element sets from the history's database.
    entries.passesEntry = form.addMenuEntry(Form1::Menu::View, PassesEntryText);
    entries.passesEntry->setObjectName(QStringLiteral("passesEntry"));
    for (QAction* entry : { entries.importEntry, entries.exportEntry, entries.historyEntry, entries.passesEntry })
        untilLoaded_ << connect(entry, &QAction::triggered, this, [this, entry] { loadFor(entry); });
    untilLoaded_ << connect(&form_, &Form1::framesAccepted, this, &FeaturesMenu::onDecode);
}

void FeaturesMenu::attachSharing(int startDelayMs)
{
    entries.sharingEntry = form_.addMenuEntry(Form1::Menu::Settings, SharingEntryText);
    untilLoaded_ << connect(entries.sharingEntry, &QAction::triggered, this, [this] { loadFor(entries.sharingEntry); });
    // Only a run with sharing on has anything to send before the first decode.
    QTimer::singleShot(startDelayMs, this, [this] {
        if (loaded())
            return;
        const QSettings settings(QStringLiteral("orvanedec"), QStringLiteral("orvanedec"));
        if (!settings.value(QStringLiteral("sharing/enabled"), false).toBool())
            return;
        sendQueuedNow_ = true;
        module();
    });
}

FeaturesModule* FeaturesMenu::module()
{
    if (module_)
        return module_;
    if (library_.fileName().isEmpty()) {
        // Looking for the module lists the program's directory: not at start-up.
        if (entries.moduleDirectory.isEmpty())
            entries.moduleDirectory = ProgramModuleDirectory(ModuleName);
        library_.setFileName(QDir(entries.moduleDirectory).filePath(ModuleName));
    }
    auto attach = reinterpret_cast<AttachFeaturesFunction>(library_.resolve(AttachFeaturesSymbol));
    if (!attach) {
        loadFailed_ = true;
        form_.showStatus(QStringLiteral("History and sharing could not be loaded: %1").arg(library_.errorString()));
        return nullptr;
    }
    // From here on the features answer the entries and the decodes themselves.
    for (const QMetaObject::Connection& connection : untilLoaded_)
        disconnect(connection);
    untilLoaded_.clear();
    module_ = attach(form_, entries, sendQueuedNow_);
    return module_;
}

void FeaturesMenu::loadFor(QAction* entry)
{
    // The features connect to the entry as they load: choosing it again reaches them.
    if (module())
        entry->trigger();
}

void FeaturesMenu::onDecode(const AcceptedFrames& frames)
{
    // Nothing is stored before the first decode with frames; a module that
    // could not be loaded is said once, and tried again only from an entry.
    if (frames.lines.isEmpty() || loadFailed_)
        return;
    if (FeaturesModule* features = module())
        features->decoded(frames);
}

FeaturesMenu* AttachFeatures(Form1& form, const QString& moduleDirectory)
{
    return new FeaturesMenu(form, moduleDirectory);
}

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/HistoryFeature.h"

#include "ui/history/HistoryEntries.h"
#include "ui/history/HistoryRecorder.h"
#include "ui/history/HistoryTransfer.h"
#include "ui/main/Form1.h"
#include "ui/toolkit/ModuleDirectory.h"
#include "ui/toolkit/Toolkit.h"

#include <QAction>
#include <QDir>
#include <QLibrary>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

namespace orvanedec {

namespace {

// Joins the history to the main window: it creates the recorder, wires the three menu entries and
// opens the History window on demand. Import, export and the window first go through
// usableDatabase(), which opens the database on first use and shows a message when it cannot be
// used. The window comes from a separate module that registers its maker in WindowMaker while
// loading. After that, window_ tracks the one window, and new frames from the recorder or an
// import make it refresh.
const QString ExportWhich = QStringLiteral("Export the rows the History window shows, or every stored frame?");
const QString WindowModuleName = QStringLiteral("orvanedec_history_window");

// Shared by the whole program and set through SetHistoryWindowMaker(); null until a maker has been
// registered.
HistoryWindowMaker WindowMaker = nullptr;

// The window's module, loaded once and kept; null with the reason in error.
HistoryWindowMaker LoadWindowMaker(const QString& directory, QString* error)
{
    // A failed attempt leaves WindowMaker null, so the next call tries to load again. On success
    // the pointer stays valid after module goes out of scope, since destroying a QLibrary does not
    // unload it.
    if (!WindowMaker) {
        QLibrary module(QDir(directory.isEmpty() ? ProgramModuleDirectory(WindowModuleName) : directory)
                            .filePath(WindowModuleName));
        // Loading runs the module's start-up code, which is expected to register the maker.
        // WindowMaker is therefore tested again afterwards: a library can load well and still
        // register nothing.
        if (!module.load())
            *error = module.errorString();
        else if (!WindowMaker)
            *error = QStringLiteral("%1 does not make a window").arg(module.fileName());
    }
    return WindowMaker;
}

} // namespace

HistoryFeature::HistoryFeature(Form1& form, const HistoryOptions& options)
    : QObject(&form)
    , form_(form)
    , toolkit_(options.toolkit ? *options.toolkit : Toolkit::standard())
    , settings_(options.settings)
    , moduleDirectory_(options.moduleDirectory)
{
    // The default path is looked up here, but nothing is opened before first use.
    recorder_ = new HistoryRecorder(
        form, options.databasePath.isEmpty() ? history::DefaultDatabasePath() : options.databasePath, this);
    connect(recorder_, &HistoryRecorder::stored, this, [this] {
        if (window_)
            window_->refresh();
    });

    importEntry = options.importEntry ? options.importEntry : form.addMenuEntry(Form1::Menu::File, ImportEntryText);
    exportEntry = options.exportEntry ? options.exportEntry : form.addMenuEntry(Form1::Menu::File, ExportEntryText);
    historyEntry = options.historyEntry ? options.historyEntry : form.addMenuEntry(Form1::Menu::View, HistoryEntryText);
    connect(importEntry, &QAction::triggered, this, [this] {
        if (usableDatabase())
            importFiles(ChooseImportFiles(&form_));
    });
    connect(exportEntry, &QAction::triggered, this, &HistoryFeature::exportFrames);
    connect(historyEntry, &QAction::triggered, this, &HistoryFeature::showView);
}

// The body runs before the members and child objects are destroyed, so recorder_ and ownSettings_
// still exist while the window is deleted. If the window is already gone, window_ is null and
// nothing happens.
HistoryFeature::~HistoryFeature()
{
    // The window reads the recorder's database: it goes first.
    std::unique_ptr<HistoryView> window(window_.data());
}

history::Database* HistoryFeature::usableDatabase()
{
    // The recorder tries to open the file only once. After a failure each later call gets null
    // again, and the user sees the reason each time a command needs the database.
    history::Database* db = recorder_->database();
    if (!db)
        toolkit_.messageBox(&form_, recorder_->notKeptMessage());
    return db;
}

HistoryView* HistoryFeature::view() const
{
    return window_;
}

HistoryView* HistoryFeature::showView()
{
    if (!window_) {
        history::Database* db = usableDatabase();
        if (!db)
            return nullptr;
        // The program's own settings are read only once the window is wanted.
        if (!settings_) {
            ownSettings_ = std::make_unique<QSettings>(QStringLiteral("orvanedec"), QStringLiteral("orvanedec"));
            settings_ = ownSettings_.get();
        }
        QString error;
        const HistoryWindowMaker make = LoadWindowMaker(moduleDirectory_, &error);
        if (!make) {
            toolkit_.messageBox(&form_, tr("The History window could not be loaded: %1").arg(error));
            return nullptr;
        }
        window_ = make(*db, *settings_, toolkit_, &form_);
        // Emitted once per window made and before it is shown, so columns added by listeners are
        // there when it first appears.
        emit windowCreated(window_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return window_;
}

void HistoryFeature::importFiles(const QStringList& paths)
{
    // An empty list, as from a cancelled file choice, returns without opening the database.
    history::Database* db = paths.isEmpty() ? nullptr : usableDatabase();
    if (!db)
        return;
    const history::ImportSummary summary
        = ImportWithProgress(window_ ? static_cast<QWidget*>(window_) : &form_, *db, paths, toolkit_);
    if (!summary.status.movedAside.isEmpty())
        form_.showStatus(summary.status.message);
    // The import writes to the database directly, not through the recorder, so the recorder's
    // stored signal does not announce these rows.
    if (window_)
        window_->refresh();
}

void HistoryFeature::exportFrames()
{
    if (!usableDatabase())
        return;
    // Without a visible window there are no shown rows to choose, so the question is skipped and
    // every frame is exported.
    bool shownOnly = false;
    if (window_ && window_->isVisible()) {
        QMessageBox ask(QMessageBox::Question, MessageCaption, ExportWhich, QMessageBox::Cancel, &form_);
        QPushButton* shown = ask.addButton(tr("Rows shown"), QMessageBox::AcceptRole);
        QPushButton* all = ask.addButton(tr("All rows"), QMessageBox::AcceptRole);
        ask.exec();
        if (ask.clickedButton() != shown && ask.clickedButton() != all)
            return;
        shownOnly = ask.clickedButton() == shown;
    }
    history::ExportFormat format = history::ExportFormat::Csv;
    const QString path = ChooseExportFile(&form_, &format);
    if (path.isEmpty())
        return;
    // window_ is tested again because the dialogs above run their own event loops, during which
    // the window may have been destroyed.
    if (window_ && shownOnly) {
        window_->exportRows(path, format, true);
        return;
    }
    const history::ExportResult result = ExportWithProgress(&form_, *recorder_->database(), {}, format, path, toolkit_);
    if (result.status.ok() && !result.cancelled)
        form_.showStatus(tr("Exported %1 frames to %2").arg(result.rows).arg(path));
}

HistoryFeature* AttachHistory(Form1& form, const HistoryOptions& options)
{
    return new HistoryFeature(form, options);
}

HistoryView::~HistoryView() = default;

void SetHistoryWindowMaker(HistoryWindowMaker make)
{
    WindowMaker = make;
}

} // namespace orvanedec

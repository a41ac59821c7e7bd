// SPDX-License-Identifier: GPL-3.0-or-later
// The history's place in the main window: File > Import… and Export…,
// View > History…, and the recorder that stores every decode.
#pragma once

#include "history/Export.h"
#include "ui/history/HistoryWindow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QAction;
class QSettings;
class QWidget;

namespace orvanedec {

class Form1;
class HistoryRecorder;
class HistoryWindow;
class Toolkit;

struct HistoryOptions {
    QString databasePath; // empty: the default database in the user's data folder
    QSettings* settings = nullptr; // where the limits and chart choices are kept; null: the program's own
    Toolkit* toolkit = nullptr; // null: the desktop's
    // The menu entries, when the program made them before the feature was
    // loaded; null: the feature adds its own.
    QAction* importEntry = nullptr;
    QAction* exportEntry = nullptr;
    QAction* historyEntry = nullptr;
    QString moduleDirectory {}; // where the History window's module is; empty: beside the program
};

class HistoryFeature : public QObject {
    Q_OBJECT
public:
    HistoryFeature(Form1& form, const HistoryOptions& options);
    ~HistoryFeature() override;

    HistoryRecorder& recorder() const { return *recorder_; }
    // The History window, opened (and shown) if it is not yet; nothing when
    // the database or the window's module cannot be used (the user has been
    // told why).
    HistoryView* showView();
    HistoryView* view() const;
    // The same as the window itself, for code that links the window's module.
    HistoryWindow* showWindow() { return static_cast<HistoryWindow*>(showView()); }
    HistoryWindow* window() const { return static_cast<HistoryWindow*>(view()); }

    void importFiles(const QStringList& paths);
    // Asks for the rows (shown or all), the file and the format, then exports.
    void exportFrames();

signals:
    // The History window was made: other features add their columns here.
    void windowCreated(orvanedec::HistoryView* window);

public:
    QAction* historyEntry;
    QAction* importEntry;
    QAction* exportEntry;

private:
    history::Database* usableDatabase();

    Form1& form_;
    Toolkit& toolkit_;
    QSettings* settings_;
    QString moduleDirectory_;
    std::unique_ptr<QSettings> ownSettings_;
    HistoryRecorder* recorder_;
    QPointer<HistoryView> window_;
};

// Adds the history to the main window; the feature lives as long as the window.
HistoryFeature* AttachHistory(Form1& form, const HistoryOptions& options = {});

// The History window lives in a module of its own (Qt Charts), loaded when the
// window first opens; as it loads, it hands the feature the maker of its window.
using HistoryWindowMaker
    = HistoryView* (*)(history::Database& db, QSettings& settings, Toolkit& toolkit, QWidget* parent);
void SetHistoryWindowMaker(HistoryWindowMaker make);

} // namespace orvanedec

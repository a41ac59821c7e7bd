// SPDX-License-Identifier: GPL-3.0-or-later
// Settings ▸ Station… on the main window; loads the station module on first use.
#pragma once

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QAction;
class QDialog;
class QSettings;

namespace orvanedec {

class Form1;

struct StationOptions {
    QString moduleDirectory; // empty: beside the program, or where it is installed
    QSettings* settings = nullptr; // null: the program's own
};

class StationMenu : public QObject {
    Q_OBJECT
public:
    StationMenu(Form1& form, const StationOptions& options);
    ~StationMenu() override;

    // The dialog, built and shown; null (with a message in the main window)
    // when the module cannot be loaded.
    QDialog* showDialog();

    QAction* stationEntry;

private:
    Form1& form_;
    QString moduleDirectory_;
    QLibrary library_;
    QSettings* settings_;
    std::unique_ptr<QSettings> ownSettings_;
    QPointer<QDialog> dialog_;
};

StationMenu* AttachStation(Form1& form, const StationOptions& options = {});

} // namespace orvanedec

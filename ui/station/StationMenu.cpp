// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/StationMenu.h"

#include "ui/main/Form1.h"
#include "ui/station/StationModule.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QSettings>

#include <algorithm>

namespace orvanedec {

namespace {

const QString ModuleName = QStringLiteral("orvanedec_station");

// Beside the program in a build tree or a portable copy; in the library
// directory once installed.
QString InstalledModuleDirectory()
{
    const QDir programDirectory(QCoreApplication::applicationDirPath());
    const QStringList beside = programDirectory.entryList({ u'*' + ModuleName + u'*' }, QDir::Files);
    if (std::any_of(beside.begin(), beside.end(), [](const QString& name) { return QLibrary::isLibrary(name); }))
        return programDirectory.path();
    return QDir::cleanPath(programDirectory.filePath(QStringLiteral(ORVANEDEC_INSTALLED_MODULE_DIR)));
}

} // namespace

StationMenu::StationMenu(Form1& form, const StationOptions& options)
    : QObject(&form)
    , form_(form)
    , moduleDirectory_(options.moduleDirectory)
    , settings_(options.settings)
{
    stationEntry = form.addMenuEntry(Form1::Menu::Settings, QStringLiteral("S&tation…"));
    connect(stationEntry, &QAction::triggered, this, &StationMenu::showDialog);
}

// The dialog is a child of the main window and goes with it; the library stays loaded until the process ends.
StationMenu::~StationMenu() = default;

QDialog* StationMenu::showDialog()
{
    if (!dialog_) {
        // Finding the module lists the program's directory, and the settings
        // are read from their file: both wait for the dialog, not for start-up.
        if (library_.fileName().isEmpty())
            library_.setFileName(
                QDir(moduleDirectory_.isEmpty() ? InstalledModuleDirectory() : moduleDirectory_).filePath(ModuleName));
        if (!settings_) {
            ownSettings_ = std::make_unique<QSettings>(QStringLiteral("orvanedec"), QStringLiteral("orvanedec"));
            settings_ = ownSettings_.get();
        }
        auto create = reinterpret_cast<CreateStationDialog>(library_.resolve(CreateStationDialogSymbol));
        if (!create) {
            form_.showStatus(
                QStringLiteral("The station settings could not be loaded: %1").arg(library_.errorString()));
            return nullptr;
        }
        dialog_ = create(&form_, settings_);
        // Each opening shows what is kept, not what was typed and cancelled.
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
    }
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
    return dialog_;
}

StationMenu* AttachStation(Form1& form, const StationOptions& options)
{
    return new StationMenu(form, options);
}

} // namespace orvanedec

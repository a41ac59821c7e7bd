// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/OutputFolderMenu.h"

#include "report/OutputDirectory.h"
#include "ui/main/Form1.h"
#include "ui/toolkit/Toolkit.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

namespace orvanedec {

namespace {

const QString ChooseDirectoryCaption = QStringLiteral("Output directory");
const QString FolderNotOpenedStatus = QStringLiteral("No file manager could be started: the files are in %1");
const QString FolderNotOpenedMessage
    = QStringLiteral("No file manager could be started to show the output folder.\n\nThe files are in %1");
const QString DirectoryChosenMessage = QStringLiteral("Files now go to %1");

} // namespace

void AttachOutputFolderMenu(Form1& form)
{
    QAction* open = form.addMenuEntry(Form1::Menu::File, OpenOutputFolderEntry);
    QObject::connect(open, &QAction::triggered, &form, [&form] {
        const QString directory = QDir::toNativeSeparators(form.outputDirectory());
        if (form.toolkit().openUrl(QUrl::fromLocalFile(form.outputDirectory())))
            return;
        // The status field is too short for most paths: the box holds it whole.
        form.showStatus(FolderNotOpenedStatus.arg(directory));
        form.toolkit().messageBox(&form, FolderNotOpenedMessage.arg(directory));
    });

    QAction* choose = form.addMenuEntry(Form1::Menu::Settings, OutputDirectoryEntry);
    QObject::connect(choose, &QAction::triggered, &form, [&form] {
        const QString chosen = QFileDialog::getExistingDirectory(&form, ChooseDirectoryCaption, form.outputDirectory());
        if (chosen.isEmpty())
            return; // cancelled
        form.setOutputDirectory(chosen);
        RememberOutputDirectory(chosen);
        form.showStatus(DirectoryChosenMessage.arg(QDir::toNativeSeparators(chosen)));
    });
}

} // namespace orvanedec

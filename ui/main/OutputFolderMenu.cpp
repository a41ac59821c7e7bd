// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/OutputFolderMenu.h"

#include "report/OutputDirectory.h"
#include "ui/main/Form1.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

namespace orvanedec {

namespace {

// Connects two menu entries of the form to handlers that run when they are chosen: one opens the
// output directory, the other asks for a new one and applies it. Both read the directory from the
// form at each click, not once when attached.
const QString ChooseDirectoryCaption = QStringLiteral("Output directory");
const QString FolderNotOpenedMessage = QStringLiteral("Could not open the output folder %1");
const QString DirectoryChosenMessage = QStringLiteral("Files now go to %1");

} // namespace

void AttachOutputFolderMenu(Form1& form)
{
    QAction* open = form.addMenuEntry(Form1::Menu::File, OpenOutputFolderEntry);
    // The form is the context object, so Qt drops the connection when it is destroyed and the
    // captured reference goes with it.
    QObject::connect(open, &QAction::triggered, &form, [&form] {
        const QString directory = form.outputDirectory();
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(directory)))
            form.showStatus(FolderNotOpenedMessage.arg(QDir::toNativeSeparators(directory)));
    });

    QAction* choose = form.addMenuEntry(Form1::Menu::Settings, OutputDirectoryEntry);
    QObject::connect(choose, &QAction::triggered, &form, [&form] {
        const QString chosen = QFileDialog::getExistingDirectory(&form, ChooseDirectoryCaption, form.outputDirectory());
        if (chosen.isEmpty())
            return; // cancelled
        form.setOutputDirectory(chosen);
        RememberOutputDirectory(chosen);
        // Only the shown text gets the platform's separators; the directory set above keeps Qt's
        // forward slashes.
        form.showStatus(DirectoryChosenMessage.arg(QDir::toNativeSeparators(chosen)));
    });
}

} // namespace orvanedec

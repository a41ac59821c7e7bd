// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit/Toolkit.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace orvanedec {

// Passes each desktop request on to Qt through virtual methods, so a derived class can stand in
// for any of them; standard() gives the shared instance.
void Toolkit::messageBox(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, MessageCaption, text, QMessageBox::Ok, parent);
    box.exec();
}

void Toolkit::beep()
{
    QApplication::beep();
}

void Toolkit::endProgram()
{
    // exit() tells the event loop to return with code 0, so the statements after this call still
    // run.
    QCoreApplication::exit(0);
}

bool Toolkit::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

bool Toolkit::startProgram(const QString& program, const QStringList& arguments, bool maximized)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([maximized](QProcess::CreateProcessArguments* args) {
        // Without this flag Windows ignores wShowWindow.
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    });
#else
    // X11 and Wayland leave the first window state to the program itself.
    Q_UNUSED(maximized);
#endif
    // The started program outlives the local QProcess; true means that it started, not that it
    // succeeded.
    return process.startDetached();
}

bool Toolkit::programExists(const QString& path)
{
    const QFileInfo info(path);
    // A directory can carry the executable permission too, so isFile() is needed to rule it out.
    return info.isFile() && info.isExecutable();
}

Toolkit& Toolkit::standard()
{
    static Toolkit toolkit;
    return toolkit;
}

} // namespace orvanedec

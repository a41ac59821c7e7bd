// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit/ModuleDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <algorithm>

namespace orvanedec {

// Picks one of two directories by looking at file names alone; no library is loaded here.
QString ProgramModuleDirectory(const QString& moduleName)
{
    const QDir programDirectory(QCoreApplication::applicationDirPath());
    const QStringList beside
        = programDirectory.entryList({ QLatin1Char('*') + moduleName + QLatin1Char('*') }, QDir::Files);
    // The pattern also lets through files that merely hold the name, such as a .txt, so the suffix
    // decides.
    if (std::any_of(beside.begin(), beside.end(), [](const QString& name) { return QLibrary::isLibrary(name); }))
        return programDirectory.path();
    // filePath joins a relative directory to the program's and returns an absolute one unchanged.
    return QDir::cleanPath(programDirectory.filePath(QStringLiteral(ORVANEDEC_INSTALLED_MODULE_DIR)));
}

} // namespace orvanedec

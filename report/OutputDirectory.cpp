// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/OutputDirectory.h"

#include "report/OutputFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace orvanedec {

namespace {

const QString OutputDirectoryKey = QStringLiteral("output/directory");

const QString SettingsOwner = QStringLiteral("orvanedec");

} // namespace

bool IsWritableDirectory(const QString& directory)
{
    if (!QFileInfo(directory).isDir())
        return false;
#ifdef Q_OS_WIN
    return QFileInfo(directory).isWritable();
#else
    // access() also knows read-only mounts, which the permission bits do not show.
    return ::access(QFile::encodeName(directory).constData(), W_OK | X_OK) == 0;
#endif
}

QString UserOutputDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/orvanedec");
}

QString ChooseOutputDirectory(const QString& chosen, const QString& programDirectory, const QString& userDirectory)
{
    if (!chosen.isEmpty())
        return chosen;
    if (IsWritableDirectory(programDirectory))
        return programDirectory;
    return userDirectory;
}

QString ResolveOutputDirectory()
{
    const QString user = UserOutputDirectory();
    const QSettings settings(SettingsOwner, SettingsOwner);
    const QString directory
        = ChooseOutputDirectory(settings.value(OutputDirectoryKey).toString(), AppDirectory(), user);
    if (directory == user)
        QDir().mkpath(user); // a failure shows when the first file cannot be written
    return directory;
}

void RememberOutputDirectory(const QString& directory)
{
    QSettings settings(SettingsOwner, SettingsOwner);
    if (directory.isEmpty())
        settings.remove(OutputDirectoryKey);
    else
        settings.setValue(OutputDirectoryKey, directory);
}

} // namespace orvanedec

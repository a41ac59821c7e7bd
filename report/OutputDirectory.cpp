// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/OutputDirectory.h"

#include "report/OutputFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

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
    // The permission bits Qt reads there leave out the file system's access
    // lists: only writing a file shows whether the directory takes one.
    QTemporaryFile probe(QDir(directory).filePath(QStringLiteral("orvanedec-probe-XXXXXX")));
    return probe.open(); // removed as it goes
#else
    // access() also knows read-only mounts, which the permission bits do not show.
    return ::access(QFile::encodeName(directory).constData(), W_OK | X_OK) == 0;
#endif
}

QString UserOutputDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/orvanedec");
}

bool IsSystemProgramDirectory(const QString& directory)
{
#ifdef Q_OS_WIN
    Q_UNUSED(directory);
    return false;
#else
    // Where installed programs live: root can write there, but the files are
    // the user's, not the system's.
    static const QStringList system = { QStringLiteral("/bin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
        QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/local/sbin"),
        QStringLiteral("/usr/games"), QStringLiteral("/usr/local/games") };
    const QString canonical = QFileInfo(directory).canonicalFilePath();
    const QString clean = QDir::cleanPath(directory);
    return system.contains(clean) || (!canonical.isEmpty() && system.contains(canonical));
#endif
}

QString ChooseOutputDirectory(const QString& chosen, const QString& programDirectory, const QString& userDirectory)
{
    if (!chosen.isEmpty())
        return chosen;
    if (!IsSystemProgramDirectory(programDirectory) && IsWritableDirectory(programDirectory))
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

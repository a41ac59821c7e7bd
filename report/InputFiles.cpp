// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/InputFiles.h"

#include <cerrno>
#include <system_error>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvanedec {

namespace {

// Opens and reads files with a bound on both waiting and size. Outside Windows, OpenRegularFile
// opens the path without blocking, checks what the descriptor refers to and only then hands it to
// the QFile. ReadAtMost gathers a device's bytes in chunks until the end or the limit. Both signal
// failure by their return value and fill error only when it is not null.
QString ErrnoText(int code)
{
    return QString::fromStdString(std::generic_category().message(code));
}

#ifndef Q_OS_WIN
QString KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder, not a file");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a FIFO, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a regular file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a regular file");
    return QStringLiteral("it is not a regular file");
}
#endif

} // namespace

QString LargerThanText(qint64 limit)
{
    // Whole megabytes, rounded down: 67108864 gives 64, and a limit under 1 MB gives 0.
    return QStringLiteral("larger than %1 MB").arg(limit / (1024 * 1024));
}

std::optional<QByteArray> ReadAtMost(QIODevice& device, qint64 limit, QString* error)
{
    QByteArray bytes;
    constexpr qint64 Chunk = 64 * 1024;
    for (;;) {
        // One byte beyond the limit tells a file of exactly the limit from a larger one.
        const qint64 room = limit + 1 - bytes.size();
        // With a limit of 100, room is 1 once 100 bytes are in; one more byte makes it 0 and the
        // read is refused, while an empty read returns the 100.
        if (room <= 0) {
            if (error)
                *error = LargerThanText(limit);
            return std::nullopt;
        }
        const QByteArray chunk = device.read(std::min(room, Chunk));
        // Empty means the end or an error, and only a QFileDevice is asked which; for other
        // devices it counts as the end.
        if (chunk.isEmpty()) {
            // A read that failed half-way gives nothing rather than a part.
            if (auto* file = qobject_cast<QFileDevice*>(&device); file && file->error() != QFileDevice::NoError) {
                if (error)
                    *error = file->errorString();
                return std::nullopt;
            }
            return bytes;
        }
        bytes += chunk;
    }
}

bool OpenRegularFile(QFile& file, const QString& path, QString* error)
{
#ifdef Q_OS_WIN
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
#else
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = ErrnoText(errno);
        return false;
    }
    struct stat about { };
    // Asks the descriptor, not the path, so the answer holds for the file actually opened even if
    // the name has since changed hands.
    if (::fstat(fd, &about) != 0) {
        if (error)
            *error = ErrnoText(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(about.st_mode)) {
        if (error)
            *error = KindOf(about.st_mode);
        ::close(fd);
        return false;
    }
    // Reads of a regular file never wait anyway; blocking mode is what QFile expects.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // AutoCloseHandle passes the descriptor to file only on success; until then each failure path
    // closes it here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (error)
            *error = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
#endif
}

} // namespace orvanedec

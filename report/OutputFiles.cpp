// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/OutputFiles.h"

#include "report/InputFiles.h"
#include "report/Reports.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#endif

namespace orvanedec {

QString StampedFileName(const QString& suffix, const QDateTime& moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    return QStringLiteral("orvanecw%1%2%3_%4%5%6")
               .arg(date.year())
               .arg(date.month())
               .arg(date.day())
               .arg(time.hour())
               .arg(time.minute())
               .arg(time.second())
        + suffix;
}

QString NumberedFileName(const QString& suffix, const QDateTime& moment, int n)
{
    const QString stamped = StampedFileName(suffix, moment);
    if (n <= 1)
        return stamped;
    return stamped.chopped(suffix.size()) + u'-' + QString::number(n) + suffix;
}

QString FreeFileName(const QString& directory, const QString& suffix, const QDateTime& moment)
{
    const QDir dir(directory);
    for (int n = 1;; ++n) {
        const QString candidate = NumberedFileName(suffix, moment, n);
        // A dangling link does not "exist" for QFileInfo, but its name is taken.
        if (!QFileInfo(dir.filePath(candidate)).isSymLink() && !QFileInfo::exists(dir.filePath(candidate)))
            return candidate;
    }
}

QString AppDirectory()
{
    return QCoreApplication::applicationDirPath();
}

namespace {

enum class Placed { Done, NameTaken, Failed };

// A file's bytes: the text and its closing CR LF in the system code page, in
// pieces, so the text of a paste of megabytes is not copied to append two
// characters.
class FileBytes {
public:
    explicit FileBytes(const QString& text)
    {
        // On a UTF-8 system toUtf8 gives the encoder's bytes several times
        // faster. They differ only at a lone surrogate, '?' against U+FFFD:
        // where no '?' came out, there was none.
        static const bool systemIsUtf8 = [] {
            const QString probe = QStringLiteral("HI \u00e9\u20ac\U0001F4E1");
            return QStringEncoder(QStringConverter::System)(probe) == probe.toUtf8();
        }();
        if (systemIsUtf8) {
            text_ = text.toUtf8();
            if (!text_.contains('?')) {
                lineBreak_ = "\r\n";
                return;
            }
        }
        text_ = QStringEncoder(QStringConverter::System)(text + ReportLineBreak);
    }

    std::array<QByteArrayView, 2> pieces() const { return { text_, lineBreak_ }; }

private:
    QByteArray text_;
    QByteArrayView lineBreak_;
};

#ifdef Q_OS_WIN

// The text in a new file beside its final name; an empty path with error set on failure.
QString WriteTemporary(const QString& directory, const FileBytes& bytes, QString* error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = QDir(directory).filePath(
            QStringLiteral(".orvanecw-%1.tmp").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(path))
                continue;
            *error = file.errorString();
            return {};
        }
        bool written = true;
        for (const QByteArrayView piece : bytes.pieces())
            written = written && file.write(piece.data(), piece.size()) == piece.size();
        written = written && file.flush();
        if (written)
            file.close();
        if (!written || file.error() != QFileDevice::NoError) {
            *error = file.errorString();
            file.remove();
            return {};
        }
        return path;
    }
    *error = QStringLiteral("No unused temporary name");
    return {};
}

Placed PlaceFile(const QString& temporary, const QString& target, bool replace, QString* error)
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails on any existing name, a link included.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(temporary).utf16()),
            reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(target).utf16()), flags))
        return Placed::Done;
    const DWORD code = GetLastError();
    if (!replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS))
        return Placed::NameTaken;
    *error = qt_error_string(static_cast<int>(code));
    return Placed::Failed;
}

void RemoveTemporary(const QString& temporary)
{
    QFile::remove(temporary);
}

#else

QString ErrnoText(int code)
{
    return QString::fromStdString(std::generic_category().message(code));
}

// Checks every step itself: a short write, a failed sync or close all count.
bool WriteAll(int fd, const FileBytes& bytes, QString* error)
{
    for (const QByteArrayView piece : bytes.pieces()) {
        const char* data = piece.data();
        qsizetype left = piece.size();
        while (left > 0) {
            const ssize_t written = ::write(fd, data, static_cast<std::size_t>(left));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                *error = ErrnoText(errno);
                return false;
            }
            data += written;
            left -= written;
        }
    }
    // Some file systems only find out at the sync that the blocks are not there.
#ifdef Q_OS_LINUX
    const int synced = ::fdatasync(fd);
#else
    const int synced = ::fsync(fd);
#endif
    if (synced != 0 && errno != EINVAL) {
        *error = ErrnoText(errno);
        return false;
    }
    return true;
}

QString WriteTemporary(const QString& directory, const FileBytes& bytes, QString* error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = QDir(directory).filePath(
            QStringLiteral(".orvanecw-%1.tmp").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            *error = ErrnoText(errno);
            return {};
        }
        bool ok = WriteAll(fd, bytes, error);
        if (::close(fd) != 0 && ok) {
            *error = ErrnoText(errno);
            ok = false;
        }
        if (!ok) {
            ::unlink(native.constData());
            return {};
        }
        return path;
    }
    *error = ErrnoText(EEXIST);
    return {};
}

Placed PlaceFile(const QString& temporary, const QString& target, bool replace, QString* error)
{
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(target);
    if (replace) {
        // Only a file (or a link, never followed) is replaced: a device or
        // FIFO of that name is no earlier output of ours.
        struct stat about { };
        if (::lstat(to.constData(), &about) == 0 && !S_ISREG(about.st_mode) && !S_ISLNK(about.st_mode)) {
            *error = QStringLiteral("%1 is not a regular file").arg(QFileInfo(target).fileName());
            return Placed::Failed;
        }
        // rename replaces a link at the target rather than following it.
        if (::rename(from.constData(), to.constData()) == 0)
            return Placed::Done;
        *error = ErrnoText(errno);
        return Placed::Failed;
    }
    // link never replaces an existing name, and never follows a link there.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return Placed::Done;
    }
    if (errno == EEXIST)
        return Placed::NameTaken;
    if (errno != EPERM && errno != EOPNOTSUPP) {
        *error = ErrnoText(errno);
        return Placed::Failed;
    }
#ifdef RENAME_NOREPLACE
    // File systems without hard links (FAT, some network ones) may still rename exclusively.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return Placed::Done;
    if (errno == EEXIST)
        return Placed::NameTaken;
#endif
    *error = ErrnoText(errno);
    return Placed::Failed;
}

void RemoveTemporary(const QString& temporary)
{
    ::unlink(QFile::encodeName(temporary).constData());
}

#endif

} // namespace

WriteResult WriteTextFile(const QString& directory, const QString& fileName, const QString& text)
{
    WriteResult result;
    result.fileName = fileName;
    const QString temporary = WriteTemporary(directory, FileBytes(text), &result.error);
    if (temporary.isEmpty())
        return result;
    if (PlaceFile(temporary, QDir(directory).filePath(fileName), true, &result.error) != Placed::Done) {
        RemoveTemporary(temporary);
        return result;
    }
    result.ok = true;
    return result;
}

WriteResult WriteStampedFile(
    const QString& directory, const QString& suffix, const QString& text, const QDateTime& moment)
{
    WriteResult result;
    result.fileName = StampedFileName(suffix, moment);
    const QString temporary = WriteTemporary(directory, FileBytes(text), &result.error);
    if (temporary.isEmpty())
        return result;
    const QDir dir(directory);
    for (int n = 1;; ++n) {
        result.fileName = NumberedFileName(suffix, moment, n);
        switch (PlaceFile(temporary, dir.filePath(result.fileName), false, &result.error)) {
        case Placed::Done:
            result.ok = true;
            return result;
        case Placed::NameTaken:
            continue;
        case Placed::Failed:
            RemoveTemporary(temporary);
            return result;
        }
    }
}

QStringList SplitLogLines(const QString& fileText)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = fileText.size();
    while (start < size) {
        qsizetype end = fileText.indexOf(u'\r', start);
        if (end < 0)
            end = size;
        lines << fileText.mid(start, end - start);
        start = end + 1;
        if (start < size && fileText[start] == u'\n')
            ++start;
    }
    return lines;
}

namespace {

// A log's bytes are decoded in one go: a decoder fed in pieces treats a
// malformed character cut between two of them otherwise.
QString DecodedLogText(QByteArrayView bytes)
{
    return QStringDecoder(QStringConverter::System)(bytes);
}

bool ReportFileError(const QFile& file, QString* error)
{
    if (file.error() == QFileDevice::NoError)
        return false;
    if (error)
        *error = file.errorString();
    return true;
}

} // namespace

std::optional<QStringList> ReadLogLines(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ReportFileError(file, error);
        return std::nullopt;
    }
    // A device reports no size and may never end: the read itself is bounded.
    const std::optional<QByteArray> bytes = ReadAtMost(file, LargestLogBytes, error);
    if (!bytes)
        return std::nullopt;
    return SplitLogLines(DecodedLogText(*bytes));
}

QStringList FirstLogLines(const QString& fileText, int maxLines)
{
    if (maxLines <= 0)
        return {};
    // Cut right after the maxLines-th CR, the text splits into exactly the lines before it.
    qsizetype end = -1;
    for (int seen = 0; seen < maxLines; ++seen) {
        end = fileText.indexOf(u'\r', end + 1);
        if (end < 0)
            return SplitLogLines(fileText);
    }
    return SplitLogLines(fileText.first(end + 1));
}

std::optional<QStringList> ReadFirstLogLines(const QString& path, int maxLines, QString* error, qint64 chunkSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ReportFileError(file, error);
        return std::nullopt;
    }
    if (maxLines <= 0)
        return QStringList();
    // Line ends are found in the bytes: a CR byte is a CR in every code page
    // the system may use, and never part of another character.
    QByteArray bytes;
    int seen = 0;
    qsizetype end = -1;
    while (end < 0) {
        const QByteArray chunk = file.read(chunkSize);
        if (ReportFileError(file, error))
            return std::nullopt;
        if (chunk.isEmpty())
            break;
        const qsizetype scanned = bytes.size();
        bytes += chunk;
        for (qsizetype at = bytes.indexOf('\r', scanned); at >= 0 && end < 0; at = bytes.indexOf('\r', at + 1))
            if (++seen == maxLines)
                end = at + 1;
    }
    return SplitLogLines(DecodedLogText(end < 0 ? QByteArrayView(bytes) : QByteArrayView(bytes).first(end)));
}

std::vector<std::string> ToUtf8Lines(const QStringList& lines)
{
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(lines.size()));
    for (const QString& line : lines)
        out.push_back(line.toStdString());
    return out;
}

} // namespace orvanedec

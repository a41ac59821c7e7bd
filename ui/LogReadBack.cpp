#include "ui/LogReadBack.h"

#include "report/OutputFiles.h"

#include <QFile>
#include <QStringDecoder>

namespace orvanedec {

namespace {

// Where the text after the maxLines-th line end starts, or -1 when the text has fewer line ends.
qsizetype endOfLines(const QString& text, qsizetype from, int& linesSeen, int maxLines)
{
    for (qsizetype at = text.indexOf(u'\r', from); at >= 0; at = text.indexOf(u'\r', at + 1))
        if (++linesSeen == maxLines)
            return at + 1;
    return -1;
}

} // namespace

QStringList FirstLogLines(const QString& fileText, int maxLines)
{
    int seen = 0;
    const qsizetype end = maxLines > 0 ? endOfLines(fileText, 0, seen, maxLines) : 0;
    // Cut right after a CR, the text splits into exactly the lines before it.
    return SplitLogLines(end < 0 ? fileText : fileText.first(end));
}

std::optional<QStringList> ReadFirstLogLines(const QString& path, int maxLines, QString* error, qint64 chunkSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    // Line ends are found in the bytes: a CR byte is a CR in every code page
    // the system may use, and never part of another character. The bytes up
    // to it are then decoded in one go, as the whole log would be; a decoder
    // fed in chunks treats a malformed character cut by a chunk's end otherwise.
    QByteArray bytes;
    int seen = 0;
    qsizetype end = -1;
    while (maxLines > 0 && end < 0) {
        const QByteArray chunk = file.read(chunkSize);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                if (error)
                    *error = file.errorString();
                return std::nullopt;
            }
            break;
        }
        const qsizetype scanned = bytes.size();
        bytes += chunk;
        for (qsizetype at = bytes.indexOf('\r', scanned); at >= 0 && end < 0; at = bytes.indexOf('\r', at + 1))
            if (++seen == maxLines)
                end = at + 1;
    }
    if (maxLines <= 0)
        return QStringList();
    QStringDecoder decode(QStringConverter::System);
    return SplitLogLines(decode(end < 0 ? QByteArrayView(bytes) : QByteArrayView(bytes).first(end)));
}

} // namespace orvanedec

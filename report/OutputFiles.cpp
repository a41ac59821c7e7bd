#include "report/OutputFiles.h"

#include "report/Reports.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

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

QString FreeFileName(const QString& directory, const QString& suffix, const QDateTime& moment)
{
    const QDir dir(directory);
    const QString stamped = StampedFileName(suffix, moment);
    if (!QFileInfo::exists(dir.filePath(stamped)))
        return stamped;
    const QString stem = stamped.chopped(suffix.size());
    for (int n = 2;; ++n) {
        const QString candidate = stem + u'-' + QString::number(n) + suffix;
        if (!QFileInfo::exists(dir.filePath(candidate)))
            return candidate;
    }
}

QString AppDirectory()
{
    return QCoreApplication::applicationDirPath();
}

WriteResult WriteTextFile(const QString& directory, const QString& fileName, const QString& text)
{
    WriteResult result;
    result.fileName = fileName;
    QStringEncoder encode(QStringConverter::System);
    const QByteArray bytes = encode(text + ReportLineBreak);

    QSaveFile file(QDir(directory).filePath(fileName));
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return result;
    }
    if (file.write(bytes) != bytes.size()) {
        result.error = file.errorString();
        file.cancelWriting();
        return result;
    }
    if (!file.commit()) {
        result.error = file.errorString();
        return result;
    }
    result.ok = true;
    return result;
}

WriteResult WriteStampedFile(
    const QString& directory, const QString& suffix, const QString& text, const QDateTime& moment)
{
    return WriteTextFile(directory, FreeFileName(directory, suffix, moment), text);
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

std::optional<QStringList> ReadLogLines(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    QStringDecoder decode(QStringConverter::System);
    const QString text = decode(file.readAll());
    return SplitLogLines(text);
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

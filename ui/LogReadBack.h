// The first lines of a paste log, as far as the decoder can reach, without
// reading or splitting the rest of a log of megabytes.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orvanedec {

// The first maxLines lines of fileText, split as SplitLogLines splits them.
QStringList FirstLogLines(const QString& fileText, int maxLines);

// The first maxLines lines of the log at path, the same as the first
// maxLines of ReadLogLines; read chunkSize bytes at a time.
std::optional<QStringList> ReadFirstLogLines(
    const QString& path, int maxLines, QString* error = nullptr, qint64 chunkSize = 64 * 1024);

} // namespace orvanedec

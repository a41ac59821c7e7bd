// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a paste log: its first lines, read only as far as they
// go, must be those of the whole file, for any number of lines and any size
// of the pieces it is read in.
#include "FuzzCheck.h"
#include "report/OutputFiles.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <optional>

using orvanedec::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace orvanedec;
    if (size < 2)
        return 0;
    // The first two bytes choose how many lines and how large the pieces are.
    const int maxLines = data[0] % 64;
    const qint64 chunkSize = 1 + data[1] % 32;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));

    static const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
    file.close();

    const std::optional<QStringList> whole = ReadLogLines(path);
    check(whole.has_value());
    const QStringList want = whole->mid(0, maxLines);
    for (const qint64 chunk : { chunkSize, qint64 { 64 * 1024 } }) {
        const std::optional<QStringList> first = ReadFirstLogLines(path, maxLines, nullptr, chunk);
        check(first.has_value() && *first == want);
    }
    // The same lines from a text of them, each with its CR LF, as the box's
    // text is split when its log cannot be read back.
    if (!whole->isEmpty())
        check(FirstLogLines(whole->join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), maxLines) == want);
    return 0;
}

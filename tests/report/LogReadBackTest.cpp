// SPDX-License-Identifier: GPL-3.0-or-later
// The first lines of a paste log must be exactly those ReadLogLines gives,
// wherever a chunk of the read happens to end.
#include "report/OutputFiles.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orvanedec::test {
namespace {

// Checks the two ways of getting only the first lines of a log against the two that give them all.
// Each byte sequence is written to one temporary file, read whole through ReadLogLines, then read
// again through ReadFirstLogLines for several line limits and chunk sizes. FirstLogLines is held
// to SplitLogLines in the same way on text in memory. A missing file must give no list and a
// reason.
TEST(LogReadBack, FirstLinesAreThoseOfTheWholeLog)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray manyLines;
    // Sixty lines exceed the largest limit tried below, so this is the one case in which a limit
    // of 52 really cuts something off.
    for (int i = 0; i < 60; ++i)
        manyLines += "HI HI line " + QByteArray::number(i) + "\r\n";
    const Case cases[] = {
        { "empty", "" },
        { "CR LF lines", "one\r\ntwo\r\nthree\r\n" },
        { "lone LF stays in its line, lone CR ends one", "a\nb\rc\r\nd" },
        { "empty lines", "\r\n\r\n\r\nx\r\n" },
        { "no break at the end", "one\r\ntwo" },
        { "multi-byte characters", "\xe3\x80\x80HI\xef\xbc\xa8\r\n\xf0\x9f\x93\xa1\r\n\xe2\x80\x8b\r\n" },
        { "malformed bytes", "A\xe3\x80\r\n\xff\xfe\r\n" },
        { "byte-order mark", "\xef\xbb\xbfHI HI\r\nB\r\n" },
        { "sixty lines", manyLines },
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        file.close();
        const QStringList whole = *ReadLogLines(path);
        for (int maxLines : { 0, 1, 2, 3, 52 }) {
            // Small chunks end inside CR LF pairs and inside UTF-8 characters, while 65536 takes
            // each of these files in one go.
            for (qint64 chunk : { 1, 2, 3, 5, 65536 }) {
                SCOPED_TRACE(testing::Message() << maxLines << " lines, chunks of " << chunk);
                const std::optional<QStringList> first = ReadFirstLogLines(path, maxLines, nullptr, chunk);
                ASSERT_TRUE(first.has_value());
                EXPECT_EQ(*first, whole.mid(0, maxLines));
            }
        }
    }
}

TEST(LogReadBack, FirstLinesOfATextAreThoseItSplitsInto)
{
    // The null string is the edge case here: it has no lines, whatever the limit.
    for (const QString& text :
        { QString(), QStringLiteral("a\r\nb\rc\nd\r\n"), QStringLiteral("a\r\n\r\n"), QStringLiteral("x") }) {
        SCOPED_TRACE(text.toStdString());
        for (int maxLines : { 0, 1, 2, 3, 10 })
            EXPECT_EQ(FirstLogLines(text, maxLines), SplitLogLines(text).mid(0, maxLines)) << maxLines;
    }
}

TEST(LogReadBack, AMissingLogSaysWhy)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(ReadFirstLogLines(dir.filePath("none.txt"), 52, &error).has_value());
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace orvanedec::test

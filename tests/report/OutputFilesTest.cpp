// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/OutputFiles.h"

#include "report/Reports.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>
#include <iostream>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

namespace orvanedec {
namespace {

// Checks how output files are named, written and read back, using real files in a temporary
// directory. Names are built from a fixed moment, so that clashes can be produced at will, and
// each write is judged by its result, by the bytes on disk and by the directory's whole listing.
// OutputFilesTest supplies that directory and its helpers, and FullDiskTest builds on it to make
// writes run out of room. Further tests race two writers for the same names and put symbolic links
// in the way.
QDateTime at(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// A fresh directory for every test, and a look at exactly what landed in it.
class OutputFilesTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a directory.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Hidden entries are listed too, so that a leftover temporary file with a dot name would show
    // up. Sorting by name lets tests compare the result with a fixed list.
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A file that cannot be opened fails the test but does not stop it; the bytes are then empty.
    QByteArray bytesOf(const QString& name) const
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    }

    void put(const QString& name, const QByteArray& bytes) const
    {
        // The file is closed, and its buffer written out, when this object goes out of scope, so
        // the bytes are on disk once put returns.
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Each test has a fixture object of its own, so it starts with an empty directory, which is
    // removed along with the object.
    QTemporaryDir dir;
};

TEST(StampedFileNameTest, PartsHaveNoLeadingZeros)
{
    struct Case {
        QDateTime moment;
        QString suffix;
        QString want;
    };
    // 9:05:03 on 3 August 2009 becomes 200983_953. Without padding, different moments can share a
    // name: the last two rows, 1 November and 11 January, both give 2009111.
    const Case cases[] = {
        { at(2009, 8, 3, 9, 5, 3), LogSuffix, "orvanecw200983_953_log.txt" },
        { at(2009, 12, 31, 23, 59, 59), ReportSuffix, "orvanecw20091231_235959_all.txt" },
        { at(2010, 1, 1, 0, 0, 0), LogSuffix, "orvanecw201011_000_log.txt" },
        { at(2009, 8, 3, 9, 5, 3), ListingSuffix, "orvanecw200983_953_lst.txt" },
        { at(2009, 11, 1, 12, 30, 5), ReportSuffix, "orvanecw2009111_12305_all.txt" },
        { at(2009, 1, 11, 12, 30, 5), ReportSuffix, "orvanecw2009111_12305_all.txt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(StampedFileName(c.suffix, c.moment), c.want);
    }
}

TEST(StampedFileNameTest, SavedAsPrefixEndsInTwoSpaces)
{
    EXPECT_EQ(SavedAsPrefix + StampedFileName(ListingSuffix, at(2009, 8, 3, 9, 5, 3)),
        "Saved as  orvanecw200983_953_lst.txt");
}

TEST_F(OutputFilesTest, FreeNameIsTheStampedNameWhileNothingIsThere)
{
    // Same moment, but a different suffix: a listing does not make the log's name taken.
    put("orvanecw200983_953_lst.txt", "other kind");
    EXPECT_EQ(FreeFileName(dir.path(), LogSuffix, at(2009, 8, 3, 9, 5, 3)), "orvanecw200983_953_log.txt");
}

TEST_F(OutputFilesTest, RepeatedNamesDoNotOverwrite)
{
    // In 2009 1 November and 11 January give the same date part.
    const WriteResult january = WriteStampedFile(dir.path(), ReportSuffix, "January", at(2009, 1, 11, 12, 30, 5));
    const WriteResult november = WriteStampedFile(dir.path(), ReportSuffix, "November", at(2009, 11, 1, 12, 30, 5));
    const WriteResult again = WriteStampedFile(dir.path(), ReportSuffix, "Again", at(2009, 11, 1, 12, 30, 5));
    ASSERT_TRUE(january.ok && november.ok && again.ok);
    // The first file keeps the plain name. Later ones get a number between the time and the
    // suffix, counting from 2.
    EXPECT_EQ(january.fileName, "orvanecw2009111_12305_all.txt");
    EXPECT_EQ(november.fileName, "orvanecw2009111_12305-2_all.txt");
    EXPECT_EQ(again.fileName, "orvanecw2009111_12305-3_all.txt");
    EXPECT_EQ(bytesOf(january.fileName), "January\r\n");
    EXPECT_EQ(bytesOf(november.fileName), "November\r\n");
    EXPECT_EQ(bytesOf(again.fileName), "Again\r\n");
    // Three files in all means that no write replaced another and none left anything extra behind.
    EXPECT_EQ(entries().size(), 3);
}

TEST_F(OutputFilesTest, FreeNameSkipsTakenNumbers)
{
    // Empty files count as taken, since it is the name that matters and not the content. With the
    // plain name, -2 and -3 in use, the next one is -4.
    put("orvanecw200983_953_log.txt", "");
    put("orvanecw200983_953-2_log.txt", "");
    put("orvanecw200983_953-3_log.txt", "");
    EXPECT_EQ(FreeFileName(dir.path(), LogSuffix, at(2009, 8, 3, 9, 5, 3)), "orvanecw200983_953-4_log.txt");
}

TEST_F(OutputFilesTest, WritesTheTextAndOneLineBreak)
{
    struct Case {
        const char* name;
        QString text;
        QByteArray want;
    };
    // One CR LF is added whatever the text ends in, so "A\r\n" ends up with two. Line breaks
    // inside the text are not converted: a lone LF stays a lone LF.
    const Case cases[] = {
        { "two lines", "HI HI 00\r\nHI HI 01", "HI HI 00\r\nHI HI 01\r\n" },
        { "text ending in a line break", "A\r\n", "A\r\n\r\n" },
        { "empty text", "", "\r\n" },
        { "lone line feed", "A\nB", "A\nB\r\n" },
        { "full-width characters", QString::fromUtf8("ＨＩ\u3000ＨＩ"),
            "\xef\xbc\xa8\xef\xbc\xa9\xe3\x80\x80\xef\xbc\xa8\xef\xbc\xa9\r\n" },
        { "character beyond the first plane", QString::fromUtf8("\xf0\x9f\x93\xa1"), "\xf0\x9f\x93\xa1\r\n" },
        // A lone surrogate becomes U+FFFD, never a question mark.
        { "lone high surrogate at the end", QString(u'A') + QChar(0xD83D), "A\xef\xbf\xbd\r\n" },
        { "lone low surrogate", QString(QChar(0xDCE1)) + u'?', "\xef\xbf\xbd?\r\n" },
        { "question marks only", "??", "??\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WriteResult result = WriteTextFile(dir.path(), "out.txt", c.text);
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(result.fileName, "out.txt");
        EXPECT_TRUE(result.error.isEmpty());
        // All cases write to the same name, so this also shows that nothing of a longer earlier
        // text remains after a shorter one.
        EXPECT_EQ(bytesOf("out.txt"), c.want);
    }
    // Each write replaced the last: nothing is left beside the file.
    EXPECT_EQ(entries(), QStringList { "out.txt" });
}

TEST_F(OutputFilesTest, TwelveLineListingHoldsOneLineBreakAfterItsLastLine)
{
    QStringList readings;
    for (int c = 0; c < FrameTable::ChannelCount; ++c)
        readings << ReadingOf(c, "98", ".");
    // The listing is a heading and eleven channel lines, joined by eleven breaks. The writer adds
    // the twelfth, after the last line.
    const QString listing = BuildFrameListing("3", "7", readings, QDate(2009, 8, 3));
    ASSERT_TRUE(WriteTextFile(dir.path(), "list.txt", listing).ok);

    const QByteArray bytes = bytesOf("list.txt");
    EXPECT_EQ(bytes, listing.toUtf8() + "\r\n");
    EXPECT_EQ(bytes.count("\r\n"), 12);
    EXPECT_FALSE(bytes.endsWith("\r\n\r\n"));
    // The break at the end of the file starts no new line, so reading gives back twelve lines and
    // not thirteen.
    const auto lines = ReadLogLines(dir.filePath("list.txt"));
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->size(), 12);
    EXPECT_EQ(*lines, listing.split("\r\n"));
}

TEST_F(OutputFilesTest, ReadsBackTheLinesOfWhatItWrote)
{
    struct Case {
        const char* name;
        QString text;
        QStringList want;
    };
    // The text goes through WriteTextFile first, so the file has one more CR LF than the text
    // shown. "A\r\nB\r\n" is stored with two breaks at its end; the first ends B and the second
    // ends an empty line, hence the third, empty entry.
    const Case cases[] = {
        { "CR LF between lines", "A\r\nB", { "A", "B" } },
        { "CR LF after the last line too", "A\r\nB\r\n", { "A", "B", "" } },
        { "line feeds alone", "A\nB\nC", { "A\nB\nC" } },
        { "carriage return alone", "A\rB", { "A", "B" } },
        { "blank line", "A\r\n\r\nB", { "A", "", "B" } },
        { "empty text", "", { "" } },
        { "full-width characters", QString::fromUtf8("ＨＩ\u3000ＨＩ\r\nx"),
            { QString::fromUtf8("ＨＩ\u3000ＨＩ"), "x" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteTextFile(dir.path(), "paste_log.txt", c.text).ok);
        QString error = "untouched";
        const auto lines = ReadLogLines(dir.filePath("paste_log.txt"), &error);
        ASSERT_TRUE(lines.has_value()) << error.toStdString();
        EXPECT_EQ(*lines, c.want);
    }
}

TEST(SplitLogLinesTest, LinesEndAtCarriageReturns)
{
    struct Case {
        const char* name;
        QString text;
        QStringList want;
    };
    // A CR ends a line and takes one LF right after it along. In "A\r\r\nB" the first CR ends "A",
    // the second ends an empty line and swallows the LF, and "B" remains. An LF with no CR before
    // it is ordinary text.
    const Case cases[] = {
        { "nothing", "", {} },
        { "one line without break", "A", { "A" } },
        { "break at the end starts no line", "A\r\n", { "A" } },
        { "lone CR at the end", "A\r", { "A" } },
        { "only a break", "\r\n", { "" } },
        { "CR then CR LF", "A\r\r\nB", { "A", "", "B" } },
        { "only the first LF after a CR is skipped", "A\r\n\nB", { "A", "\nB" } },
        { "LF before CR stays in its line", "A\n\rB", { "A\n", "B" } },
        { "lone LF", "\n", { "\n" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitLogLines(c.text), c.want);
    }
}

TEST_F(OutputFilesTest, ReadingAMissingFileGivesTheReason)
{
    QString error;
    EXPECT_FALSE(ReadLogLines(dir.filePath("missing_log.txt"), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    // The error pointer may be left out, and the failure must still be reported through the empty
    // result.
    EXPECT_FALSE(ReadLogLines(dir.filePath("missing_log.txt")).has_value());
}

TEST_F(OutputFilesTest, FailedWriteGivesTheReasonAndLeavesNoFile)
{
    // Root may write anywhere, so the places that fail are ones no user can write to.
    put("plain-file", "not a directory");
    // A directory of that name cannot be replaced by a file, so this write fails even though its
    // parent directory is writable.
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.txt"));
    struct Case {
        const char* name;
        QString directory;
        QString fileName;
    };
    const Case cases[] = {
        { "missing directory", dir.filePath("missing"), "out.txt" },
        { "directory below a plain file", dir.filePath("plain-file"), "out.txt" },
        { "name taken by a directory", dir.path(), "taken.txt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WriteResult result = WriteTextFile(c.directory, c.fileName, "HI HI 00");
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.isEmpty());
        // The same listing after every case shows that no temporary file stays behind, even when
        // the failure comes only as the finished file takes its name.
        EXPECT_EQ(entries(), (QStringList { "plain-file", "taken.txt" }));
        EXPECT_TRUE(QDir(dir.filePath("taken.txt")).isEmpty());
        EXPECT_EQ(bytesOf("plain-file"), "not a directory");
    }
}

TEST_F(OutputFilesTest, FailedStampedWriteGivesTheReason)
{
    // Numbering goes on past taken names, but a missing directory is a different failure: no
    // number would help, so the call has to end with a reason.
    const WriteResult result = WriteStampedFile(dir.filePath("missing"), LogSuffix, "HI HI", at(2009, 8, 3, 9, 5, 3));
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_TRUE(entries().isEmpty());
}

// Writes that run out of room: a small tmpfs of its own where this process may
// mount one (in a mount namespace of its own, so nothing outlives the test),
// else a file-size limit on the process, which fails writes the same way.
class FullDiskTest : public OutputFilesTest {
protected:
    void SetUp() override
    {
        OutputFilesTest::SetUp();
        const QByteArray path = QFile::encodeName(dir.path());
        // The steps depend on their order. The process first gets its own mount namespace, then
        // its mounts are made private so that the new one does not spread to the rest of the
        // system, and only then is the tmpfs mounted over the test directory. If one step is
        // refused, the later ones are skipped and the size limit is used.
        mounted = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
        if (mounted) {
            std::cout << "[ full disk] a 64 KB tmpfs\n";
            // The two ways of running out of room give different system errors, so the expected
            // text is set along with the method.
            wantError = "No space left on device";
        } else {
            std::cout << "[ full disk] no tmpfs could be mounted here; a file-size limit instead\n";
            wantError = "File too large";
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &savedLimit), 0);
            // Going over the limit raises SIGXFSZ, which ends the process by default. With the
            // signal ignored, the write fails with an error that the code under test can report.
            oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        }
    }

    void TearDown() override
    {
        // The tmpfs must go before the fixture's temporary directory is destroyed, because a mount
        // point cannot be removed. MNT_DETACH lets the unmount succeed even if something in it is
        // still open.
        if (mounted) {
            ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
        } else {
            ::setrlimit(RLIMIT_FSIZE, &savedLimit);
            // Limit and signal handler belong to the whole process, so later tests would inherit
            // them if they were not put back.
            std::signal(SIGXFSZ, oldSignal);
        }
    }

    // Leaves about bytes of room for the next file.
    void leaveRoom(qsizetype bytes)
    {
        if (!mounted) {
            // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary user
            // can raise the soft one again afterwards. This limits the size of each file, not the
            // total.
            rlimit limit = savedLimit;
            limit.rlim_cur = static_cast<rlim_t>(bytes);
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            return;
        }
        struct statvfs fs { };
        ASSERT_EQ(::statvfs(QFile::encodeName(dir.path()).constData(), &fs), 0);
        // The filler takes all free space but the room asked for: with 61440 bytes free and 4096
        // wanted, it is 57344 bytes long.
        const qsizetype free = static_cast<qsizetype>(fs.f_bavail * fs.f_frsize);
        ASSERT_GE(free, bytes);
        put("filler", QByteArray(free - bytes, 'f'));
    }

    // Set once in SetUp; leaveRoom and TearDown must follow the same branch, as the saved limit
    // and signal are filled in only when this is false.
    bool mounted = false;
    QString wantError;
    rlimit savedLimit {};
    void (*oldSignal)(int) = SIG_DFL;
};

TEST_F(FullDiskTest, FailsWithTheRealReasonAndLeavesNothing)
{
    struct Case {
        const char* name;
        qsizetype room;
        qsizetype textSize;
    };
    // A cut-off write (part of the text fits) and an empty one (nothing fits),
    // both small enough to sit in a write buffer until the end.
    const Case cases[] = {
        { "nothing fits", 0, 100 },
        { "the first 4096 bytes fit", 4096, 8192 },
        { "a large paste", 8192, 40000 },
    };
    // Written while there is still room. It is the older file that a failed replacement must leave
    // as it was.
    put("report.txt", "old report");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        leaveRoom(c.room);
        // Taken after leaveRoom, so that the filler, where there is one, is in both listings.
        const QStringList before = entries();
        const QString text(c.textSize, u'H');

        // Both ways of writing are tried in the same shortage: a stamped file under a new name,
        // and the replacement of a file that exists.
        const WriteResult stamped = WriteStampedFile(dir.path(), ReportSuffix, text, at(2009, 8, 3, 9, 5, 3));
        EXPECT_FALSE(stamped.ok);
        EXPECT_EQ(stamped.error, wantError);
        const WriteResult replaced = WriteTextFile(dir.path(), "report.txt", text);
        EXPECT_FALSE(replaced.ok);
        EXPECT_EQ(replaced.error, wantError);

        EXPECT_EQ(entries(), before);
        EXPECT_EQ(bytesOf("report.txt"), "old report");
        // Frees the space for the next case; otherwise leaveRoom would find less free than it has
        // to leave. Under the size limit there is no filler and this does nothing.
        QFile::remove(dir.filePath("filler"));
    }
}

TEST_F(FullDiskTest, WhatFitsIsWritten)
{
    // The counterpart of the test above: ten bytes fit easily, so the failures there come from the
    // lack of room and not from the setup.
    leaveRoom(8192);
    const WriteResult written = WriteStampedFile(dir.path(), LogSuffix, "HI HI 00", at(2009, 8, 3, 9, 5, 3));
    ASSERT_TRUE(written.ok) << written.error.toStdString();
    EXPECT_EQ(bytesOf(written.fileName), "HI HI 00\r\n");
}

TEST_F(OutputFilesTest, TwoWritersRacingForOneNameKeepEveryFile)
{
    // Two instances saving in the same second claim the same stamped names.
    constexpr int WritesEach = 300;
    const QDateTime moment = at(2009, 11, 1, 12, 30, 5);
    // One vector for each writer, so the threads share no container and need no lock. They are
    // read only after both joins.
    std::vector<WriteResult> results[2];
    // Every report names its writer and its number, so a file holding the wrong text can be
    // recognised later.
    auto writer = [&](int id) {
        for (int i = 0; i < WritesEach; ++i)
            results[id].push_back(WriteStampedFile(
                dir.path(), ReportSuffix, QStringLiteral("writer %1 report %2").arg(id).arg(i), moment));
    };
    std::thread first(writer, 0);
    std::thread second(writer, 1);
    first.join();
    second.join();

    QSet<QString> names;
    QStringList wrong; // files holding another write's text
    for (int id = 0; id < 2; ++id) {
        for (int i = 0; i < WritesEach; ++i) {
            const WriteResult& result = results[id][static_cast<std::size_t>(i)];
            // Losing the race for a name must lead to the next number, not to a failed write.
            ASSERT_TRUE(result.ok) << result.error.toStdString();
            if (bytesOf(result.fileName) != QStringLiteral("writer %1 report %2\r\n").arg(id).arg(i).toUtf8())
                wrong << result.fileName;
            names.insert(result.fileName);
        }
    }
    EXPECT_EQ(wrong, QStringList {});
    // 600 different names for 600 writes: no two calls were told the same name.
    EXPECT_EQ(names.size(), 2 * WritesEach);
    EXPECT_EQ(entries().size(), 2 * WritesEach); // no temporary file left either
}

TEST_F(OutputFilesTest, PlantedLinksAreTakenNamesNeverWrittenThrough)
{
    const QDateTime moment = at(2009, 8, 3, 9, 5, 3);
    put("victim", "victim's data");
    struct Case {
        const char* name;
        QString linkName;
        QString linkTarget;
        QString wantName;
    };
    // The two kinds of link fail differently. A check that follows links sees nothing at a
    // dangling one and would call its name free, and writing there would create "planted". Writing
    // through a link to a file would overwrite "victim".
    const Case cases[] = {
        { "dangling link at the stamped name", "orvanecw200983_953_all.txt", dir.filePath("planted"),
            "orvanecw200983_953-2_all.txt" },
        // The first case left -2; -3 is the link.
        { "link to a file at the next name", "orvanecw200983_953-3_all.txt", dir.filePath("victim"),
            "orvanecw200983_953-4_all.txt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFile::link(c.linkTarget, dir.filePath(c.linkName)));
        // The name is asked for first and then written, so the suggestion and the actual write
        // must treat links alike.
        EXPECT_EQ(FreeFileName(dir.path(), ReportSuffix, moment), c.wantName);
        const WriteResult written = WriteStampedFile(dir.path(), ReportSuffix, "report", moment);
        ASSERT_TRUE(written.ok) << written.error.toStdString();
        EXPECT_EQ(written.fileName, c.wantName);
        EXPECT_EQ(bytesOf(written.fileName), "report\r\n");
        // The link itself must still be there and point where it did, not just its target be
        // unharmed.
        EXPECT_EQ(QFileInfo(dir.filePath(c.linkName)).symLinkTarget(), c.linkTarget);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("planted")));
        EXPECT_EQ(bytesOf("victim"), "victim's data");
    }
}

TEST_F(OutputFilesTest, ReplacingAFileReplacesALinkNotItsTarget)
{
    put("victim", "victim's data");
    ASSERT_TRUE(QFile::link(dir.filePath("victim"), dir.filePath("listing.txt")));
    ASSERT_TRUE(WriteTextFile(dir.path(), "listing.txt", "listing").ok);
    // The new file takes the place of the directory entry, so the name is now an ordinary file and
    // the link is gone.
    EXPECT_FALSE(QFileInfo(dir.filePath("listing.txt")).isSymLink());
    EXPECT_EQ(bytesOf("listing.txt"), "listing\r\n");
    EXPECT_EQ(bytesOf("victim"), "victim's data");
}

TEST(AppDirectoryTest, IsTheDirectoryOfTheRunningProgram)
{
    // On Linux this link leads to the running executable. Both sides are made canonical, so a
    // symbolic link somewhere in the path makes no difference.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    ASSERT_FALSE(program.isEmpty());
    EXPECT_EQ(QFileInfo(AppDirectory()).canonicalFilePath(), QFileInfo(program).absolutePath());
}

} // namespace
} // namespace orvanedec

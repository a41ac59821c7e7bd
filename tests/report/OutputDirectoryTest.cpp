// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/OutputDirectory.h"

#include "report/OutputFiles.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace orvanedec {
namespace {

// Checks which directory output goes to. ChooseOutputDirectory is given a choice, a program
// directory and a user directory, and the table fixes their order: the choice first, then the
// program directory if it is usable, then the user directory. The last test goes through
// RememberOutputDirectory and ResolveOutputDirectory, which share a kept choice, so it must clear
// that choice before and after.
TEST(OutputDirectoryTest, ChoiceThenWritableProgramDirectoryThenUserDirectory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile plain(dir.filePath("plain-file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    const QString program = dir.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(program));
    // This directory is not created here, so it must be returned by name alone, without having to
    // exist.
    const QString user = dir.filePath("Documents/orvanedec");
    // Root writes anywhere, so the program directories that fail are ones nobody can write to.
    struct Case {
        const char* name;
        QString chosen;
        QString program;
        QString want;
    };
    const Case cases[] = {
        { "writable program directory", "", program, program },
        { "program directory missing", "", dir.filePath("missing"), user },
        { "program directory is a file", "", dir.filePath("plain-file"), user },
        { "the user's choice wins", dir.filePath("chosen"), program, dir.filePath("chosen") },
        { "the user's choice over a missing program directory", dir.filePath("chosen"), dir.filePath("missing"),
            dir.filePath("chosen") },
        // Root can write these, and an installed program run as root used to fill /usr/bin with reports.
        { "installed in /usr/bin", "", QStringLiteral("/usr/bin"), user },
        { "installed in /usr/local/bin, named with a trailing slash", "", QStringLiteral("/usr/local/bin/"), user },
        { "the user may still choose a system directory", QStringLiteral("/usr/bin"), QStringLiteral("/usr/bin"),
            QStringLiteral("/usr/bin") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseOutputDirectory(c.chosen, c.program, user), c.want);
    }
}

TEST(OutputDirectoryTest, UserDirectoryIsInTheDocuments)
{
    EXPECT_EQ(UserOutputDirectory(),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/orvanedec"));
}

TEST(OutputDirectoryTest, KeptChoiceWinsUntilCleared)
{
    QStandardPaths::setTestModeEnabled(true);
    // A choice left by an earlier run would win over the program directory, so it is cleared
    // first.
    RememberOutputDirectory(QString());
    // This holds only where the test program's own directory can be used for output.
    EXPECT_EQ(ResolveOutputDirectory(), AppDirectory());
    RememberOutputDirectory(QStringLiteral("/srv/orvane-reports"));
    EXPECT_EQ(ResolveOutputDirectory(), QStringLiteral("/srv/orvane-reports"));
    // An empty string clears the choice, and doing so last keeps it from reaching a later run.
    RememberOutputDirectory(QString());
    EXPECT_EQ(ResolveOutputDirectory(), AppDirectory());
    QStandardPaths::setTestModeEnabled(false);
}

} // namespace
} // namespace orvanedec

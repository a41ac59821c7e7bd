// SPDX-License-Identifier: GPL-3.0-or-later
// The program as its manual describes it from the command line: exit codes,
// and the history kept by the module loaded on the first decode.
#include "support/CwLines.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QString errors;
};

Outcome RunProgram(const QTemporaryDir& home, const QStringList& arguments)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(home.path());
    program.start(QStringLiteral(ORVANEDEC_PROGRAM), arguments);
    if (!program.waitForFinished(60000) || program.exitStatus() != QProcess::NormalExit)
        return {};
    return { program.exitCode(), QString::fromLocal8Bit(program.readAllStandardError()) };
}

TEST(Program, ExitCodesAsTheManualSays)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QFile paste(home.filePath(QStringLiteral("paste.txt")));
    ASSERT_TRUE(paste.open(QIODevice::WriteOnly));
    paste.write(QByteArray::fromStdString(orvanedec::test::CwLine(orvanedec::test::FrameFields(1)) + "\r\n"));
    paste.close();
    // The reports go here, not beside the program in the build tree.
    QSettings settings(home.filePath(QStringLiteral("config/orvanedec/orvanedec.conf")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("output/directory"), home.filePath(QStringLiteral("out")));
    settings.sync();
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("out"))));

    struct Case {
        QStringList arguments;
        int exitCode;
    };
    const Case cases[] = {
        { { QStringLiteral("--bogus") }, 2 },
        { { QStringLiteral("a.txt"), QStringLiteral("b.txt") }, 2 },
        { { QStringLiteral("--save-all") }, 2 },
        { { QStringLiteral("--version") }, 0 },
        { { QStringLiteral("--save-all"), QStringLiteral("missing.txt") }, 1 },
        { { QStringLiteral("--save-all"), paste.fileName() }, 0 },
    };
    for (const Case& c : cases) {
        const Outcome run = RunProgram(home, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString() << ": " << run.errors.toStdString();
    }
    // The saved decode reached the history through the module loaded for it.
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("data/orvanedec/history.sqlite"))));
    EXPECT_EQ(QDir(home.filePath(QStringLiteral("out"))).entryList(QDir::Files).size(), 2); // log and report
}

// What the window needs at start-up, and nothing that the features load later.
TEST(Program, LinksNoLibraryThatLoadsOnFirstUse)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), { QStringLiteral("-d"), QStringLiteral(ORVANEDEC_PROGRAM) });
    ASSERT_TRUE(readelf.waitForFinished(30000));
    const QString needed = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    ASSERT_TRUE(needed.contains(QStringLiteral("libQt6Widgets"))) << needed.toStdString();
    for (const char* library :
        { "Qt6Charts", "Qt6Sql", "sqlite", "Qt6Network", "Qt6OpenGL", "Qt6Multimedia", "gssapi", "krb5" })
        EXPECT_FALSE(needed.contains(QLatin1String(library), Qt::CaseInsensitive)) << library;
}

} // namespace

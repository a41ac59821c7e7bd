// SPDX-License-Identifier: GPL-3.0-or-later
// The program as its manual describes it from the command line: exit codes,
// and the history kept by the module loaded on the first decode.
#include "support/CwLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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

QString Output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The libraries a file names as needed, by file name.
QStringList Needed(const QString& path)
{
    QStringList names;
    for (const QString& line : Output(QStringLiteral("readelf"), { QStringLiteral("-d"), path }).split(u'\n'))
        if (line.contains(QLatin1String("(NEEDED)")))
            names << line.section(u'[', 1).section(u']', 0, 0);
    return names;
}

QString ProgramDirectory()
{
    return QFileInfo(QStringLiteral(ORVANEDEC_PROGRAM)).path();
}

// What the window needs at start-up, its own shared libraries with it, and
// nothing that the features load later.
TEST(Program, LinksNoLibraryThatLoadsOnFirstUse)
{
    QStringList needed = Needed(QStringLiteral(ORVANEDEC_PROGRAM));
    ASSERT_TRUE(needed.contains(QStringLiteral("libQt6Widgets.so.6"))) << needed.join(u' ').toStdString();
    for (qsizetype i = 0; i < needed.size(); ++i)
        if (needed[i].startsWith(QLatin1String("liborvanedec")))
            for (const QString& more : Needed(QDir(ProgramDirectory()).filePath(needed[i])))
                if (!needed.contains(more))
                    needed << more;
    const QString all = needed.join(u' ');
    for (const char* library : { "Qt6Charts", "Qt6Sql", "sqlite", "Qt6Network", "Qt6OpenGL", "Qt6Multimedia", "gssapi",
             "krb5", "hamlib", "orvanedec_features", "orvanedec_sharing", "orvanedec_history_window" })
        EXPECT_FALSE(all.contains(QLatin1String(library), Qt::CaseInsensitive)) << library;
}

// Each module brings only what its first use needs: the database with the
// history, Qt Charts with its window, the network with sharing.
TEST(Program, EachModuleBringsItsOwnLibraries)
{
    struct Case {
        const char* module;
        QStringList brings;
        QStringList leaves;
    };
    const Case cases[] = {
        { "liborvanedec_features.so", { "libQt6Sql", "libsqlite3" }, { "Qt6Charts", "Qt6Network", "Qt6OpenGL" } },
        { "liborvanedec_history_window.so", { "libQt6Charts" }, { "Qt6Network" } },
        { "liborvanedec_sharing.so", { "libQt6Network" }, { "Qt6Charts", "Qt6OpenGL" } },
    };
    for (const Case& c : cases) {
        const QString needed = Needed(QDir(ProgramDirectory()).filePath(QLatin1String(c.module))).join(u' ');
        for (const QString& library : c.brings)
            EXPECT_TRUE(needed.contains(library)) << c.module << " lacks " << library.toStdString();
        for (const QString& library : c.leaves)
            EXPECT_FALSE(needed.contains(library)) << c.module << " brings " << library.toStdString();
    }
}

// The code the modules share is in the process once: no function or object
// is defined by two of the program's files (two copies would each keep their
// own state, and a module would work on the other's objects with its own).
TEST(Program, ModulesShareOneCopyOfTheirCode)
{
    const QDir directory(ProgramDirectory());
    QStringList files { QStringLiteral(ORVANEDEC_PROGRAM) };
    for (const QString& name : directory.entryList({ QStringLiteral("liborvanedec_*.so") }, QDir::Files))
        files << directory.filePath(name);
    ASSERT_GE(files.size(), 6) << files.join(u' ').toStdString();
    QHash<QString, QString> definedBy;
    int symbols = 0;
    for (const QString& file : files) {
        const QString table
            = Output(QStringLiteral("nm"), { QStringLiteral("-D"), QStringLiteral("--defined-only"), file });
        for (const QString& line : table.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
            // Strong C++ definitions only: inline functions and templates are
            // weak, one per file by design, and the loader picks one of them.
            if (fields.size() != 3 || !QStringLiteral("TDBR").contains(fields[1])
                || !fields[2].startsWith(QLatin1String("_Z")))
                continue;
            ++symbols;
            const QString first = definedBy.value(fields[2]);
            EXPECT_TRUE(first.isEmpty()) << fields[2].toStdString() << " in " << first.toStdString() << " and "
                                         << file.toStdString();
            definedBy.insert(fields[2], file);
        }
    }
    EXPECT_GT(symbols, 500); // the tables were read
}

} // namespace

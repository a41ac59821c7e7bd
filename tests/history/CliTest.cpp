// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli's history subcommands, run as the user runs them; and an
// import killed halfway.
#include "history/Export.h"
#include "history/Migrations.h"
#include "history/Queries.h"

#include "HistoryTestSupport.h"
#include "support/DamagedDatabase.h"

#include "core/Channels.h"
#include "report/OutputFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace orvanedec;
using namespace orvanedec::test;

namespace {

// What one run of the command left behind. An exitCode of -1 stands for a run that has no exit
// code of its own: it did not finish in time, did not start, or died from a signal, so a check for
// 0, 1 or 2 fails on it too.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the command to its end and collects both output channels apart, so that a test can tell a
// message on stderr from one on stdout. It blocks until the process is gone, which rules it out
// where the test must act while the command runs, as with a FIFO to be read or an import to be
// killed.
CliRun Cli(
    const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess cli;
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(ORVANEDEC_CLI), arguments);
    CliRun run;
    // False comes back for a process that could not start as well as for one still running after
    // 60 s. The result then keeps its exitCode of -1 and empty texts, and the test goes on to its
    // own checks.
    if (!cli.waitForFinished(60000)) {
        ADD_FAILURE() << "orvanedec-cli did not finish";
        return run;
    }
    // QProcess reports an exit code after a crash too, but that number means nothing, so it is
    // replaced by -1.
    run.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    run.out = QString::fromUtf8(cli.readAllStandardOutput());
    run.err = QString::fromUtf8(cli.readAllStandardError());
    return run;
}

QProcessEnvironment CommaLocale()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LANG and the single LC_ variables, so the comma holds whatever the machine
    // has set. The change is made in a copy handed to the child; the test process keeps its own
    // locale.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    return environment;
}

// Gives each test a folder of its own and the path of a database in it. The folder goes with the
// fixture, so files a test makes under it need no clearing up.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A path and no more: no file is there until a command or the test itself opens a database
        // for writing.
        db = dir.filePath(QStringLiteral("history.sqlite"));
    }

    // Writes the frames numbered first to first + count - 1, one to a line, and returns the file's
    // path. The lines are joined with CRLF, so the last one has no line end. The same number gives
    // the same frame in each call, which the tests on repeated frames build on.
    QString WritePaste(const QString& name, int first, int count)
    {
        QStringList lines;
        for (int n = first; n < first + count; ++n)
            lines << QString::fromStdString(CwLine(FrameFields(n)));
        EXPECT_TRUE(WriteTextFile(dir.path(), name, lines.join(QStringLiteral("\r\n"))).ok);
        return dir.filePath(name);
    }

    // Counts the rows through a connection of the test's own, opened after the command has ended;
    // the empty filter takes in the whole table.
    qint64 StoredRows()
    {
        history::Database opened;
        EXPECT_TRUE(opened.open(db).ok());
        return history::CountRows(opened, {});
    }

    QTemporaryDir dir;
    QString db;
};

TEST_F(CliTest, DecodeTextPrintsTheReadingsAndStoresTheFrames)
{
    const QString paste = WritePaste(QStringLiteral("pass.txt"), 1, 2);
    const CliRun run = Cli({ QStringLiteral("decode-text"), QStringLiteral("--db"), db, paste });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("[#1/2]\nSolar Current          29.4 [mA]\n")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("[#2/2]\n")));
    EXPECT_TRUE(run.out.endsWith(QStringLiteral("2 frames decoded: 2 stored, 0 seen again within 20 minutes.\n")));
    EXPECT_EQ(StoredRows(), 2);

    // The paste was not touched between the runs and its name holds no time, so both take the same
    // modification time as the time of reception. The frames are then no further apart than the 20
    // minutes, and count as seen again instead of being stored twice.
    const CliRun again = Cli({ QStringLiteral("decode-text"), QStringLiteral("--db"), db, paste });
    EXPECT_TRUE(again.out.endsWith(QStringLiteral("2 frames decoded: 0 stored, 2 seen again within 20 minutes.\n")));
    EXPECT_EQ(StoredRows(), 2);
}

TEST_F(CliTest, DecodeTextTakesEveryLineEndAndSaysWhereItsTimeCameFrom)
{
    QStringList lines;
    for (int n = 1; n <= 3; ++n)
        lines << QString::fromStdString(CwLine(FrameFields(n)));
    struct Case {
        const char* name;
        const char* end;
        QStringList options;
        const char* said;
    };
    // The same three frames are stored afresh from each file because the times lie further apart
    // than the 20 minutes: 09:30:15 and 10:00:00 are 29 min 45 s from each other, and 08:00 is on
    // the day before.
    const Case cases[] = {
        { "lf_2026-12-20T09-30-15.txt", "\n", {}, "Received 2026-12-20T09:30:15Z, the time in its name.\n" },
        { "crlf.txt", "\r\n", { QStringLiteral("--start"), QStringLiteral("2026-12-20T10:00:00Z") },
            "Received 2026-12-20T10:00:00Z, given by --start.\n" },
        { "cr.txt", "\r", {}, "Received 2026-12-19T08:00:00Z, its modification time, estimated.\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name));
        // The line end also follows the last frame, so a reader that made a frame of the empty
        // rest would not report 3.
        WriteBytes(path, (lines.join(QLatin1String(c.end)) + QLatin1String(c.end)).toUtf8());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Set after the bytes are written, since writing would renew it, and on an open file, as
        // QFile asks. All three files get this time, so the first two cases also show that a time
        // in the name and one given by --start go before it.
        ASSERT_TRUE(
            file.setFileTime(QDateTime(QDate(2026, 12, 19), QTime(8, 0), Qt::UTC), QFileDevice::FileModificationTime));
        file.close();
        const CliRun run = Cli(QStringList { QStringLiteral("decode-text"), QStringLiteral("--db"), db } + c.options
            + QStringList { path });
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.endsWith(
            QLatin1String(c.said) + QStringLiteral("3 frames decoded: 3 stored, 0 seen again within 20 minutes.\n")))
            << run.out.toStdString();
    }
    history::Database opened;
    ASSERT_TRUE(opened.open(db).ok());
    // Every file gave the same three frames, each stored whole at its own time.
    EXPECT_EQ(Scalar(opened, QStringLiteral("SELECT count(DISTINCT line) FROM frames")).toInt(), 3);
    // Lines are stored without their spaces, and all frames here have one length, so frame 1
    // serves as the measure. 3 files of 3 frames make 9; a frame cut short or run into the next at
    // a line end would be missing from the count.
    EXPECT_EQ(Scalar(opened,
                  QStringLiteral("SELECT count(*) FROM frames WHERE length(line) = %1").arg(SpaceFreeLine(1).size()))
                  .toInt(),
        9);
    // Only cr.txt had to fall back on its modification time, so its 3 frames alone carry the mark
    // for an estimated time, all at that one instant.
    EXPECT_EQ(Scalar(opened,
                  QStringLiteral("SELECT count(*) FROM frames WHERE estimated = 1 AND received_ms = %1")
                      .arg(QDateTime(QDate(2026, 12, 19), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch()))
                  .toInt(),
        3);
}

// Processes that find no database create it together: each step of the
// schema is applied once, and every store waits for the others.
TEST_F(CliTest, TwelveProcessesCreateOneNewDatabaseAtOnce)
{
    // The time in the name gives all twelve processes the same time of reception, so whichever
    // stores a frame first, the others find it there and raise its count.
    const QString paste = WritePaste(QStringLiteral("pass_2026-12-20T09-30-15.txt"), 1, 3);
    std::vector<std::unique_ptr<QProcess>> processes;
    // All are started before any is waited for, so that they meet at the missing database.
    // QProcess can be neither copied nor moved, hence the pointers in the vector.
    for (int i = 0; i < 12; ++i) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start(
            QStringLiteral(ORVANEDEC_CLI), { QStringLiteral("decode-text"), QStringLiteral("--db"), db, paste });
    }
    for (auto& process : processes) {
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
        // The text streamed into the check above is read only when that check fails, so after a
        // success stderr is still unread here. It must be empty: a wait for another process's lock
        // is no matter for the user.
        EXPECT_EQ(process->readAllStandardError(), QByteArray());
    }
    history::Database opened;
    ASSERT_TRUE(opened.open(db).ok());
    EXPECT_EQ(opened.schemaVersion(), history::LatestSchemaVersion());
    EXPECT_EQ(Scalar(opened, QStringLiteral("SELECT count(*) FROM frames")).toInt(), 3);
    // Each of the 12 processes saw each of the 3 frames: 12 x 3 = 36. A lost update would leave
    // the sum lower although the 3 rows are there.
    EXPECT_EQ(Scalar(opened, QStringLiteral("SELECT sum(seen) FROM frames")).toInt(), 36);
}

TEST_F(CliTest, ExportCutsAtTheTimeOfDay)
{
    for (const char* start : { "2026-12-20T09:30:15Z", "2026-12-20T23:59:30Z" }) {
        // Character 12 is the second digit of the hour: '9' in the first time and '3' in the
        // second. That picks frame 1 for the morning and frame 5 for the evening, so the two rows
        // hold different frames.
        const QString paste = WritePaste(QStringLiteral("pass.txt"), start[12] == '9' ? 1 : 5, 1);
        ASSERT_EQ(Cli({ QStringLiteral("decode-text"), QStringLiteral("--db"), db, QStringLiteral("--start"),
                          QLatin1String(start), paste })
                      .exitCode,
            0);
    }
    struct Case {
        QStringList range;
        QStringList times; // of the rows, newest first
    };
    // The third case starts at 10:30:15+01:00, which is 09:30:15 UTC, the very time of the first
    // row: the lower bound takes in its own instant. Its upper bound, with a space and no zone,
    // still leaves out the row at 23:59:30, while the date alone in the fourth case keeps that
    // row.
    const Case cases[] = {
        { { QStringLiteral("--from"), QStringLiteral("2026-12-20T23:59:00Z") },
            { QStringLiteral("2026-12-20T23:59:30.000Z") } },
        { { QStringLiteral("--to"), QStringLiteral("2026-12-20T09:31:00Z") },
            { QStringLiteral("2026-12-20T09:30:15.000Z") } },
        { { QStringLiteral("--from"), QStringLiteral("2026-12-20T10:30:15+01:00"), QStringLiteral("--to"),
              QStringLiteral("2026-12-20 23:59") },
            { QStringLiteral("2026-12-20T09:30:15.000Z") } },
        { { QStringLiteral("--to"), QStringLiteral("2026-12-20") },
            { QStringLiteral("2026-12-20T23:59:30.000Z"), QStringLiteral("2026-12-20T09:30:15.000Z") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range.join(u' ').toStdString());
        const CliRun run = Cli(QStringList { QStringLiteral("export"), QStringLiteral("--db"), db } + c.range);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        QStringList times;
        // The header row is dropped by mid(1) and the empty piece after the last CRLF by
        // SkipEmptyParts. The time of reception is the first column, so the first section of each
        // row is enough.
        for (const QString& row : run.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(1))
            times << row.section(u',', 0, 0);
        EXPECT_EQ(times, c.times);
    }
    for (const char* impossible :
        { "2026-12-20T25:00:00Z", "2026-02-30", "2026-02-30T10:00Z", "2026-12-20T23:61Z", "2026-12-20Tnoon" }) {
        SCOPED_TRACE(impossible);
        const CliRun run = Cli({ QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("--from"),
            QLatin1String(impossible) });
        // Status 2 marks arguments that cannot be used, against 1 for work that failed. Stdout
        // must be empty, without even the header row, so the bound is checked before any output
        // starts.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("is not a date or time that exists"))) << run.err.toStdString();
        EXPECT_EQ(run.out, QString());
    }
}

TEST_F(CliTest, FailuresGoToStandardErrorWithANonZeroStatus)
{
    WriteBytes(dir.filePath(QStringLiteral("hello.txt")), "Hello\r\n");
    WriteBytes(dir.filePath(QStringLiteral("damaged.sqlite")), QByteArray(5000, 'x'));
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        const char* err;
    };
    // Each err is a part that stderr must contain. The name with the line break must come out with
    // a written \n, which keeps the message on one line; otherwise the second half of the name
    // would stand there as a line of its own. The database under /proc fails for root as well,
    // since no folder can be made there.
    const Case cases[] = {
        { "text without a frame",
            { QStringLiteral("decode-text"), QStringLiteral("--db"), db, dir.filePath(QStringLiteral("hello.txt")) }, 1,
            "does not begin with HI HI" },
        { "missing paste file",
            { QStringLiteral("decode-text"), QStringLiteral("--db"), db, dir.filePath(QStringLiteral("none.txt")) }, 1,
            "cannot be read" },
        { "import of nothing", { QStringLiteral("import"), QStringLiteral("--db"), db }, 2, "name at least one file" },
        { "import of a file that is not ours",
            { QStringLiteral("import"), QStringLiteral("--db"), db, dir.filePath(QStringLiteral("hello.txt")) }, 1,
            "hello.txt cannot be imported" },
        { "unknown format",
            { QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("--format"), QStringLiteral("xml") },
            2, "--format must be csv or json" },
        { "bad time",
            { QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("--from"),
                QStringLiteral("yesterday") },
            2, "--from 'yesterday' is not a date or time that exists" },
        { "a year no recording has",
            { QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("--to"),
                QStringLiteral("9999-12-31T23:00Z") },
            2, "--to '9999-12-31T23:00Z' is not a date or time that exists" },
        { "unknown option", { QStringLiteral("export"), QStringLiteral("--colour") }, 2, "colour" },
        { "database in a place that cannot hold one",
            { QStringLiteral("import"), QStringLiteral("--db"), QStringLiteral("/proc/orvanedec/history.sqlite"),
                dir.filePath(QStringLiteral("hello.txt")) },
            1, "The history database /proc/orvanedec/history.sqlite cannot be opened" },
        { "a file name that holds a line break",
            { QStringLiteral("decode-text"), QStringLiteral("--db"), db,
                dir.filePath(QStringLiteral("x\nHI HI 4F 52 56 41 4E 45")) },
            1, "x\\nHI HI 4F 52 56 41 4E 45 cannot be read" },
        // A command that only reads makes no folder and no empty database.
        { "export from a folder that does not exist",
            { QStringLiteral("export"), QStringLiteral("--db"), dir.filePath(QStringLiteral("none/history.sqlite")) },
            1, "the folder" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = Cli(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.err))) << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("none"))));
}

// A command that only reads moves nothing: a file that was never a database
// is refused and left as it is, by the readers and the writers alike.
TEST_F(CliTest, AFileThatIsNoDatabaseIsRefusedAndLeftAlone)
{
    const QByteArray notes = QByteArrayLiteral("My notes\r\n").repeated(500);
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    WriteBytes(path, notes);
    const QString paste = WritePaste(QStringLiteral("pass.txt"), 1, 2);
    for (const QStringList& arguments :
        { QStringList { QStringLiteral("export") }, QStringList { QStringLiteral("decode-text"), paste } }) {
        SCOPED_TRACE(arguments.front().toStdString());
        // The command has to come first, then --db, then what is left of the arguments. For export
        // nothing is left, and mid(1) gives an empty list.
        const CliRun run = Cli(QStringList { arguments.front(), QStringLiteral("--db"), path } + arguments.mid(1));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.endsWith(QStringLiteral("orvanedec-cli: %1 is not a history database (it is not an SQLite "
                                                    "file); it was left as it is.\n")
                                         .arg(path)))
            << run.err.toStdString();
        // The filter passes over pass.txt but would show a copy moved aside or an SQLite side
        // file, both of which take their names from the database's.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral("notes")),
            QStringList { QStringLiteral("notes.txt") });
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), notes);
    }
}

// export reads a damaged database without moving it; only a writer moves it aside.
TEST_F(CliTest, ExportOfADamagedDatabaseMovesNothing)
{
    const QByteArray damaged = WriteDamagedDatabase(db);
    ASSERT_FALSE(damaged.isEmpty());
    const CliRun run = Cli({ QStringLiteral("export"), QStringLiteral("--db"), db });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("is damaged"))) << run.err.toStdString();
    // The listing has to match as a whole, so it would show a moved file, a new empty database or
    // a side file left by the reader.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("history.sqlite") });
}

// -o names a device or a FIFO: it is written to, and stays what it was.
TEST_F(CliTest, ExportToADeviceOrFifoWritesToItAndKeepsIt)
{
    const QString paste = WritePaste(QStringLiteral("pass.txt"), 1, 2);
    ASSERT_EQ(Cli({ QStringLiteral("decode-text"), QStringLiteral("--db"), db, paste }).exitCode, 0);
    const QByteArray node = QFile::encodeName(dir.filePath(QStringLiteral("null")));
    // On Linux the character device 1, 3 is the null device. A node in the test's own folder
    // stands in for /dev/null, so an export that replaced its target would spoil this node and not
    // the machine's. Making one needs the right to do so, and without it the test fails instead of
    // passing unchecked.
    if (::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        const CliRun run = Cli({ QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("-o"),
            QString::fromLocal8Bit(node) });
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        struct stat about { };
        ASSERT_EQ(::stat(node.constData(), &about), 0);
        // An export that wrote a new file and renamed it over the target would leave a regular
        // file here and still exit with 0.
        EXPECT_TRUE(S_ISCHR(about.st_mode));
    } else {
        ADD_FAILURE() << "no device node can be made here: " << std::strerror(errno);
    }
    // /dev/full takes nothing: the failure is said, and the device stays.
    const CliRun full = Cli(
        { QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("-o"), QStringLiteral("/dev/full") });
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(
        full.err, QStringLiteral("orvanedec-cli: export: /dev/full cannot be written: No space left on device\n"));
    EXPECT_FALSE(QFileInfo(QStringLiteral("/dev/full")).isFile());

    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Started without Cli(), which would wait for the end: opening a FIFO for writing blocks until
    // someone reads it, and the reader here is this test, further down.
    QProcess cli;
    cli.start(QStringLiteral(ORVANEDEC_CLI),
        { QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("-o"), fifo });
    QFile reader(fifo);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly)); // waits for the export to open it
    // Returns once the export has closed its end, which is the end of file for a FIFO. Waiting for
    // the process before reading could hang on an export that waits for its reader.
    const QByteArray exported = reader.readAll();
    ASSERT_TRUE(cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    // One CRLF for the header row and one for each of the 2 frames.
    EXPECT_EQ(exported.count("\r\n"), 3) << exported.toStdString();
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
}

// Another user may read the history but not write it or its folder: export
// reads it whole and leaves no side files behind, in a folder they may write
// to (as /tmp) or not.
TEST_F(CliTest, ExportOfADatabaseAnotherUserMayOnlyRead)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the export as another user";
    const QString paste = WritePaste(QStringLiteral("pass.txt"), 1, 3);
    // Qt's permission flags have a hex digit each for owner, user, group and others, so 0x7755 is
    // mode 0755 and 0x7777 is 0777. A QTemporaryDir is open to its owner alone at first, and the
    // other user could not reach the database in it.
    for (const QFileDevice::Permissions folder :
        { QFileDevice::Permissions(0x7755), QFileDevice::Permissions(0x7777) }) {
        QTemporaryDir place;
        ASSERT_TRUE(QFile::setPermissions(place.path(), folder));
        const QString path = place.filePath(QStringLiteral("history.sqlite"));
        ASSERT_EQ(Cli({ QStringLiteral("decode-text"), QStringLiteral("--db"), path, paste }).exitCode, 0);
        // Mode 0644: the other user may read the file and not write it. It is set after
        // decode-text has made the database.
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions(0x6644)));
        QProcess cli;
        // Runs the export under user and group 65534. The supplementary groups are dropped as
        // well, as one kept from root could still grant access.
        cli.start(QStringLiteral("setpriv"),
            { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                QStringLiteral(ORVANEDEC_CLI), QStringLiteral("export"), QStringLiteral("--db"), path });
        ASSERT_TRUE(cli.waitForFinished(30000));
        EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        EXPECT_EQ(cli.readAllStandardOutput().count("\r\n"), 4);
        // SQLite may put side files next to a database while it is read. In the folder open to all
        // the other user could make them, so their absence has to be checked there too.
        EXPECT_EQ(QDir(place.path()).entryList(QDir::Files), QStringList { QStringLiteral("history.sqlite") });
    }
}

// What is not a regular file is no import: a FIFO without a writer is refused
// at once rather than waited on, and /dev/zero is not read without end.
TEST_F(CliTest, ImportRefusesFifosAndDevices)
{
    // The name is that of a log the import takes in other tests, so the refusal must come from the
    // kind of file and not from its name.
    const QString fifo = dir.filePath(QStringLiteral("orvanecw20261220_10300_log.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        QString path;
        const char* why;
    };
    for (const Case& c : { Case { fifo, "it is a FIFO, not a regular file" },
             Case { QStringLiteral("/dev/zero"), "it is a device, not a regular file" } }) {
        SCOPED_TRACE(c.path.toStdString());
        // If the import opened the FIFO and waited for a writer, none would come, and Cli() would
        // report the run as not finished after 60 s.
        const CliRun run = Cli({ QStringLiteral("import"), QStringLiteral("--db"), db, c.path });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, QStringLiteral("orvanedec-cli: %1 cannot be read: %2.\n").arg(c.path, QLatin1String(c.why)));
    }
}

// decode-text takes a paste from a pipe or device too, but /dev/zero only up
// to the size no paste's log reaches, within a bounded memory.
TEST_F(CliTest, DecodeTextReadsADeviceOnlyUpToALimit)
{
    QProcess cli;
    cli.setProgram(QStringLiteral("prlimit"));
    // prlimit takes its own options first and then the command to run, which is why the limit is
    // put before the whole list below. It caps the address space at 1.5 GB, several times the 256
    // MB that decode-text accepts.
    QStringList arguments { QStringLiteral(ORVANEDEC_CLI), QStringLiteral("decode-text"), QStringLiteral("--db"), db,
        QStringLiteral("/dev/zero") };
#ifndef __SANITIZE_ADDRESS__
    // Should the bound fail, the machine's memory is safe all the same; the
    // address sanitizer's shadow memory takes more than this alone.
    arguments.prepend(QStringLiteral("--as=1500000000"));
#endif
    cli.setArguments(arguments);
    cli.start();
    ASSERT_TRUE(cli.waitForFinished(60000));
    // Running out of memory would normally end in an abort, which Qt reports as a crash. A normal
    // exit with status 1 and this message shows that decode-text stopped by its own limit.
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 1);
    EXPECT_EQ(cli.readAllStandardError(), "orvanedec-cli: decode-text: /dev/zero cannot be read: larger than 256 MB\n");
}

// Output that did not reach its place is a failure, said on stderr.
TEST_F(CliTest, AFailedWriteToStandardOutputExitsOne)
{
    const QString paste = WritePaste(QStringLiteral("pass.txt"), 1, 2);
    const QString log = WritePaste(QStringLiteral("orvanecw20261220_10300_log.txt"), 1, 2);
    // The order matters: decode-text makes the database that the export reads further on. The help
    // text is in the list because it too is output that can be lost.
    for (const QStringList& arguments : {
             QStringList { QStringLiteral("decode-text"), QStringLiteral("--db"), db, paste },
             QStringList { QStringLiteral("import"), QStringLiteral("--db"), db, log },
             QStringList { QStringLiteral("export"), QStringLiteral("--db"), db },
             QStringList { QStringLiteral("export"), QStringLiteral("--help") },
         }) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QProcess cli;
        // Output is commonly held in a buffer, so a full device may show only when the buffer is
        // flushed at the end. A command that looked at no error after its last print would exit
        // with 0 here.
        cli.setStandardOutputFile(QStringLiteral("/dev/full"));
        cli.start(QStringLiteral(ORVANEDEC_CLI), arguments);
        ASSERT_TRUE(cli.waitForFinished(30000));
        EXPECT_EQ(cli.exitCode(), 1);
        EXPECT_TRUE(cli.readAllStandardError().contains(": standard output cannot be written: "));
    }
}

// Damage the open does not read, found by the store: said on stderr with the
// moved file's name, and the command stores into a new file and succeeds.
TEST_F(CliTest, DamageFoundByTheStoreIsMovedAsideAndTheCommandGoesOn)
{
    const QString paste = WritePaste(QStringLiteral("pass.txt"), 1, 2);
    const QString log = WritePaste(QStringLiteral("orvanecw20261220_10300_log.txt"), 1, 2);
    for (const auto& [command, file] : { std::pair { "decode-text", paste }, std::pair { "import", log } }) {
        SCOPED_TRACE(command);
        // A new folder for each command, since the first one leaves a sound database and a moved
        // file behind.
        QTemporaryDir place;
        const QString path = place.filePath(QStringLiteral("history.sqlite"));
        const QByteArray damaged = WriteDamagedDatabase(path);
        ASSERT_FALSE(damaged.isEmpty());
        const CliRun run = Cli({ QString::fromLatin1(command), QStringLiteral("--db"), path, file });
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QStringList aside
            = QDir(place.path()).entryList({ QStringLiteral("history.damaged-*.sqlite") }, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        // Stderr is compared as a whole: the move is said once, with the name the file really got,
        // and nothing else is said.
        EXPECT_EQ(run.err,
            QStringLiteral("orvanedec-cli: ") + history::MovedAsideMessage(path, place.filePath(aside[0])) + u'\n');
        QFile kept(place.filePath(aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The damaged file is kept byte for byte, so what can still be read from it is not lost by
        // the move.
        EXPECT_EQ(kept.readAll(), damaged);
        history::Database opened;
        ASSERT_TRUE(opened.open(path).ok());
        EXPECT_EQ(history::CountRows(opened, {}), 2);
    }
}

TEST_F(CliTest, ImportThenExportAsCsvAndJson)
{
    // The names carry the local time, here 10:30:00 on two days. Frames 0 to 2 go into the first
    // file and 3 and 4 into the second, so none is in both and all 5 are added.
    const QString first = WritePaste(QStringLiteral("orvanecw20261220_10300_log.txt"), 0, 3);
    const QString second = WritePaste(QStringLiteral("orvanecw20261221_10300_log.txt"), 3, 2);
    const CliRun imported = Cli({ QStringLiteral("import"), QStringLiteral("--db"), db, first, second });
    EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    EXPECT_TRUE(imported.out.contains(QStringLiteral("[1/2] %1: 3 frames added, 0 already stored.").arg(first)))
        << imported.out.toStdString();
    EXPECT_TRUE(imported.out.endsWith(QStringLiteral("5 frames added from 2 of 2 files.\n")));

    // 10:30 in Berlin is 09:30 UTC; --to with a date alone takes in that day.
    const QString json = dir.filePath(QStringLiteral("out.json"));
    const CliRun exported = Cli({ QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("--format"),
        QStringLiteral("json"), QStringLiteral("--to"), QStringLiteral("2026-12-20"), QStringLiteral("-o"), json });
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    // With -o the rows go to the file and stdout is free for this count; without it, as in the CSV
    // export below, stdout holds the rows themselves.
    EXPECT_EQ(exported.out, QStringLiteral("3 frames written to %1\n").arg(json));
    QFile file(json);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray objects = QJsonDocument::fromJson(file.readAll()).array();
    // Only the first file's 3 frames: the second file is of the 21st, past the end of the day
    // given.
    ASSERT_EQ(objects.size(), 3);
    EXPECT_EQ(
        objects[0].toObject()[QStringLiteral("received_utc")].toString(), QStringLiteral("2026-12-20T09:30:00.000Z"));
    EXPECT_EQ(
        objects[0].toObject()[QStringLiteral("source")].toString(), QStringLiteral("orvanecw20261220_10300_log.txt"));

    const CliRun csv = Cli({ QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("--from"),
        QStringLiteral("2026-12-21T09:30:00Z") });
    // The bound is the very instant of the second file, 10:30 local time, and takes it in: a
    // header row and 2 frames make 3 line ends.
    EXPECT_EQ(csv.out.count(QStringLiteral("\r\n")), 3) << csv.out.toStdString();
}

// The readings a user sees follow the locale; the export's values do not.
TEST_F(CliTest, ExportUnderACommaLocaleKeepsThePoint)
{
    const QString paste = WritePaste(QStringLiteral("pass.txt"), 1, 1);
    const CliRun decoded = Cli({ QStringLiteral("decode-text"), QStringLiteral("--db"), db, paste }, CommaLocale());
    // Shows first that the comma locale took hold in the child. Without it the checks on the
    // export would pass and prove nothing, so the test stops here.
    ASSERT_TRUE(decoded.out.contains(QStringLiteral("Solar Current          29,4 [mA]"))) << decoded.out.toStdString();
    const CliRun csv = Cli({ QStringLiteral("export"), QStringLiteral("--db"), db }, CommaLocale());
    const QStringList lines = csv.out.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 2);
    const QStringList fields = lines[1].split(u',');
    // A decimal comma in any column would split that value in two and give more fields than there
    // are names.
    ASSERT_EQ(fields.size(), history::ExportFieldNames().size());
    const QString solar = fields[history::ExportFieldNames().indexOf(QStringLiteral("solar_current_mA"))];
    EXPECT_FALSE(solar.contains(u',')) << solar.toStdString();
    EXPECT_EQ(solar.toDouble(), ChannelValue(0, "03"));
}

// A malformed byte before the fields shifts them, as in a paste: the import
// stores the frame as the window would, and says so for the file and at the end.
TEST_F(CliTest, ImportSaysWhichFramesAnInvisibleCharacterMayHaveShifted)
{
    QByteArray log;
    for (int n = 1; n <= 3; ++n) {
        QByteArray line = QByteArray::fromStdString(CwLine(FrameFields(n)));
        // "HI HI " takes bytes 0 to 5, so the byte goes in at 6, before the first field. 0xff
        // occurs in no valid UTF-8, which is why the line is built as bytes and not as a QString.
        if (n == 2)
            line.insert(6, '\xff'); // right after "HI HI "
        log += line + "\r\n";
    }
    const QString path = dir.filePath(QStringLiteral("orvanecw20261220_10300_log.txt"));
    WriteBytes(path, log);
    const CliRun run = Cli({ QStringLiteral("import"), QStringLiteral("--db"), db, path });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("%1: 3 frames added, 0 already stored. Frame 2 holds an invisible "
                                                "character: its readings may be shifted.\n")
                                     .arg(path)))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith(QStringLiteral(
        "3 frames added from 1 of 1 files.\n1 frame holds an invisible character: its readings may be shifted.\n")))
        << run.out.toStdString();
    EXPECT_EQ(StoredRows(), 3);
}

// Killed in the middle of a large import: the file opens, every file whose
// transaction was committed is whole, and no file is there in part.
TEST_F(CliTest, ImportKilledHalfwayLeavesWholeFilesOnly)
{
    constexpr int Files = 600;
    constexpr int FramesPerFile = 51;
    QStringList paths;
    // Every file holds the same 51 frames, so only their times keep them apart. The step of 1800 s
    // is 30 minutes, more than the 20 within which a frame counts as seen again; closer files
    // would lose rows to each other and look like files stored in part.
    for (int i = 0; i < Files; ++i) {
        // A file per minute, far enough apart that no frame is another's.
        const QDateTime written = QDateTime(QDate(2026, 12, 1), QTime(0, 0)).addSecs(1800 * i);
        QStringList lines;
        for (int n = 0; n < FramesPerFile; ++n)
            lines << QString::fromStdString(CwLine(FrameFields(n)));
        const QString name = StampedFileName(LogSuffix, written);
        ASSERT_TRUE(WriteTextFile(dir.path(), name, lines.join(QStringLiteral("\r\n"))).ok);
        paths << dir.filePath(name);
    }
    // The schema is made before the import starts, so the kill falls among the files' transactions
    // and not into the making of the database.
    ASSERT_TRUE(history::Database().open(db).ok());

    QProcess cli;
    cli.start(
        QStringLiteral(ORVANEDEC_CLI), QStringList { QStringLiteral("import"), QStringLiteral("--db"), db } + paths);
    QStringList reported;
    QByteArray pending;
    // Waits for 20 reports out of 600, which leaves most of the work undone when the kill comes.
    // The loop also ends when the process exits or stays silent for 30 s, and the check after it
    // then fails with what stderr holds.
    while (reported.size() < 20 && cli.waitForReadyRead(30000)) {
        // A read may end in the middle of a line. The rest stays in pending until its line end
        // arrives, so that no cut name gets into reported.
        pending += cli.readAllStandardOutput();
        while (pending.contains('\n')) {
            const qsizetype end = pending.indexOf('\n');
            reported << QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
        }
    }
    ASSERT_GE(reported.size(), 20) << cli.readAllStandardError().toStdString();
    cli.kill(); // SIGKILL
    ASSERT_TRUE(cli.waitForFinished(30000));
    // A crash exit shows that the signal met a running import; one that had already finished would
    // give a normal exit, and the test would have shown nothing.
    EXPECT_EQ(cli.exitStatus(), QProcess::CrashExit);

    history::Database reopened;
    history::OpenOptions check;
    check.checkIntegrity = true;
    const history::Status status = reopened.open(db, check);
    ASSERT_TRUE(status.ok()) << status.message.toStdString();
    // A journal left by the kill is ordinary for SQLite and must not be taken for damage, which
    // would move the whole history aside.
    EXPECT_TRUE(status.movedAside.isEmpty());
    EXPECT_EQ(Scalar(reopened, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));

    int whole = 0;
    for (const QString& path : paths) {
        // The third member of the filter is the source, the file's name without its folder, as the
        // import stores it.
        const qint64 rows = history::CountRows(reopened, { {}, {}, QFileInfo(path).fileName() });
        EXPECT_TRUE(rows == 0 || rows == FramesPerFile) << path.toStdString() << ": " << rows;
        whole += rows == FramesPerFile;
    }
    // Every file reported done is there, and the kill came before the end.
    EXPECT_GE(whole, static_cast<int>(reported.size()));
    EXPECT_LT(whole, Files);
    for (const QString& line : reported) {
        // A report reads "[1/600] path: 51 frames added, ...". The second word is the path with
        // its colon, which chopped(1) takes off; this holds as long as the path has no space in
        // it.
        const QString name = QFileInfo(line.section(u' ', 1, 1).chopped(1)).fileName();
        EXPECT_EQ(history::CountRows(reopened, { {}, {}, name }), FramesPerFile) << line.toStdString();
    }
}

} // namespace

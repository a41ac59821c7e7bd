// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli's history subcommands, run as the user runs them; and an
// import killed halfway.
#include "history/Export.h"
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

using namespace orvanedec;
using namespace orvanedec::test;

namespace {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

CliRun Cli(
    const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess cli;
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(ORVANEDEC_CLI), arguments);
    CliRun run;
    if (!cli.waitForFinished(60000)) {
        ADD_FAILURE() << "orvanedec-cli did not finish";
        return run;
    }
    run.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    run.out = QString::fromUtf8(cli.readAllStandardOutput());
    run.err = QString::fromUtf8(cli.readAllStandardError());
    return run;
}

QProcessEnvironment CommaLocale()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    return environment;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db = dir.filePath(QStringLiteral("history.sqlite"));
    }

    QString WritePaste(const QString& name, int first, int count)
    {
        QStringList lines;
        for (int n = first; n < first + count; ++n)
            lines << QString::fromStdString(CwLine(FrameFields(n)));
        EXPECT_TRUE(WriteTextFile(dir.path(), name, lines.join(QStringLiteral("\r\n"))).ok);
        return dir.filePath(name);
    }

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

    const CliRun again = Cli({ QStringLiteral("decode-text"), QStringLiteral("--db"), db, paste });
    EXPECT_TRUE(again.out.endsWith(QStringLiteral("2 frames decoded: 0 stored, 2 seen again within 20 minutes.\n")));
    EXPECT_EQ(StoredRows(), 2);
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
            2, "--from 'yesterday' is not an ISO 8601" },
        { "unknown option", { QStringLiteral("export"), QStringLiteral("--colour") }, 2, "colour" },
        { "database in a place that cannot hold one",
            { QStringLiteral("export"), QStringLiteral("--db"), QStringLiteral("/proc/orvanedec/history.sqlite") }, 1,
            "The history database /proc/orvanedec/history.sqlite cannot be opened" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = Cli(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.err))) << run.err.toStdString();
    }

    // A damaged database is moved aside: said on stderr, and the export goes on.
    const CliRun run
        = Cli({ QStringLiteral("export"), QStringLiteral("--db"), dir.filePath(QStringLiteral("damaged.sqlite")) });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains(QStringLiteral("was damaged; it was moved aside as"))) << run.err.toStdString();
    EXPECT_EQ(run.out, history::ExportFieldNames().join(u',') + QStringLiteral("\r\n"));
}

// Damage the open does not read, found by the store: said on stderr with the
// moved file's name, and the command stores into a new file and succeeds.
TEST_F(CliTest, DamageFoundByTheStoreIsMovedAsideAndTheCommandGoesOn)
{
    const QString paste = WritePaste(QStringLiteral("pass.txt"), 1, 2);
    const QString log = WritePaste(QStringLiteral("orvanecw20261220_10300_log.txt"), 1, 2);
    for (const auto& [command, file] : { std::pair { "decode-text", paste }, std::pair { "import", log } }) {
        SCOPED_TRACE(command);
        QTemporaryDir place;
        const QString path = place.filePath(QStringLiteral("history.sqlite"));
        const QByteArray damaged = WriteDamagedDatabase(path);
        ASSERT_FALSE(damaged.isEmpty());
        const CliRun run = Cli({ QString::fromLatin1(command), QStringLiteral("--db"), path, file });
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QStringList aside
            = QDir(place.path()).entryList({ QStringLiteral("history.damaged-*.sqlite") }, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(run.err,
            QStringLiteral("orvanedec-cli: ") + history::MovedAsideMessage(path, place.filePath(aside[0])) + u'\n');
        QFile kept(place.filePath(aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damaged);
        history::Database opened;
        ASSERT_TRUE(opened.open(path).ok());
        EXPECT_EQ(history::CountRows(opened, {}), 2);
    }
}

TEST_F(CliTest, ImportThenExportAsCsvAndJson)
{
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
    EXPECT_EQ(exported.out, QStringLiteral("3 frames written to %1\n").arg(json));
    QFile file(json);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray objects = QJsonDocument::fromJson(file.readAll()).array();
    ASSERT_EQ(objects.size(), 3);
    EXPECT_EQ(
        objects[0].toObject()[QStringLiteral("received_utc")].toString(), QStringLiteral("2026-12-20T09:30:00.000Z"));
    EXPECT_EQ(
        objects[0].toObject()[QStringLiteral("source")].toString(), QStringLiteral("orvanecw20261220_10300_log.txt"));

    const CliRun csv = Cli({ QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("--from"),
        QStringLiteral("2026-12-21T09:30:00Z") });
    EXPECT_EQ(csv.out.count(QStringLiteral("\r\n")), 3) << csv.out.toStdString();
}

// The readings a user sees follow the locale; the export's values do not.
TEST_F(CliTest, ExportUnderACommaLocaleKeepsThePoint)
{
    const QString paste = WritePaste(QStringLiteral("pass.txt"), 1, 1);
    const CliRun decoded = Cli({ QStringLiteral("decode-text"), QStringLiteral("--db"), db, paste }, CommaLocale());
    ASSERT_TRUE(decoded.out.contains(QStringLiteral("Solar Current          29,4 [mA]"))) << decoded.out.toStdString();
    const CliRun csv = Cli({ QStringLiteral("export"), QStringLiteral("--db"), db }, CommaLocale());
    const QStringList lines = csv.out.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 2);
    const QStringList fields = lines[1].split(u',');
    ASSERT_EQ(fields.size(), history::ExportFieldNames().size());
    const QString solar = fields[history::ExportFieldNames().indexOf(QStringLiteral("solar_current_mA"))];
    EXPECT_FALSE(solar.contains(u',')) << solar.toStdString();
    EXPECT_EQ(solar.toDouble(), ChannelValue(0, "03"));
}

// Killed in the middle of a large import: the file opens, every file whose
// transaction was committed is whole, and no file is there in part.
TEST_F(CliTest, ImportKilledHalfwayLeavesWholeFilesOnly)
{
    constexpr int Files = 600;
    constexpr int FramesPerFile = 51;
    QStringList paths;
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
    ASSERT_TRUE(history::Database().open(db).ok());

    QProcess cli;
    cli.start(
        QStringLiteral(ORVANEDEC_CLI), QStringList { QStringLiteral("import"), QStringLiteral("--db"), db } + paths);
    QStringList reported;
    QByteArray pending;
    while (reported.size() < 20 && cli.waitForReadyRead(30000)) {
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
    EXPECT_EQ(cli.exitStatus(), QProcess::CrashExit);

    history::Database reopened;
    history::OpenOptions check;
    check.checkIntegrity = true;
    const history::Status status = reopened.open(db, check);
    ASSERT_TRUE(status.ok()) << status.message.toStdString();
    EXPECT_TRUE(status.movedAside.isEmpty());
    EXPECT_EQ(Scalar(reopened, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));

    int whole = 0;
    for (const QString& path : paths) {
        const qint64 rows = history::CountRows(reopened, { {}, {}, QFileInfo(path).fileName() });
        EXPECT_TRUE(rows == 0 || rows == FramesPerFile) << path.toStdString() << ": " << rows;
        whole += rows == FramesPerFile;
    }
    // Every file reported done is there, and the kill came before the end.
    EXPECT_GE(whole, static_cast<int>(reported.size()));
    EXPECT_LT(whole, Files);
    for (const QString& line : reported) {
        const QString name = QFileInfo(line.section(u' ', 1, 1).chopped(1)).fileName();
        EXPECT_EQ(history::CountRows(reopened, { {}, {}, name }), FramesPerFile) << line.toStdString();
    }
}

} // namespace

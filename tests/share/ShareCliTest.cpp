// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli share run as a process against the tests' own server.
#include "LoopbackServer.h"
#include "history/Database.h"
#include "history/Store.h"
#include "support/CwLines.h"
#include "support/QtPrinters.h"

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using orvanedec::test::LoopbackServer;
using orvanedec::test::ProcessEventsUntil;
using orvanedec::test::Reply;

namespace {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

QString Line(const char* field)
{
    return QString::fromStdString(orvanedec::test::CwLine(orvanedec::test::SameFields(field))).remove(u' ');
}

class ShareCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.listen());
        orvanedec::history::Database db;
        ASSERT_TRUE(db.open(database()).ok());
        orvanedec::history::PassRecorder recorder(db);
        orvanedec::history::PassFrames frames;
        frames.pass = 1;
        frames.newPass = true;
        frames.startUtc = QDateTime(QDate(2026, 12, 21), QTime(14, 3, 12), Qt::UTC);
        frames.frameOffsets = { 0, 2 };
        frames.lines = { Line("01"), Line("02") };
        ASSERT_TRUE(recorder.record(frames).status.ok());
    }

    QString database() const { return dir.filePath("history.sqlite"); }

    // The station and server given on the command line; the user's settings
    // stay out of it through a settings folder of the test's own.
    CliRun share(QStringList arguments, bool station = true) { return shareWith(server, arguments, station); }

    CliRun shareWith(const LoopbackServer& to, QStringList arguments, bool station = true)
    {
        arguments.prepend("share");
        arguments << "--db" << database();
        if (station)
            arguments << "--url" << to.url().toString() << "--callsign"
                      << "JA1XYZ"
                      << "--locator"
                      << "PM95vq"
                      << "--norad"
                      << "99999";
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        environment.insert("HOME", dir.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ORVANEDEC_CLI), arguments);
        // The server answers from this event loop while the process runs.
        const bool done = ProcessEventsUntil([&] { return process.state() == QProcess::NotRunning; }, 60000);
        EXPECT_TRUE(done);
        return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError()) };
    }

    QTemporaryDir dir;
    LoopbackServer server;
};

TEST_F(ShareCliTest, QueuesSendsOnceAndRetriesTheFailedWhenAsked)
{
    const QString url = server.url().toString();
    const CliRun dry = share({ "--since", "2026-12-21", "--dry-run" });
    EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(dry.out.count("POST " + url + "\n"), 2) << dry.out.toStdString();
    EXPECT_TRUE(dry.out.contains("timestamp=2026-12-21T14%3A03%3A14.000Z&frame=" + Line("02").mid(4)));
    EXPECT_TRUE(dry.out.contains("&longitude=139.7917E&latitude=35.6875N&"));
    EXPECT_TRUE(dry.out.endsWith("2 requests would be sent; nothing was sent.\n"));

    // The dry run queued nothing: without --since nothing is due.
    const CliRun nothing = share({});
    EXPECT_EQ(nothing.out, "Nothing is queued.\n");

    server.script({ Reply(200, "stored"), Reply(400, "bad frame") });
    const CliRun first = share({ "--since", "2026-12-21T14:00:00Z" });
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_EQ(first.out,
        "2026-12-21T14:03:12.000Z " + url + ": sent (HTTP 200: stored)\n" + "2026-12-21T14:03:14.000Z " + url
            + ": failed: HTTP 400: bad frame\n");
    EXPECT_EQ(server.requests().size(), 2);

    const CliRun again = share({ "--since", "2026-12-21" });
    EXPECT_EQ(again.out, "Nothing is queued.\n");
    EXPECT_EQ(server.requests().size(), 2);

    server.script({ Reply(201, "now stored") });
    const CliRun retried = share({ "--retry-failed" });
    EXPECT_EQ(retried.exitCode, 0) << retried.err.toStdString();
    EXPECT_EQ(retried.out, "2026-12-21T14:03:14.000Z " + url + ": sent (HTTP 201: now stored)\n");
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(QUrlQuery(QString::fromLatin1(server.requests()[2].body)).queryItemValue("frame"), Line("02").mid(4));
}

TEST_F(ShareCliTest, AnHttpsServerIsUsedOnlyOnceItsCertificateVerifies)
{
    QString error;
    const auto tls = orvanedec::test::MakeSelfSignedTls(dir.path(), &error);
    ASSERT_TRUE(tls) << error.toStdString();
    LoopbackServer https(tls);
    ASSERT_TRUE(https.listen());
    const QString url = https.url().toString();

    const CliRun refused = shareWith(https, { "--since", "2026-12-21" });
    EXPECT_EQ(refused.exitCode, 1);
    const QStringList lines = refused.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << refused.out.toStdString();
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains(url + ": failed: the server's certificate does not verify: ")) << line.toStdString();
    EXPECT_TRUE(https.requests().isEmpty());

    const CliRun trusted = shareWith(https, { "--retry-failed", "--ca-file", dir.filePath("ca.pem") });
    EXPECT_EQ(trusted.exitCode, 0) << trusted.err.toStdString();
    EXPECT_EQ(trusted.out.count(url + ": sent (HTTP 200: OK)\n"), 2) << trusted.out.toStdString();
    EXPECT_EQ(https.requests().size(), 2);
}

// The window's sender is posting the second frame as the command runs.
TEST_F(ShareCliTest, LeavesAnEntryThatAnotherSenderHoldsToIt)
{
    const QString url = server.url().toString();
    {
        orvanedec::history::Database db;
        ASSERT_TRUE(db.open(database()).ok());
        QSqlQuery query(db.connection());
        ASSERT_TRUE(query.prepare("INSERT INTO share_queue (frame_id, server, state, queued_ms, next_attempt_ms, "
                                  "claim_owner, claim_expires_ms) VALUES (?, ?, 'queued', 0, 0, ?, ?)"));
        const qint64 inAnHour = QDateTime::currentDateTimeUtc().addSecs(3600).toMSecsSinceEpoch();
        query.addBindValue(QVariantList { 1, 2 });
        query.addBindValue(QVariantList { url, url });
        query.addBindValue(QVariantList { QVariant(), "gui-host:77:00beef" });
        query.addBindValue(QVariantList { QVariant(), inAnHour });
        ASSERT_TRUE(query.execBatch()) << query.lastError().text().toStdString();
    }
    const CliRun run = share({});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out,
        "2026-12-21T14:03:12.000Z " + url
            + ": sent (HTTP 200: OK)\n1 frame was being sent by another orvanedec at the same time; left to it.\n");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(QUrlQuery(QString::fromLatin1(server.requests()[0].body)).queryItemValue("frame"), Line("01").mid(4));

    // Everything left is held by the other sender: nothing was sent, and the status says so.
    {
        orvanedec::history::Database db;
        ASSERT_TRUE(db.open(database()).ok());
        QSqlQuery query(db.connection());
        ASSERT_TRUE(query.prepare(
            "UPDATE share_queue SET state = 'queued', claim_owner = 'gui-host:77:00beef', claim_expires_ms = ?"));
        query.addBindValue(QDateTime::currentDateTimeUtc().addSecs(3600).toMSecsSinceEpoch());
        ASSERT_TRUE(query.exec());
    }
    const CliRun held = share({});
    EXPECT_EQ(held.exitCode, 3) << held.err.toStdString();
    EXPECT_EQ(held.out, "2 frames were being sent by another orvanedec at the same time; left to it.\n");
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ShareCliTest, RefusesWhatCannotBeSentBeforeAnyConnection)
{
    const QString port = QString::number(server.port());
    struct Case {
        QStringList arguments;
        QString error;
    };
    const Case cases[] = {
        { { "--url", "http://0.0.0.0:" + port + "/telemetry", "--callsign", "JA1XYZ", "--lat", "35.6", "--lon", "139.7",
              "--norad", "99999", "--since", "2026-12-21" },
            "orvanedec-cli: share: Refused http://0.0.0.0:" + port
                + "/telemetry: plain http:// is allowed only to a loopback address (127.0.0.1, [::1]); use "
                  "https://\n" },
        { { "--url", "http://127.0.0.1:" + port + "/", "--since", "2026-12-21" },
            "orvanedec-cli: share: nothing can be sent: no call sign, no position, no NORAD ID (set them in Settings > "
            "Sharing… or with --callsign, --locator or --lat/--lon, --norad and --url)\n" },
        { { "--url", "http://127.0.0.1:" + port + "/", "--callsign", "JA1XYZ", "--locator", "ZZ99", "--norad", "1" },
            "orvanedec-cli: share: --locator 'ZZ99' is not a Maidenhead locator\n" },
        { { "--url", "http://127.0.0.1:" + port + "/", "--callsign", "JA1XYZ", "--lat", "95", "--lon", "0", "--norad",
              "1" },
            "orvanedec-cli: share: --lat and --lon must both be given, in degrees (-90..90, -180..180)\n" },
        { { "--since", "yesterday" }, "orvanedec-cli: share: --since 'yesterday' is not an ISO 8601 date or time\n" },
    };
    for (const Case& c : cases) {
        const CliRun run = share(c.arguments, false);
        EXPECT_EQ(run.exitCode, 2) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(run.err, c.error);
    }
    EXPECT_EQ(server.connections(), 0);
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/ShareRound.h"

#include "LoopbackServer.h"
#include "history/Database.h"
#include "history/Store.h"
#include "support/CwLines.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <algorithm>

#include <gtest/gtest.h>

using namespace orvanedec::share;
using namespace std::chrono_literals;
using orvanedec::test::LoopbackServer;
using orvanedec::test::ProcessEventsUntil;
using orvanedec::test::Reply;

namespace {

const QDateTime PassStart(QDate(2026, 12, 21), QTime(14, 3, 12, 45), Qt::UTC);

QString Line(const char* field)
{
    return QString::fromStdString(orvanedec::test::CwLine(orvanedec::test::SameFields(field))).remove(u' ');
}

QUrlQuery Form(const QByteArray& body)
{
    QByteArray text = body;
    text.replace('+', ' ');
    return QUrlQuery(QString::fromLatin1(text));
}

class ShareRoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        open();
        station = { QStringLiteral("JA1XYZ"), 35.6812, 139.7671, 99999 };
        ASSERT_TRUE(server.listen());
    }

    void open()
    {
        db = std::make_unique<orvanedec::history::Database>();
        const auto status = db->open(dir.filePath("history.sqlite"));
        ASSERT_TRUE(status.ok()) << status.message.toStdString();
        recorder = std::make_unique<orvanedec::history::PassRecorder>(*db);
        queue = std::make_unique<ShareQueue>(*db);
    }

    // A new pass of these lines, a second and a half apart.
    void paste(
        const QStringList& lines, const QDateTime& start = PassStart, bool estimated = false, bool partial = false)
    {
        orvanedec::history::PassFrames frames;
        frames.pass = ++pass;
        frames.newPass = true;
        frames.startUtc = start;
        frames.estimatedTime = estimated;
        for (qsizetype i = 0; i < lines.size(); ++i)
            frames.frameOffsets << 1.5 * double(i);
        frames.lines = lines;
        frames.partial = QList<bool>(lines.size(), partial);
        const auto result = recorder->record(frames);
        ASSERT_TRUE(result.status.ok()) << result.status.message.toStdString();
    }

    RoundSummary round(const QStringList& servers, bool dryRun = false, bool ignoreBackoff = false)
    {
        return roundWith(sender, servers, dryRun, ignoreBackoff);
    }

    RoundSummary roundWith(Sender& with, const QStringList& servers, bool dryRun = false, bool ignoreBackoff = false)
    {
        ShareRound run(*queue, with, [this] { return now; });
        QSignalSpy finished(&run, &ShareRound::finished);
        run.start({ station, servers, dryRun, ignoreBackoff });
        EXPECT_TRUE(ProcessEventsUntil([&] { return finished.size() == 1; }, 15000));
        return finished.isEmpty() ? RoundSummary {} : finished[0][0].value<RoundSummary>();
    }

    QString url() const { return server.url().toString(); }

    QTemporaryDir dir;
    std::unique_ptr<orvanedec::history::Database> db;
    std::unique_ptr<orvanedec::history::PassRecorder> recorder;
    std::unique_ptr<ShareQueue> queue;
    LoopbackServer server;
    Sender sender { [] {
        SenderOptions fast;
        fast.timeoutMs = 300;
        return fast;
    }() };
    Station station;
    QDateTime now = QDateTime::currentDateTimeUtc();
    quint64 pass = 0;
};

TEST_F(ShareRoundTest, OnlyNewFramesOfTheProgramsOwnPassesAreQueuedForEveryServer)
{
    const QStringList servers { "https://a.example.org/", "https://b.example.org/" };
    paste({ Line("01"), Line("02"), Line("03") });
    EXPECT_EQ(queue->queueNewFrames(servers, true, now), 6);
    EXPECT_EQ(queue->queueNewFrames(servers, true, now), 0);

    paste({ Line("01"), Line("02") }, PassStart.addSecs(60)); // seen again within 20 minutes
    EXPECT_EQ(queue->queueNewFrames(servers, true, now), 0);

    paste({ Line("04") }, PassStart.addSecs(120), true); // its time is a guess
    EXPECT_EQ(queue->queueNewFrames(servers, true, now), 0);
    paste({ Line("08") }, PassStart.addSecs(150), false, true); // heard cut off
    EXPECT_EQ(queue->queueNewFrames(servers, true, now), 0);

    auto imported = orvanedec::history::RecordFromLine(Line("05"), PassStart.addSecs(180), "old_log.txt", false);
    ASSERT_TRUE(imported);
    ASSERT_TRUE(db->connection().transaction());
    ASSERT_TRUE(orvanedec::history::StoreImportedFrames(*db, { *imported }, "old_log.txt").status.ok());
    ASSERT_TRUE(db->connection().commit());
    EXPECT_EQ(queue->queueNewFrames(servers, true, now), 0);

    paste({ Line("06") }, PassStart.addSecs(240));
    EXPECT_EQ(queue->queueNewFrames(servers, false, now), 0); // sharing off
    EXPECT_EQ(queue->queueNewFrames(servers, true, now), 0); // and not queued later either

    paste({ Line("07") }, PassStart.addSecs(300));
    EXPECT_EQ(queue->queueNewFrames(servers, true, now), 2);

    // --since takes every stored frame, whatever its pass; queued ones stay as they are.
    EXPECT_EQ(queue->queueSince(PassStart, servers.mid(0, 1), now), 3); // 04, 05 and 06
    EXPECT_EQ(queue->due(servers, now, false).size(), 11);
}

TEST_F(ShareRoundTest, AFrameAnEditAddsInPlaceOfARemovedOneIsQueued)
{
    const QStringList servers { "https://a.example.org/" };
    orvanedec::history::PassFrames frames;
    frames.pass = ++pass;
    frames.newPass = true;
    frames.startUtc = PassStart;
    frames.lines = { Line("01"), Line("02"), Line("03") };
    ASSERT_TRUE(recorder->record(frames).status.ok());
    EXPECT_EQ(queue->queueNewFrames(servers, true, now), 3);

    // The last line taken away, then another typed in its place: the new row
    // may get the number the removed one had.
    frames.newPass = false;
    frames.lines = { Line("01"), Line("02") };
    ASSERT_EQ(recorder->record(frames).removed, 1);
    frames.lines = { Line("01"), Line("02"), Line("0F") };
    ASSERT_EQ(recorder->record(frames).inserted, 1);
    EXPECT_EQ(queue->queueNewFrames(servers, true, now), 1);
    const auto due = queue->due(servers, now, false);
    ASSERT_EQ(due.size(), 3);
    EXPECT_EQ(due[2].line, Line("0F"));
}

TEST_F(ShareRoundTest, AKnownFrameArrivesWithItsFieldsTimeAndPosition)
{
    paste({ Line("0A"), Line("B7") });
    ASSERT_EQ(queue->queueNewFrames({ url() }, true, now), 2);
    const RoundSummary summary = round({ url() });
    EXPECT_EQ(summary.servers[url()].sent, 2);
    ASSERT_EQ(server.requests().size(), 2);
    const QUrlQuery second = Form(server.requests()[1].body);
    const QList<QPair<QString, QString>> want {
        { "noradID", "99999" },
        { "source", "JA1XYZ" },
        { "timestamp", "2026-12-21T14:03:13.545Z" },
        { "frame", Line("B7").mid(4).toUpper() },
        { "locator", "longLat" },
        { "longitude", "139.7671E" },
        { "latitude", "35.6812N" },
        { "version", "orvanedec " ORVANEDEC_VERSION },
    };
    EXPECT_EQ(second.queryItems(QUrl::FullyDecoded), want);
}

TEST_F(ShareRoundTest, SentFramesAreNeverSentAgain)
{
    paste({ Line("01"), Line("02") });
    queue->queueNewFrames({ url() }, true, now);
    EXPECT_EQ(round({ url() }).servers[url()].sent, 2);

    EXPECT_EQ(queue->queueSince(PassStart, { url() }, now), 0);
    EXPECT_EQ(queue->retryFailed({ url() }, now), 0);
    EXPECT_EQ(round({ url() }, false, true).requests, 0);
    EXPECT_EQ(server.requests().size(), 2);

    const auto entries = queue->entriesOf({ 1, 2 });
    ASSERT_EQ(entries.size(), 2);
    for (const QueueEntry& entry : entries) {
        EXPECT_EQ(entry.state, EntryState::Sent);
        EXPECT_EQ(entry.httpStatus, 200);
        EXPECT_EQ(entry.doneUtc, now);
    }
}

TEST_F(ShareRoundTest, AServerErrorIsRetriedAfterItsBackoffAndSentOnce)
{
    server.script({ Reply(500, "try later"), Reply(201, "stored") });
    paste({ Line("01") });
    queue->queueNewFrames({ url() }, true, now);

    const RoundSummary first = round({ url() });
    EXPECT_EQ(first.servers[url()].waiting, 1);
    EXPECT_EQ(first.servers[url()].lastProblem, "HTTP 500: try later");
    const auto waiting = queue->entriesOf({ 1 });
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(waiting[0].attempts, 1);
    EXPECT_EQ(waiting[0].nextAttemptUtc, now.addSecs(30));

    now = now.addSecs(29);
    EXPECT_EQ(round({ url() }).requests, 0);
    now = now.addSecs(1);
    EXPECT_EQ(round({ url() }).servers[url()].sent, 1);
    now = now.addSecs(3600);
    EXPECT_EQ(round({ url() }, false, true).requests, 0);
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(queue->entriesOf({ 1 })[0].httpStatus, 201);
}

TEST_F(ShareRoundTest, BackoffDoublesFromHalfAMinuteToAnHour)
{
    const std::pair<int, std::chrono::seconds> cases[] = {
        { 1, 30s },
        { 2, 60s },
        { 3, 120s },
        { 7, 1920s },
        { 8, 3600s },
        { 40, 3600s },
    };
    for (const auto& [attempts, delay] : cases)
        EXPECT_EQ(RetryDelay(attempts).count(), delay.count()) << attempts;
}

TEST(ShareQueueTest, AnEntrysStateReadsAsWhatBecameOfIt)
{
    const QDateTime at(QDate(2026, 12, 21), QTime(14, 3, 15), Qt::UTC);
    struct Case {
        EntryState state;
        int attempts;
        int httpStatus;
        const char* reason;
        const char* text;
    };
    const Case cases[] = {
        { EntryState::Queued, 0, 0, "", "queued" },
        { EntryState::Queued, 2, 503, "HTTP 503: busy", "queued, next attempt 2026-12-21T14:03:15Z (HTTP 503: busy)" },
        { EntryState::Sent, 0, 201, "HTTP 201: stored", "sent 2026-12-21T14:03:15Z (HTTP 201)" },
        { EntryState::Failed, 0, 400, "HTTP 400: bad frame", "failed: HTTP 400: bad frame" },
    };
    for (const Case& c : cases) {
        QueueEntry entry;
        entry.state = c.state;
        entry.attempts = c.attempts;
        entry.httpStatus = c.httpStatus;
        entry.reason = QString::fromUtf8(c.reason);
        entry.nextAttemptUtc = at;
        entry.doneUtc = at;
        EXPECT_EQ(StateText(entry), c.text);
    }
}

TEST_F(ShareRoundTest, AClientErrorFailsWithTheServersMessageAndIsNotRetried)
{
    server.script({ Reply(400, "frame too short") });
    paste({ Line("01") });
    queue->queueNewFrames({ url() }, true, now);
    const RoundSummary summary = round({ url() });
    EXPECT_EQ(summary.servers[url()].failed, 1);
    EXPECT_EQ(summary.servers[url()].lastProblem, "HTTP 400: frame too short");
    EXPECT_EQ(queue->entriesOf({ 1 })[0].state, EntryState::Failed);
    EXPECT_EQ(queue->entriesOf({ 1 })[0].reason, "HTTP 400: frame too short");

    now = now.addDays(1);
    EXPECT_EQ(round({ url() }, false, true).requests, 0);
    EXPECT_EQ(server.requests().size(), 1);
    // Unless asked to.
    EXPECT_EQ(queue->retryFailed({ url() }, now), 1);
    EXPECT_EQ(round({ url() }).requests, 1);
}

TEST_F(ShareRoundTest, OfflineAtFirstThenOnlineSendsTheQueueInOrder)
{
    const QUrl address = server.url();
    const quint16 port = server.port();
    server.close();
    paste({ Line("01"), Line("02"), Line("03") });
    queue->queueNewFrames({ address.toString() }, true, now);

    const RoundSummary offline = round({ address.toString() });
    EXPECT_EQ(offline.requests, 1); // the others wait without trying
    EXPECT_EQ(offline.servers[address.toString()].waiting, 3);

    // Still queued after a restart of the program.
    open();
    ASSERT_TRUE(server.listen(port));
    now = now.addSecs(30);
    EXPECT_EQ(round({ address.toString() }).servers[address.toString()].sent, 3);
    ASSERT_EQ(server.requests().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Form(server.requests()[i].body).queryItemValue("frame"),
            Line(i == 0      ? "01"
                    : i == 1 ? "02"
                             : "03")
                .mid(4));
}

TEST_F(ShareRoundTest, AServerThatDoesNotAnswerTimesOutAndWaits)
{
    server.script({ Reply::Silent() });
    paste({ Line("01") });
    queue->queueNewFrames({ url() }, true, now);
    const RoundSummary summary = round({ url() });
    EXPECT_EQ(summary.servers[url()].waiting, 1);
    EXPECT_EQ(summary.servers[url()].lastProblem, "no answer within 0.3 s");
    EXPECT_EQ(queue->entriesOf({ 1 })[0].state, EntryState::Queued);
}

// Stalling servers are tried side by side: each has its request before any
// of them has timed out, and a server that answers is not held up by them.
TEST_F(ShareRoundTest, ServersAreSentToSideBySide)
{
    std::vector<std::unique_ptr<LoopbackServer>> stalling;
    QStringList servers;
    for (int i = 0; i < 4; ++i) {
        stalling.push_back(std::make_unique<LoopbackServer>());
        ASSERT_TRUE(stalling.back()->listen());
        stalling.back()->script({ Reply::Silent() });
        servers << stalling.back()->url().toString();
    }
    servers << url();
    paste({ Line("01"), Line("02") });
    queue->queueNewFrames(servers, true, now);
    SenderOptions options;
    options.timeoutMs = 3000;
    Sender patient(options);
    ShareRound run(*queue, patient, [this] { return now; });
    QSignalSpy done(&run, &ShareRound::entryDone);
    QSignalSpy finished(&run, &ShareRound::finished);
    run.start({ station, servers, false, false });
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            return std::all_of(
                       stalling.begin(), stalling.end(), [](const auto& s) { return s->requests().size() == 1; })
                && server.requests().size() == 2 && done.size() >= 2;
        },
        15000));
    // Only the answering server's two frames are done; the stalling ones wait on their own time limits.
    EXPECT_EQ(done.size(), 2);
    ASSERT_TRUE(ProcessEventsUntil([&] { return finished.size() == 1; }, 15000));
    const RoundSummary summary = finished[0][0].value<RoundSummary>();
    EXPECT_EQ(summary.servers[url()].sent, 2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(summary.servers[servers[i]].waiting, 2) << i;
        EXPECT_EQ(stalling[static_cast<std::size_t>(i)]->requests().size(), 1) << i; // the second frame waits too
    }
}

TEST_F(ShareRoundTest, ACaFileThatCannotBeReadStopsTheRoundAndLeavesTheQueueAsItWas)
{
    paste({ Line("01") });
    queue->queueNewFrames({ url() }, true, now);
    SenderOptions options;
    options.caFile = dir.filePath("missing.pem");
    Sender unusable(options);
    const RoundSummary summary = roundWith(unusable, { url() });
    EXPECT_EQ(summary.error, "Cannot read the CA file " + options.caFile + ": No such file or directory");
    EXPECT_EQ(summary.requests, 0);
    EXPECT_EQ(server.connections(), 0);
    const auto entries = queue->entriesOf({ 1 });
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].state, EntryState::Queued);
    EXPECT_EQ(entries[0].attempts, 0);
}

TEST_F(ShareRoundTest, ADryRunShowsTheRequestsAndSendsNothing)
{
    paste({ Line("01"), Line("02") });
    queue->queueNewFrames({ url() }, true, now);
    const RoundSummary summary = round({ url() }, true);
    EXPECT_EQ(summary.requests, 2);
    EXPECT_EQ(server.connections(), 0);
    const QString first
        = QStringLiteral("POST %1\nContent-Type: application/x-www-form-urlencoded\n\nnoradID=99999&"
                         "source=JA1XYZ&timestamp=2026-12-21T14%3A03%3A12.045Z&frame=%2&locator="
                         "longLat&longitude=139.7671E&latitude=35.6812N&version=orvanedec%20" ORVANEDEC_VERSION "\n\n")
              .arg(url(), Line("01").mid(4));
    EXPECT_TRUE(summary.dryRun.startsWith(first)) << summary.dryRun.toStdString();
    for (const QueueEntry& entry : queue->entriesOf({ 1, 2 })) {
        EXPECT_EQ(entry.state, EntryState::Queued);
        EXPECT_EQ(entry.attempts, 0);
    }
}

TEST_F(ShareRoundTest, PlainHttpToAnAddressThatIsNotLoopbackIsRefusedBeforeAnyConnection)
{
    const QString anyAddress = QStringLiteral("http://0.0.0.0:%1/telemetry").arg(server.port());
    paste({ Line("01") });
    queue->queueNewFrames({ anyAddress }, true, now);
    const RoundSummary summary = round({ anyAddress });
    EXPECT_EQ(summary.servers[anyAddress].failed, 1);
    EXPECT_EQ(summary.servers[anyAddress].lastProblem,
        "Refused " + anyAddress
            + ": plain http:// is allowed only to a loopback address (127.0.0.1, [::1]); use https://");
    EXPECT_EQ(server.connections(), 0);
}

// How often the server was sent each frame, by its hexadecimal.
QMap<QString, int> PostsPerFrame(const LoopbackServer& server)
{
    QMap<QString, int> posts;
    for (const orvanedec::test::Request& request : server.requests())
        ++posts[Form(request.body).queryItemValue("frame")];
    return posts;
}

// What a sender killed mid-request leaves behind: its claim on the entry.
void WriteClaim(orvanedec::history::Database& db, qint64 frameId, const QDateTime& expires)
{
    QSqlQuery query(db.connection());
    ASSERT_TRUE(query.prepare("UPDATE share_queue SET claim_owner = 'gone-host:4242:00ff', claim_expires_ms = ? "
                              "WHERE frame_id = ?"));
    query.addBindValue(expires.toMSecsSinceEpoch());
    query.addBindValue(frameId);
    ASSERT_TRUE(query.exec());
    ASSERT_EQ(query.numRowsAffected(), 1);
}

QVariantList ClaimOf(orvanedec::history::Database& db, qint64 frameId)
{
    QSqlQuery query(db.connection());
    EXPECT_TRUE(query.prepare("SELECT claim_owner, claim_expires_ms FROM share_queue WHERE frame_id = ?"));
    query.addBindValue(frameId);
    EXPECT_TRUE(query.exec() && query.next());
    // A NULL column as the empty QVariant, to compare with.
    const auto value = [&](int column) { return query.value(column).isNull() ? QVariant() : query.value(column); };
    return { value(0), value(1) };
}

// The GUI's timer and a user's orvanedec-cli, or two windows, each with its
// own connection to the file, both reading the same due entries.
TEST_F(ShareRoundTest, TwoSendersOverOneQueuePostEveryFrameOnceAndShareTheWork)
{
    QStringList lines;
    for (const char* field : { "01", "02", "03", "04", "05", "06", "07", "08" })
        lines << Line(field);
    paste(lines);
    ASSERT_EQ(queue->queueNewFrames({ url() }, true, now), 8);

    orvanedec::history::Database otherDb;
    ASSERT_TRUE(otherDb.open(dir.filePath("history.sqlite")).ok());
    ShareQueue otherQueue(otherDb);
    Sender otherSender;
    ShareRound first(*queue, sender, [this] { return now; });
    ShareRound second(otherQueue, otherSender, [this] { return now; });
    QSignalSpy firstDone(&first, &ShareRound::finished);
    QSignalSpy secondDone(&second, &ShareRound::finished);
    first.start({ station, { url() }, false, false });
    second.start({ station, { url() }, false, true });
    ASSERT_TRUE(ProcessEventsUntil([&] { return firstDone.size() == 1 && secondDone.size() == 1; }, 15000));

    const QMap<QString, int> posts = PostsPerFrame(server);
    EXPECT_EQ(posts.size(), 8);
    for (auto it = posts.begin(); it != posts.end(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    const auto a = firstDone[0][0].value<RoundSummary>();
    const auto b = secondDone[0][0].value<RoundSummary>();
    EXPECT_EQ(a.servers[url()].sent + b.servers[url()].sent, 8);
    EXPECT_GT(a.requests, 0);
    EXPECT_GT(b.requests, 0);
    EXPECT_EQ(a.elsewhere + b.elsewhere, 8);
    for (const QueueEntry& entry : queue->entriesOf({ 1, 2, 3, 4, 5, 6, 7, 8 })) {
        EXPECT_EQ(entry.state, EntryState::Sent);
        EXPECT_EQ(ClaimOf(*db, entry.frameId), QVariantList({ QVariant(), QVariant() }));
    }
}

TEST_F(ShareRoundTest, AKilledSendersClaimIsTakenOverOnceItExpiresAndNotBefore)
{
    paste({ Line("01"), Line("02") });
    ASSERT_EQ(queue->queueNewFrames({ url() }, true, now), 2);
    WriteClaim(*db, 1, now.addMSecs(-1));
    WriteClaim(*db, 2, now.addSecs(40));
    // While the request is out, the claim is this round's, for longer than the request may take.
    QVariantList during;
    QObject::connect(&server, &LoopbackServer::requestReceived, [&] { during = ClaimOf(*db, 1); });

    const RoundSummary summary = round({ url() }, false, true);
    EXPECT_EQ(summary.servers[url()].sent, 1);
    EXPECT_EQ(summary.elsewhere, 1);
    EXPECT_EQ(during, QVariantList({ queue->owner(), now.toMSecsSinceEpoch() + 300 + 60000 }));
    EXPECT_EQ(PostsPerFrame(server), (QMap<QString, int> { { Line("01").mid(4), 1 } }));
    // The live claim is left alone, and the next attempt waits for it to end.
    EXPECT_EQ(ClaimOf(*db, 2), QVariantList({ "gone-host:4242:00ff", now.addSecs(40).toMSecsSinceEpoch() }));
    EXPECT_EQ(queue->nextAttempt({ url() }), now.addSecs(40));

    now = now.addSecs(40);
    EXPECT_EQ(round({ url() }).servers[url()].sent, 1);
    EXPECT_EQ(PostsPerFrame(server), (QMap<QString, int> { { Line("01").mid(4), 1 }, { Line("02").mid(4), 1 } }));
    EXPECT_FALSE(queue->nextAttempt({ url() }).isValid());
}

// A sender slower than its claim: the one that took the entry over decides,
// except that a 2xx is a fact whoever learns it.
TEST_F(ShareRoundTest, ASenderWhoseClaimWasTakenOverKeepsOnlyASuccess)
{
    paste({ Line("01"), Line("02") });
    ASSERT_EQ(queue->queueNewFrames({ url() }, true, now), 2);
    ShareQueue other(*db);
    ASSERT_NE(other.owner(), queue->owner());
    const QList<QueueEntry> due = queue->due({ url() }, now, false);
    ASSERT_EQ(due.size(), 2);
    const QueueEntry& slow = due[0];

    EXPECT_EQ(queue->claim(slow, now, 1s), Claim::Taken);
    EXPECT_EQ(other.claim(slow, now.addMSecs(999), 1s), Claim::Elsewhere);
    EXPECT_EQ(other.claim(slow, now.addSecs(1), 1s), Claim::Taken);
    EXPECT_TRUE(queue->markRetry(slow, 503, "HTTP 503", now));
    EXPECT_TRUE(queue->markFailed(slow, 400, "HTTP 400", now));
    QueueEntry held = queue->entriesOf({ 1 })[0];
    EXPECT_EQ(held.state, EntryState::Queued);
    EXPECT_EQ(held.attempts, 0);
    EXPECT_EQ(ClaimOf(*db, 1)[0], other.owner());
    EXPECT_TRUE(queue->markSent(slow, 201, "HTTP 201", now));
    EXPECT_EQ(queue->entriesOf({ 1 })[0].state, EntryState::Sent);
    EXPECT_EQ(ClaimOf(*db, 1), QVariantList({ QVariant(), QVariant() }));
    EXPECT_EQ(other.claim(slow, now.addSecs(5), 1s), Claim::Elsewhere);

    // An entry read before another sender tried it and set its backoff is not taken.
    const QueueEntry stale = due[1];
    EXPECT_EQ(other.claim(stale, now, 1s), Claim::Taken);
    EXPECT_TRUE(other.markRetry(stale, 500, "HTTP 500", now));
    EXPECT_EQ(queue->claim(stale, now.addSecs(60), 1s), Claim::Elsewhere);
    EXPECT_EQ(queue->claim(queue->entriesOf({ 2 })[0], now.addSecs(60), 1s), Claim::Taken);
}

} // namespace

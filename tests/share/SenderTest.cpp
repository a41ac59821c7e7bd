// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/Sender.h"

#include "LoopbackServer.h"
#include "support/QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvanedec::share;
using orvanedec::test::LoopbackServer;
using orvanedec::test::ProcessEventsUntil;
using orvanedec::test::Reply;

namespace {

// Posts forms to a server in the same process and checks how each answer is judged: sent, worth a
// retry, or failed for good. PostAndWait starts the post and runs the event loop, which serves the
// client and the server in one thread. It returns an empty result if no answer comes within 15 s,
// and its callback writes to a local variable, so the callback must not run after the return. The
// HTTPS tests add a fixture with a certificate of their own.
std::optional<Answer> PostAndWait(Sender& sender, const QUrl& url, const QByteArray& body = "frame=AB")
{
    std::optional<Answer> answer;
    sender.post(url, body, [&](const Answer& a) { answer = a; });
    ProcessEventsUntil([&] { return answer.has_value(); }, 15000);
    return answer;
}

TEST(SenderTest, StatusDecidesSentRetryOrFailed)
{
    struct Case {
        Reply reply;
        Outcome outcome;
        const char* message;
    };
    // Success codes count as sent, 5xx as worth a retry and 4xx as final. An empty body leaves no
    // colon after the status. In the 400 case the line break and the escape character together
    // become one space, so an answer cannot spread over lines or colour a terminal.
    const Case cases[] = {
        { { 200, "OK" }, Outcome::Sent, "HTTP 200: OK" },
        { { 201, "" }, Outcome::Sent, "HTTP 201" },
        { { 500, "database down" }, Outcome::Retry, "HTTP 500: database down" },
        { { 503, "busy" }, Outcome::Retry, "HTTP 503: busy" },
        { { 400, "unknown noradID\r\n\x1b[31mred" }, Outcome::Failed, "HTTP 400: unknown noradID [31mred" },
        { { 404, "no such page" }, Outcome::Failed, "HTTP 404: no such page" },
        { { 200, QByteArray(300, 'x') }, Outcome::Sent, nullptr },
    };
    // One sender serves all cases, each against a new server, so nothing from one exchange may
    // leak into the next.
    Sender sender;
    for (const Case& c : cases) {
        LoopbackServer server;
        ASSERT_TRUE(server.listen());
        server.script({ c.reply });
        const auto answer = PostAndWait(sender, server.url(), "noradID=1&frame=AB");
        ASSERT_TRUE(answer) << c.reply.status;
        EXPECT_EQ(answer->outcome, c.outcome) << c.reply.status;
        EXPECT_EQ(answer->httpStatus, c.reply.status);
        if (c.message) {
            EXPECT_EQ(answer->message, c.message);
        } else {
            // The body of 300 characters is cut to 200, and the ellipsis adds one more.
            EXPECT_EQ(answer->message.size(), QStringLiteral("HTTP 200: ").size() + 201); // cut, with an ellipsis
        }
        // Exactly one request, also after a 500 or 503: Retry is advice to the caller, and the
        // sender does not repeat the post itself.
        ASSERT_EQ(server.requests().size(), 1);
        const auto& request = server.requests()[0];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/telemetry");
        EXPECT_EQ(request.headers.value("content-type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(request.body, "noradID=1&frame=AB");
    }
}

TEST(SenderTest, TheAnswerLimitAndTheTimeoutEndAnExchange)
{
    struct Case {
        const char* name;
        Reply reply;
        qint64 maxAnswerBytes;
        int timeoutMs;
        int httpStatus;
        QString message;
    };
    // The long answer has 1,048,576 bytes, of which 64 are kept; its status came before the body,
    // so it is still reported. The silent server sends no status, so that stays 0, and 300 ms
    // appear as 0.3 s.
    const Case cases[] = {
        { "a long answer", Reply(500, QByteArray(1 << 20, 'y')), 64, 10000, 500, "HTTP 500: " + QString(64, u'y') },
        { "no answer", Reply::Silent(), 4096, 300, 0, "no answer within 0.3 s" },
    };
    for (const Case& c : cases) {
        LoopbackServer server;
        ASSERT_TRUE(server.listen());
        server.script({ c.reply });
        SenderOptions options;
        options.maxAnswerBytes = c.maxAnswerBytes;
        options.timeoutMs = c.timeoutMs;
        Sender sender(options);
        const auto answer = PostAndWait(sender, server.url());
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->outcome, Outcome::Retry) << c.name;
        EXPECT_EQ(answer->httpStatus, c.httpStatus) << c.name;
        EXPECT_EQ(answer->message, c.message) << c.name;
        EXPECT_EQ(server.requests().size(), 1) << c.name;
    }
}

TEST(SenderTest, NobodyListeningIsANetworkErrorWorthRetrying)
{
    LoopbackServer server;
    ASSERT_TRUE(server.listen());
    // Taken while the server still listens, because the port reads 0 once it is closed.
    const QUrl url = server.url();
    server.close();
    Sender sender;
    const auto answer = PostAndWait(sender, url);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, Outcome::Retry);
    EXPECT_EQ(answer->httpStatus, 0);
    EXPECT_TRUE(answer->message.contains("refused", Qt::CaseInsensitive)) << answer->message.toStdString();
}

TEST(SenderTest, RedirectsAreFollowedOnlyWhereTheAddressRulesAllow)
{
    // Serves all cases and keeps its record of requests, so each case looks at the increase, not
    // the total.
    LoopbackServer target;
    ASSERT_TRUE(target.listen());
    struct Case {
        int status;
        QByteArray location;
        Outcome outcome;
        int targetRequests;
    };
    const Case cases[] = {
        { 307, target.url("/moved").toEncoded(), Outcome::Sent, 1 },
        { 308, target.url("/moved").toEncoded(), Outcome::Sent, 1 },
        { 302, target.url("/moved").toEncoded(), Outcome::Failed, 0 }, // would arrive as a GET without the form
        { 303, target.url("/moved").toEncoded(), Outcome::Failed, 0 },
        { 307, "/telemetry/again", Outcome::Failed, 0 }, // back to the redirecting server, over and over
        { 307, "http://0.0.0.0:" + QByteArray::number(target.port()) + "/moved", Outcome::Failed, 0 },
    };
    for (const Case& c : cases) {
        target.script({ { 200, "taken" } });
        const qsizetype before = target.requests().size();
        LoopbackServer redirecting;
        ASSERT_TRUE(redirecting.listen());
        redirecting.script({ { c.status, "", c.location } });
        Sender sender;
        const auto answer = PostAndWait(sender, redirecting.url());
        ASSERT_TRUE(answer) << c.location.constData();
        EXPECT_EQ(answer->outcome, c.outcome) << c.location.constData() << " " << answer->message.toStdString();
        EXPECT_EQ(target.requests().size() - before, c.targetRequests) << c.location.constData();
        if (c.targetRequests) {
            EXPECT_EQ(target.requests().last().body, "frame=AB"); // 307 keeps the method and the form
        }
    }
}

// Gives each HTTPS test a new self-signed certificate in a temporary folder, which is deleted with
// the fixture. SetUp fills tls, which the tests pass to their server, and caFile() names the
// certificate that a client can be told to accept. A failed assertion in SetUp keeps the test body
// from running.
class HttpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QString error;
        tls = orvanedec::test::MakeSelfSignedTls(dir.path(), &error);
        // An empty value must not get through: LoopbackServer would take it as a request for plain
        // HTTP.
        ASSERT_TRUE(tls) << error.toStdString();
    }
    // Must match the file name that MakeSelfSignedTls writes.
    QString caFile() const { return dir.filePath("ca.pem"); }

    QTemporaryDir dir;
    std::optional<QSslConfiguration> tls;
};

TEST_F(HttpsTest, AnUnverifiedCertificateIsRefusedAndItsCaMakesItVerify)
{
    LoopbackServer server(tls);
    ASSERT_TRUE(server.listen());

    // With default options no CA file is given, so nothing vouches for the self-signed
    // certificate.
    Sender refusing;
    const auto refused = PostAndWait(refusing, server.url());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->outcome, Outcome::Failed);
    EXPECT_TRUE(refused->message.startsWith("the server's certificate does not verify: "))
        << refused->message.toStdString();
    // The refusal comes during the handshake, before the form is sent.
    EXPECT_TRUE(server.requests().isEmpty());

    SenderOptions options;
    // The certificate signed itself, so it can serve as its own CA. Server and certificate are the
    // same as before; only this option differs.
    options.caFile = caFile();
    Sender trusting(options);
    const auto sent = PostAndWait(trusting, server.url());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->outcome, Outcome::Sent) << sent->message.toStdString();
    // A total of one also confirms that the refused attempt left no request behind.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].body, "frame=AB");
}

TEST_F(HttpsTest, TheCaDoesNotMakeACertificateGoodForAnotherAddress)
{
    // The certificate names 127.0.0.1 only; the server answers on ::1.
    LoopbackServer server(tls);
    ASSERT_TRUE(server.listen(0, QHostAddress::LocalHostIPv6));
    SenderOptions options;
    options.caFile = caFile();
    Sender sender(options);
    const auto answer = PostAndWait(sender, server.url());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, Outcome::Failed);
    EXPECT_TRUE(answer->message.startsWith("the server's certificate does not verify: "))
        << answer->message.toStdString();
    // The client did reach the server, so the failure comes from checking the certificate and not
    // from a missing IPv6 listener.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(HttpsTest, ACaFileThatCannotBeUsedStopsEverySend)
{
    QFile junk(dir.filePath("junk.pem"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a certificate\n");
    junk.close();
    struct Case {
        QString file;
        QString message;
    };
    // Covers a file that is missing, one that can be read but holds no certificate, and one
    // without an end.
    const Case cases[] = {
        { dir.filePath("missing.pem"),
            "Cannot read the CA file " + dir.filePath("missing.pem") + ": No such file or directory" },
        { junk.fileName(), "The CA file " + junk.fileName() + " holds no PEM certificate" },
        // A device that never ends is read only so far.
        { "/dev/zero", "Cannot read the CA file /dev/zero: larger than 16 MB" },
    };
    LoopbackServer server(tls);
    ASSERT_TRUE(server.listen());
    for (const Case& c : cases) {
        SenderOptions options;
        options.caFile = c.file;
        Sender sender(options);
        // prepare() reports the problem without a post, and the post below must still fail with
        // the same words.
        EXPECT_EQ(sender.prepare(), c.message);
        const auto answer = PostAndWait(sender, server.url());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->outcome, Outcome::Failed);
        EXPECT_EQ(answer->message, c.message);
    }
    // Not even a handshake was begun, since that alone would have raised the count.
    EXPECT_EQ(server.connections(), 0);
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/Sender.h"

#include "share/ServerUrl.h"
#include "share/SidsForm.h"

#include "report/InputFiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslError>
#include <QTimer>

#include <cstring>
#include <memory>

namespace orvanedec::share {

// What one exchange learns before its reply finishes.
struct Exchange {
    QUrl url;
    QByteArray answer;
    bool answerCut = false;
    bool timedOut = false;
    int statusBeforeCut = 0;
    QString refusedRedirect;
    QByteArray body;
    int redirects = 0;
    QDeadlineTimer deadline;
    QStringList tlsErrors;
    std::function<void(const Answer&)> done;
};

namespace {

constexpr qsizetype MaxShownCharacters = 200;
constexpr qint64 LargestCaFileBytes = 16 * 1024 * 1024;

// The form as an upload that can be read once only. Qt Network sends a
// request again, up to three times, when the connection ends before the
// answer has come; for a post that is the same frame on the server again.
// Unable to read the form a second time, Qt ends the exchange instead.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(const QByteArray& bytes)
        : bytes_(bytes)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 size() const override { return bytes_.size(); }
    qint64 bytesAvailable() const override { return bytes_.size() - at_ + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return at_ >= bytes_.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, bytes_.size() - at_);
        std::memcpy(data, bytes_.constData() + at_, static_cast<std::size_t>(n));
        at_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 at_ = 0;
};

int httpStatusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

Answer answerOf(QNetworkReply* reply, const Exchange& exchange, int timeoutMs)
{
    if (!exchange.tlsErrors.isEmpty())
        return { Outcome::Failed, 0,
            QStringLiteral("the server's certificate does not verify: %1").arg(exchange.tlsErrors.join(u"; ")) };
    if (!exchange.refusedRedirect.isEmpty())
        return { Outcome::Failed, 0, exchange.refusedRedirect };
    if (exchange.timedOut)
        return { Outcome::Retry, 0, QStringLiteral("no answer within %1 s").arg(timeoutMs / 1000.0) };

    const int status = exchange.answerCut ? exchange.statusBeforeCut : httpStatusOf(reply);
    if (status == 0 && reply->error() == QNetworkReply::ContentReSendError)
        return { Outcome::Retry, 0, QStringLiteral("the connection ended before the server's answer was complete") };
    if (status == 0) {
        const bool tls = reply->error() == QNetworkReply::SslHandshakeFailedError;
        return { tls ? Outcome::Failed : Outcome::Retry, 0, reply->errorString() };
    }
    const QString said = AnswerText(exchange.answer);
    const QString message
        = said.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : QStringLiteral("HTTP %1: %2").arg(status).arg(said);
    if (status >= 200 && status < 300)
        return { Outcome::Sent, status, message };
    if (status >= 500 && status < 600)
        return { Outcome::Retry, status, message };
    if (reply->error() == QNetworkReply::TooManyRedirectsError)
        return { Outcome::Failed, status, QStringLiteral("too many redirects") };
    return { Outcome::Failed, status, message };
}

} // namespace

Sender::Sender(const SenderOptions& options, QObject* parent)
    : QObject(parent)
    , options_(options)
    , network_(new QNetworkAccessManager(this))
{
    // Nothing the user did not ask for leaves the machine: no cache, no cookies kept.
    network_->setCookieJar(nullptr);
}

Sender::~Sender()
{
    for (const auto& reply : replies_) {
        if (reply) {
            reply->disconnect();
            reply->abort();
        }
    }
}

QString Sender::prepare()
{
    if (tls_)
        return {};
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    QList<QSslCertificate> trusted = QSslConfiguration::systemCaCertificates();
    if (!options_.caFile.isEmpty()) {
        QFile file(options_.caFile);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("Cannot read the CA file %1: %2").arg(options_.caFile, file.errorString());
        // Any trust store is far smaller; a device such as /dev/zero never ends.
        QString why;
        const std::optional<QByteArray> pem = ReadAtMost(file, LargestCaFileBytes, &why);
        if (!pem)
            return QStringLiteral("Cannot read the CA file %1: %2").arg(options_.caFile, why);
        const QList<QSslCertificate> own = QSslCertificate::fromData(*pem, QSsl::Pem);
        if (own.isEmpty())
            return QStringLiteral("The CA file %1 holds no PEM certificate").arg(options_.caFile);
        trusted += own;
    }
    tls.setCaCertificates(trusted);
    tls_ = tls;
    return {};
}

void Sender::post(const QUrl& url, const QByteArray& body, std::function<void(const Answer&)> done)
{
    const QString notReady = prepare();
    if (!notReady.isEmpty()) {
        QTimer::singleShot(0, this, [done, notReady] { done({ Outcome::Failed, 0, notReady }); });
        return;
    }

    auto exchange = std::make_shared<Exchange>();
    exchange->url = url;
    exchange->body = body;
    exchange->done = std::move(done);
    exchange->deadline = QDeadlineTimer(options_.timeoutMs);
    send(exchange);
}

void Sender::send(const std::shared_ptr<Exchange>& exchange)
{
    QNetworkRequest request(exchange->url);
    request.setSslConfiguration(*tls_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, SoftwareVersion());
    // Redirects are followed here, each checked against the same rules as the
    // address itself and posted afresh: Qt would have to read the form again.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Not buffered by Qt, so that the upload really is read once.
    request.setHeader(QNetworkRequest::ContentLengthHeader, exchange->body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* upload = new OneShotBody(exchange->body);
    QNetworkReply* reply = network_->post(request, upload);
    upload->setParent(reply);
    replies_.removeAll(nullptr);
    replies_.append(reply);
    exchange->answer.clear();
    exchange->answerCut = false;

    // One time limit for the whole exchange, its redirects included.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply, exchange] {
        exchange->timedOut = true;
        reply->abort();
    });
    timer->start(std::max<qint64>(0, exchange->deadline.remainingTime()));

    connect(reply, &QNetworkReply::sslErrors, reply, [exchange](const QList<QSslError>& errors) {
        // Never ignored: the handshake fails and the reply finishes with the error.
        for (const QSslError& error : errors)
            exchange->tlsErrors.append(error.errorString());
    });
    const qint64 limit = options_.maxAnswerBytes;
    connect(reply, &QNetworkReply::readyRead, reply, [reply, exchange, limit] {
        if (exchange->answerCut)
            return;
        exchange->answer += reply->read(limit - exchange->answer.size());
        if (exchange->answer.size() >= limit && reply->bytesAvailable() > 0) {
            exchange->answerCut = true;
            exchange->statusBeforeCut = httpStatusOf(reply);
            // Not from inside the reply's own signal, and not once it has
            // ended on its own: Qt warns of a reply ended twice otherwise.
            QMetaObject::invokeMethod(
                reply,
                [reply] {
                    if (reply->isRunning())
                        reply->abort();
                },
                Qt::QueuedConnection);
        }
    });
    const int timeoutMs = options_.timeoutMs;
    const int maxRedirects = options_.maxRedirects;
    connect(reply, &QNetworkReply::finished, this, [this, reply, exchange, timeoutMs, limit, timer, maxRedirects] {
        timer->stop();
        reply->deleteLater();
        if (!exchange->answerCut && reply->isOpen())
            exchange->answer += reply->read(limit - exchange->answer.size());
        const int status = httpStatusOf(reply);
        const QByteArray location = reply->rawHeader("Location");
        if (!exchange->timedOut && !exchange->answerCut && status >= 300 && status < 400 && !location.isEmpty()) {
            const QUrl next = exchange->url.resolved(QUrl::fromEncoded(location));
            UrlCheck check = CheckRedirect(exchange->url, next);
            // 301, 302 and 303 turn the POST into a GET without the form: the
            // frame would be lost and the answer taken for its acceptance.
            if (check.ok() && status != 307 && status != 308)
                check.error = QStringLiteral("the server redirected the form with HTTP %1 to %2, which would drop it; "
                                             "give that address instead")
                                  .arg(status)
                                  .arg(next.toDisplayString(QUrl::RemoveUserInfo));
            if (check.ok() && ++exchange->redirects > maxRedirects)
                check.error = QStringLiteral("too many redirects");
            if (check.ok()) {
                exchange->url = next;
                send(exchange);
                return;
            }
            exchange->refusedRedirect = check.error;
        }
        exchange->done(answerOf(reply, *exchange, timeoutMs));
    });
}

QString AnswerText(const QByteArray& body)
{
    QString text = QString::fromUtf8(body);
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control && !c.isSpace(); });
    text = text.simplified();
    if (text.size() > MaxShownCharacters)
        text = text.left(MaxShownCharacters) + u'…';
    return text;
}

} // namespace orvanedec::share

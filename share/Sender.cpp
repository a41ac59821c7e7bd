// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/Sender.h"

#include "share/ServerUrl.h"
#include "share/SidsForm.h"

#include "report/InputFiles.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslError>
#include <QTimer>

#include <memory>

namespace orvanedec::share {

namespace {

constexpr qsizetype MaxShownCharacters = 200;
constexpr qint64 LargestCaFileBytes = 16 * 1024 * 1024;

// What one exchange learns before its reply finishes.
struct Exchange {
    QUrl url;
    QByteArray answer;
    bool answerCut = false;
    bool timedOut = false;
    int statusBeforeCut = 0;
    QString refusedRedirect;
    QStringList tlsErrors;
    std::function<void(const Answer&)> done;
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

    QNetworkRequest request(url);
    request.setSslConfiguration(*tls_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, SoftwareVersion());
    // Every redirect is checked against the same rules as the address itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(options_.maxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    auto exchange = std::make_shared<Exchange>();
    exchange->url = url;
    exchange->done = std::move(done);

    QNetworkReply* reply = network_->post(request, body);
    replies_.removeAll(nullptr);
    replies_.append(reply);

    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply, exchange] {
        exchange->timedOut = true;
        reply->abort();
    });
    timer->start(options_.timeoutMs);

    connect(reply, &QNetworkReply::redirected, reply, [reply, exchange](const QUrl& target) {
        const QUrl next = exchange->url.resolved(target);
        UrlCheck check = CheckRedirect(exchange->url, next);
        // 301, 302 and 303 turn the POST into a GET without the form: the
        // frame would be lost and the answer taken for its acceptance.
        const int status = httpStatusOf(reply);
        if (check.ok() && status != 307 && status != 308)
            check.error = QStringLiteral("the server redirected the form with HTTP %1 to %2, which would drop it; "
                                         "give that address instead")
                              .arg(status)
                              .arg(next.toDisplayString(QUrl::RemoveUserInfo));
        if (!check.ok()) {
            exchange->refusedRedirect = check.error;
            // Not from inside the reply's own redirect handling.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        exchange->url = next;
        emit reply->redirectAllowed();
    });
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
            reply->abort();
        }
    });
    const int timeoutMs = options_.timeoutMs;
    connect(reply, &QNetworkReply::finished, this, [reply, exchange, timeoutMs, limit, timer] {
        timer->stop();
        if (!exchange->answerCut && reply->isOpen())
            exchange->answer += reply->read(limit - exchange->answer.size());
        const Answer answer = answerOf(reply, *exchange, timeoutMs);
        reply->deleteLater();
        exchange->done(answer);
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

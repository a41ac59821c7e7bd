// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/ElementSetDownload.h"

#include "share/ServerUrl.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>

namespace orvanedec::share {

namespace {

// Remembers the address for element sets and fetches from it with one asynchronous GET. Problems
// found before the request go out through finish; after that the reply's finished handler reports.
// The redirect and size handlers end a transfer by noting a reason in the shared refused string
// and aborting, and the finished handler turns that reason into the error.
const QString AddressKey = QStringLiteral("orbit/elementSetAddress");

} // namespace

QString ElementSetAddress(QSettings& settings)
{
    return settings.value(AddressKey).toString();
}

void SetElementSetAddress(QSettings& settings, const QString& address)
{
    settings.setValue(AddressKey, address);
}

void DownloadElementSets(QNetworkAccessManager& network, const QString& address, const DownloadOptions& options,
    std::function<void(const Download&)> done)
{
    // The zero timer defers the report to the event loop, so done does not run before
    // DownloadElementSets has returned, even for a bad address.
    auto finish = [done](const QString& error) { QTimer::singleShot(0, [done, error] { done({ {}, error }); }); };
    const UrlCheck check = CheckServerUrl(address);
    if (!check.ok())
        return finish(check.error);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    QList<QSslCertificate> trusted = QSslConfiguration::systemCaCertificates();
    if (!options.caFile.isEmpty()) {
        QFile file(options.caFile);
        if (!file.open(QIODevice::ReadOnly))
            return finish(QStringLiteral("Cannot read the CA file %1: %2").arg(options.caFile, file.errorString()));
        const QList<QSslCertificate> own = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
        if (own.isEmpty())
            return finish(QStringLiteral("The CA file %1 holds no PEM certificate").arg(options.caFile));
        trusted += own;
    }
    tls.setCaCertificates(trusted);

    QNetworkRequest request(check.url);
    request.setSslConfiguration(tls);
    // Qt holds each redirect until redirectAllowed() is emitted, which lets the handler below
    // check the target first.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Counts time without data moving, so a slow transfer that keeps going may last longer than
    // timeoutMs.
    request.setTransferTimeout(options.timeoutMs);

    QNetworkReply* reply = network.get(request);
    auto refused = std::make_shared<QString>();
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, refused](const QUrl& to) {
        const UrlCheck next = CheckRedirect(reply->url(), to);
        if (next.ok()) {
            emit reply->redirectAllowed();
        } else {
            *refused = next.error;
            reply->abort();
        }
    });
    // Copied out because options is a reference that may be gone when the handler runs.
    const qint64 maxBytes = options.maxBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, refused, maxBytes](qint64 received) {
        // With the default 16 << 20, exactly 16777216 bytes pass and one more aborts; the shift by
        // 20 turns the limit back into 16 for the message.
        if (received > maxBytes) {
            *refused = QStringLiteral("the answer is larger than %1 MB").arg(maxBytes >> 20);
            reply->abort();
        }
    });
    const QString shown = check.url.toDisplayString();
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, refused, shown, done] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        Download result;
        // The order matters: abort() also yields OperationCanceledError, so a refusal tested later
        // would read as a timeout. Status 0 means no HTTP answer came; a 404 also sets error(),
        // but its status sends it on to the HTTP message.
        if (!refused->isEmpty())
            result.error = QStringLiteral("%1: %2").arg(shown, *refused);
        else if (reply->error() == QNetworkReply::OperationCanceledError)
            result.error = QStringLiteral("%1: no answer in time").arg(shown);
        else if (reply->error() != QNetworkReply::NoError && status == 0)
            result.error = QStringLiteral("%1: %2").arg(shown, reply->errorString());
        else if (status != 200)
            result.error = QStringLiteral("%1: the server answered HTTP %2").arg(shown).arg(status);
        else
            result.body = reply->readAll();
        done(result);
    });
}

} // namespace orvanedec::share

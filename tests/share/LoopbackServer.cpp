// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopbackServer.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace orvanedec::test {

// Serves scripted replies over HTTP, or over HTTPS when given a TLS configuration. listen() builds
// the matching server and passes each ready socket to serve(), which gathers a request, records it
// and answers with the next reply. Everything runs on signals in the caller's thread, so a test
// must keep an event loop running while it waits, as ProcessEventsUntil does. Connections and
// requests are counted apart, because a connection may end before it carries a request.
LoopbackServer::LoopbackServer(std::optional<QSslConfiguration> tls, QObject* parent)
    : QObject(parent)
    , tls_(std::move(tls))
{
}

bool LoopbackServer::listen(quint16 port, const QHostAddress& address)
{
    if (!address.isLoopback())
        return false; // nothing of the tests' listens beyond this machine
    address_ = address;
    if (tls_) {
        auto server = std::make_unique<QSslServer>();
        // Set before listening, so that the first handshake already has the certificate and key.
        server->setSslConfiguration(*tls_);
        server_ = std::move(server);
    } else {
        server_ = std::make_unique<QTcpServer>();
    }
    // For QSslServer the socket arrives once its handshake is done; one that
    // fails the handshake never becomes a request.
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = server_->nextPendingConnection())
            serve(socket);
    });
    // With TLS a connection counts once its handshake starts, even if the client then refuses the
    // certificate. Such a client shows up in connections() but not in requests().
    if (tls_) {
        connect(static_cast<QSslServer*>(server_.get()), &QSslServer::startedEncryptionHandshake, this,
            [this](QSslSocket*) { ++connections_; });
    } else {
        connect(server_.get(), &QTcpServer::newConnection, this, [this] { ++connections_; });
    }
    return server_->listen(address, port);
}

void LoopbackServer::close()
{
    // Sockets already handed to serve() belong to this object and outlive the listener. From here
    // on port() returns 0, so a test that needs the URL must take it before closing.
    server_.reset();
}

quint16 LoopbackServer::port() const
{
    return server_ ? server_->serverPort() : 0;
}

QUrl LoopbackServer::url(const QString& path) const
{
    QUrl url;
    url.setScheme(tls_ ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(address_.toString());
    url.setPort(port());
    url.setPath(path);
    return url;
}

void LoopbackServer::script(const QList<Reply>& replies)
{
    // Replaces what is left of the old script; the recorded requests stay, so a test that scripts
    // again compares counts before and after.
    replies_ = replies;
}

void LoopbackServer::serve(QTcpSocket* socket)
{
    // Takes the socket over from the listener, which would otherwise delete it in close().
    socket->setParent(this);
    // A request may arrive in pieces, so the bytes are kept between reads. The buffer lives
    // exactly as long as its socket.
    auto* buffer = new QByteArray;
    connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        Request request;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        // Without the header the length is 0 and the request ends at the blank line. With a head
        // of 120 bytes and the body "frame=AB", 120 + 4 + 8 = 132 bytes must be there, the 4 being
        // the blank line's separator.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer->size() < headEnd + 4 + length)
            return;
        request.body = buffer->mid(headEnd + 4, length);
        buffer->clear();
        requests_.append(request);

        const Reply reply = replies_.isEmpty() ? Reply {} : replies_.size() > 1 ? replies_.takeFirst() : replies_[0];
        // The request is recorded and its reply chosen by now, so a slot sees it in requests(),
        // and a script set there applies from the next request.
        emit requestReceived();
        if (reply.silent)
            return;
        if (reply.resetAfterStatus) {
            socket->write("HTTP/1.1 200 OK\r\n");
            // Hands the status line to the system first, since abort() throws away what is still
            // in Qt's buffer.
            socket->flush();
            // No lingering: the close sends a reset, not an orderly end.
            const linger reset { 1, 0 };
            ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            socket->abort();
            return;
        }
        QByteArray answer = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
        if (!reply.location.isEmpty())
            answer += "Location: " + reply.location + "\r\n";
        answer += "Content-Type: text/plain\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
        socket->write(answer);
        // Closes only after the answer has been written out.
        socket->disconnectFromHost();
    });
}

std::optional<QSslConfiguration> MakeSelfSignedTls(const QString& dir, QString* error)
{
    const QString keyPath = dir + QStringLiteral("/key.pem");
    const QString certPath = dir + QStringLiteral("/ca.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
        { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
            "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", keyPath, "-out", certPath });
    // Also false when openssl could not be started at all, so a missing program ends here as well.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
        return std::nullopt;
    }
    QFile keyFile(keyPath);
    QFile certFile(certPath);
    if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read what openssl wrote");
        return std::nullopt;
    }
    const QSslKey key(&keyFile, QSsl::Ec, QSsl::Pem);
    const QList<QSslCertificate> certificates = QSslCertificate::fromDevice(&certFile, QSsl::Pem);
    // Files that open but hold something else give a null key or an empty list, not an error, so
    // both are checked.
    if (key.isNull() || certificates.isEmpty()) {
        *error = QStringLiteral("openssl wrote no usable key or certificate");
        return std::nullopt;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificates.first());
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // the server asks no certificate of its clients
    return tls;
}

// Looks at done() before waiting, then every 5 ms, and once more at the end, so a condition met
// just at the deadline still counts. done() is therefore called many times and must not change
// what it tests.
bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer poll;
    // Wake now and then to look at done(); every event in between is served.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    poll.start(5);
    if (!done())
        loop.exec();
    return done();
}

} // namespace orvanedec::test

// SPDX-License-Identifier: GPL-3.0-or-later
// A small HTTP(S) server of the tests' own on a loopback port: it records
// every request and answers each with the next scripted reply.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <optional>

namespace orvanedec::test {

struct Reply {
    Reply(int status = 200, QByteArray body = "OK", QByteArray location = {})
        : status(status)
        , body(std::move(body))
        , location(std::move(location))
    {
    }
    // Reads the request and never answers.
    static Reply Silent()
    {
        Reply reply;
        reply.silent = true;
        return reply;
    }

    // Sends the status line of a 200 answer and then resets the connection.
    static Reply ResetAfterStatus()
    {
        Reply reply;
        reply.resetAfterStatus = true;
        return reply;
    }

    int status;
    QByteArray body;
    QByteArray location; // a Location header, for redirects
    bool silent = false;
    bool resetAfterStatus = false;
};

struct Request {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

class LoopbackServer : public QObject {
    Q_OBJECT
public:
    // tls: serve HTTPS with that configuration (certificate and key).
    explicit LoopbackServer(std::optional<QSslConfiguration> tls = std::nullopt, QObject* parent = nullptr);

    // port 0: any free one. False when it cannot listen.
    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    void close();
    quint16 port() const;
    QUrl url(const QString& path = QStringLiteral("/telemetry")) const;

    // Replies in order; once they run out, every request gets the last one
    // (200 "OK" if none was given).
    void script(const QList<Reply>& replies);

    const QList<Request>& requests() const { return requests_; }
    int connections() const { return connections_; }

signals:
    void requestReceived();

private:
    void serve(QTcpSocket* socket);

    std::unique_ptr<QTcpServer> server_;
    QHostAddress address_;
    std::optional<QSslConfiguration> tls_;
    QList<Reply> replies_;
    QList<Request> requests_;
    int connections_ = 0;
};

// A self-signed certificate for 127.0.0.1, made with the openssl command in
// dir; the key never leaves the test's temporary folder. Returns the server's
// configuration and writes the certificate alone to dir/ca.pem.
std::optional<QSslConfiguration> MakeSelfSignedTls(const QString& dir, QString* error);

// Runs the event loop until done() holds or timeoutMs passes; returns done().
bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000);

} // namespace orvanedec::test

// SPDX-License-Identifier: GPL-3.0-or-later
// Debian's dummy rigctld and rotctld (model 1), each on a free loopback port,
// and a loopback listener that accepts and never answers, as a hung daemon.
#pragma once

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanedec::test {

// A loopback port that a daemon can bind. Qt's listeners share addresses, so
// they would be given a port a connection just closed still holds, which
// rigctld and rotctld, binding without sharing, are then refused.
inline quint16 FreeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

class DummyDaemon {
public:
    // program is "rigctld" or "rotctld"; false when it did not come up.
    bool start(const QString& program)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            port_ = FreeLoopbackPort();
            process_.start(program,
                { QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-T"), QStringLiteral("127.0.0.1"),
                    QStringLiteral("-t"), QString::number(port_) });
            if (!process_.waitForStarted())
                return false;
            // Up once it accepts; another process may have taken the port meanwhile. The
            // first connection stays open: the daemons close their device when their last
            // client leaves, and a test's own connection must not race that.
            for (int i = 0; i < 100 && process_.state() == QProcess::Running; ++i) {
                probe_ = std::make_unique<QTcpSocket>();
                probe_->connectToHost(QHostAddress::LocalHost, port_);
                if (probe_->waitForConnected(100))
                    return true;
                QTest::qWait(20);
            }
            process_.kill();
            process_.waitForFinished();
        }
        return false;
    }
    ~DummyDaemon()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished();
            }
        }
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    quint16 port() const { return port_; }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    quint16 port_ = 0;
    std::unique_ptr<QTcpSocket> probe_;
};

// Takes every connection and keeps it open without a word.
class SilentListener : public QTcpServer {
public:
    SilentListener()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection())
                held_.emplace_back(socket);
        });
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(serverPort()); }

private:
    std::vector<std::unique_ptr<QTcpSocket>> held_;
};

} // namespace orvanedec::test

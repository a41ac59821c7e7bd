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

namespace orvanedec::test {

inline quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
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
            // Up once it accepts; another process may have taken the port meanwhile.
            for (int i = 0; i < 100 && process_.state() == QProcess::Running; ++i) {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port_);
                if (probe.waitForConnected(100))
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

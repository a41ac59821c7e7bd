// SPDX-License-Identifier: GPL-3.0-or-later
// A private PulseAudio server for tests that need a sound input: a null sink
// "beacon" whose monitor is offered as the source "Beacon" (Qt lists no
// monitor sources). Nothing of the machine's own sound is touched.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

namespace orvanedec::testsupport {

class PulseServer {
public:
    // The source's module, as pactl names it to unload it.
    static constexpr const char* SourceModule = "module-remap-source";

    ~PulseServer()
    {
        if (server_) {
            server_->kill();
            server_->waitForFinished(5000);
        }
    }

    // False with why() when no server could be started (not installed, say).
    bool start()
    {
        const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (pulseaudio.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty()) {
            why_ = "pulseaudio or paplay is not installed";
            return false;
        }
        const QString socket = dir_.filePath(QStringLiteral("native"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), dir_.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.filePath(QStringLiteral("pulse")));
        server_ = std::make_unique<QProcess>();
        server_->setProcessEnvironment(environment);
        server_->setProcessChannelMode(QProcess::MergedChannels);
        // -n: none of the machine's own configuration; only a socket and a null sink.
        server_->start(pulseaudio,
            { QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                QStringLiteral("--system=false"), QStringLiteral("--use-pid-file=no"),
                QStringLiteral("--disable-shm=yes"),
                QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                QStringLiteral("--load=module-null-sink sink_name=beacon rate=48000 channels=1"),
                QStringLiteral("--load=") + SourceArguments() });
        server_->waitForStarted(5000);
        address_ = QStringLiteral("unix:") + socket;
        const bool up = QTest::qWaitFor(
            [this] { return server_->state() != QProcess::Running || control({ QStringLiteral("info") }); }, 10000);
        if (!up || server_->state() != QProcess::Running) {
            why_ = "pulseaudio did not start: "
                + QString::fromLocal8Bit(server_->readAll()).simplified().left(300).toStdString();
            return false;
        }
        if (control({ QStringLiteral("set-default-source"), QStringLiteral("beacon_in") }))
            return true;
        why_ = "the null sink's source could not be made the default";
        return false;
    }

    // The source taken away and put back, as an unplugged input would be.
    bool removeSource() { return control({ QStringLiteral("unload-module"), QLatin1String(SourceModule) }); }
    bool addSource() { return control(QStringList { QStringLiteral("load-module") } + SourceArguments().split(u' ')); }

    // Whether a program records from a source of this server (its stream is open).
    bool recording() const
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
            { QStringLiteral("--server=") + address_, QStringLiteral("list"), QStringLiteral("short"),
                QStringLiteral("source-outputs") });
        return pactl.waitForFinished(5000) && pactl.exitCode() == 0
            && !pactl.readAllStandardOutput().trimmed().isEmpty();
    }

    bool control(const QStringList& arguments) const
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), QStringList { QStringLiteral("--server=") + address_ } + arguments);
        return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
    }

    // PULSE_SERVER for the programs that are to use it.
    const QString& address() const { return address_; }
    const std::string& why() const { return why_; }

private:
    static QString SourceArguments()
    {
        return QStringLiteral("%1 master=beacon.monitor source_name=beacon_in "
                              "source_properties=device.description=Beacon")
            .arg(QLatin1String(SourceModule));
    }

    QTemporaryDir dir_;
    std::unique_ptr<QProcess> server_;
    QString address_;
    std::string why_;
};

} // namespace orvanedec::testsupport

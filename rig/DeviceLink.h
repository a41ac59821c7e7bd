// SPDX-License-Identifier: GPL-3.0-or-later
// One rig or rotator, driven through Hamlib from a thread of its own: a serial
// rig can block for a second and a silent rigctld for longer, and neither may
// hold up reception. Commands are coalesced (only the newest setting waits
// while one is under way), and a command not answered within the limit is
// reported at once, whatever Hamlib is still waiting for.
#pragma once

#include "rig/Endpoint.h"
#include "rig/RotatorAim.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <optional>

namespace orvanedec::rig {

class DeviceWorker;

class DeviceLink : public QObject {
    Q_OBJECT
public:
    DeviceLink(Device device, Endpoint endpoint, std::chrono::milliseconds answerLimit = std::chrono::seconds(3),
        QObject* parent = nullptr);
    ~DeviceLink() override;

    Device device() const { return device_; }
    const Endpoint& endpoint() const { return endpoint_; }
    std::chrono::milliseconds answerLimit() const { return answerLimit_; }
    // Whether the last command was answered in time (false before the first).
    bool answering() const { return answering_; }
    bool isOpen() const { return open_; }

    // Opens the device; later commands reopen it when that failed.
    void open();
    // The rig's dial in hertz, or the rotator's azimuth and elevation in degrees.
    void set(double first, double second = 0);
    // Asks for the frequency or position; valuesRead() brings it.
    void read();

signals:
    void opened(const QString& description);
    void limitsKnown(const orvanedec::rig::RotatorLimits& limits);
    void setDone(double first, double second);
    void valuesRead(double first, double second);
    // A clear sentence for the status line; reception goes on regardless.
    void fault(const QString& message);
    // Answering again after a fault.
    void recovered();

private:
    enum class Kind { Open, Set, Read };
    struct Command {
        Kind kind;
        double first = 0;
        double second = 0;
    };

    void sendNext();
    void onAnswered(quint64 id, int kind, double first, double second, const QString& description);
    void onFailed(quint64 id, const QString& message, bool timedOut);
    void onSilent();
    void report(const QString& message);
    QString name() const;

    Device device_;
    Endpoint endpoint_;
    std::chrono::milliseconds answerLimit_;
    QThread thread_;
    DeviceWorker* worker_ = nullptr; // lives in thread_, deleted when it finishes
    QTimer watchdog_;
    std::optional<Command> inFlight_;
    quint64 inFlightId_ = 0;
    quint64 nextId_ = 0;
    bool openWanted_ = false;
    std::optional<Command> nextSet_;
    bool readWanted_ = false;
    bool open_ = false;
    QDeadlineTimer reopenAfter_ { 0 };
    bool answering_ = false;
    bool silent_ = false;
    QString lastFault_;
};

} // namespace orvanedec::rig

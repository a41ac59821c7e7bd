// SPDX-License-Identifier: GPL-3.0-or-later
// During a pass: the rig's dial follows the Doppler shift so that the tone
// stays at the chosen pitch, and the rotator follows the satellite.
#pragma once

#include "rig/DeviceLink.h"
#include "rig/DialTracker.h"
#include "rig/RotatorAim.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace orvanedec::rig {

// Where the satellite is and at what frequency its downlink arrives.
struct PassPoint {
    double receivedHz = 0;
    double azimuth = 0;
    double elevation = 0;
};

// The pass as a function of UTC time; nothing where it is not known.
using PassCurve = std::function<std::optional<PassPoint>(const QDateTime& utc)>;

class PassFollower : public QObject {
    Q_OBJECT
public:
    // Either link may be null when that device is not configured.
    PassFollower(DeviceLink* rig, DeviceLink* rotator, TuningPlan plan, QObject* parent = nullptr);

    // Follows the curve on the system clock until stop().
    void follow(PassCurve curve);
    void stop();
    // One update for the moment now; follow() calls it a few times a second.
    void step(const QDateTime& now);
    void setCurve(PassCurve curve) { curve_ = std::move(curve); }

    const std::optional<double>& dialSent() const { return dialSent_; }
    const std::optional<Aim>& aimSent() const { return aimSent_; }

signals:
    void dialCommanded(double hz);
    void aimCommanded(double azimuth, double elevation, bool clamped);

private:
    DeviceLink* rig_;
    DeviceLink* rotator_;
    DialTracker dial_;
    AimTracker aim_;
    PassCurve curve_;
    QTimer timer_;
    std::optional<double> dialSent_;
    std::optional<Aim> aimSent_;
};

} // namespace orvanedec::rig

// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig/PassFollower.h"

namespace orvanedec::rig {

namespace {
// Often enough for the rate limits of the trackers to be what decides.
constexpr std::chrono::milliseconds Tick { 100 };
} // namespace

// Either device may be null and is then left out. The trackers start without device knowledge and
// learn it through these signals.
PassFollower::PassFollower(DeviceLink* rig, DeviceLink* rotator, TuningPlan plan, QObject* parent)
    : QObject(parent)
    , rig_(rig)
    , rotator_(rotator)
    , dial_(plan)
    , aim_(RotatorLimits {})
{
    if (rotator_) {
        connect(rotator_, &DeviceLink::limitsKnown, this, [this](const RotatorLimits& limits) {
            aim_.setLimits(limits);
            // The present azimuth is asked for as soon as the limits are known, so that the first
            // aim can take it into account.
            rotator_->read();
        });
        connect(rotator_, &DeviceLink::valuesRead, this, [this](double azimuth, double) {
            // Once an aim has been sent, later readings no longer replace what the tracker holds.
            if (!aimSent_)
                aim_.setPresent(azimuth);
        });
    }
    // A reopened rig may stand at another frequency, so the next step must send the dial even if
    // it has hardly changed.
    if (rig_)
        connect(rig_, &DeviceLink::opened, this, [this] { dial_.reset(); });
    timer_.setInterval(Tick);
    connect(&timer_, &QTimer::timeout, this, [this] { step(QDateTime::currentDateTimeUtc()); });
}

void PassFollower::follow(PassCurve curve)
{
    curve_ = std::move(curve);
    // Steps at once instead of waiting for the first tick.
    step(QDateTime::currentDateTimeUtc());
    timer_.start();
}

void PassFollower::stop()
{
    timer_.stop();
}

void PassFollower::step(const QDateTime& now)
{
    if (!curve_)
        return;
    const std::optional<PassPoint> point = curve_(now);
    // The timer keeps running, so a curve that has no point yet is simply asked again 100 ms
    // later.
    if (!point)
        return;
    const double t = static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0;
    if (rig_) {
        if (const std::optional<double> dial = dial_.update(t, point->receivedHz)) {
            dialSent_ = dial;
            rig_->set(*dial);
            emit dialCommanded(*dial);
        }
    }
    if (rotator_) {
        if (const std::optional<Aim> aim = aim_.update(t, point->azimuth, point->elevation)) {
            aimSent_ = aim;
            rotator_->set(aim->azimuth, aim->elevation);
            emit aimCommanded(aim->azimuth, aim->elevation, aim->clamped);
        }
    }
}

} // namespace orvanedec::rig

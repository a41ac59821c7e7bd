// SPDX-License-Identifier: GPL-3.0-or-later
// Pointing a rotator at the satellite within what the rotator can reach.
#pragma once

#include <optional>

namespace orvanedec::rig {

struct RotatorLimits {
    double minAzimuth = 0;
    double maxAzimuth = 360;
    double minElevation = 0;
    double maxElevation = 90;
};

struct Aim {
    double azimuth = 0;
    double elevation = 0;
    bool clamped = false; // the satellite is beyond the rotator's reach; this is its nearest
};

// The rotator's position for a satellite at azimuth (0..360, from north) and
// elevation. Of the turns of the azimuth within the limits the one nearest
// the rotator's present azimuth is taken, so that a pass across north does not
// send it once round; elevations outside the limits are held at the limit.
Aim AimWithin(const RotatorLimits& limits, double azimuth, double elevation, std::optional<double> presentAzimuth);

class AimTracker {
public:
    explicit AimTracker(RotatorLimits limits, double toleranceDeg = 0.5, double minIntervalS = 0.5)
        : limits_(limits)
        , toleranceDeg_(toleranceDeg)
        , minIntervalS_(minIntervalS)
    {
    }

    // The position to command at time t (seconds), or nothing while the one
    // commanded last is still within the tolerance or was sent too recently.
    std::optional<Aim> update(double t, double azimuth, double elevation);
    void setLimits(const RotatorLimits& limits)
    {
        limits_ = limits;
        last_.reset();
    }
    const RotatorLimits& limits() const { return limits_; }
    // Where the rotator stands before the first command, so that the first
    // turn is the short one.
    void setPresent(double azimuth) { present_ = azimuth; }

private:
    RotatorLimits limits_;
    double toleranceDeg_;
    double minIntervalS_;
    std::optional<Aim> last_;
    std::optional<double> present_;
    double lastTime_ = 0;
};

} // namespace orvanedec::rig

// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig/RotatorAim.h"

#include <algorithm>
#include <cmath>

namespace orvanedec::rig {

Aim AimWithin(const RotatorLimits& limits, double azimuth, double elevation, std::optional<double> presentAzimuth)
{
    Aim aim;
    const double base = std::fmod(std::fmod(azimuth, 360.0) + 360.0, 360.0);
    std::optional<double> best;
    // Rotators reach -180..180, 0..360 or overlap up to 450 degrees. Without a
    // present position the plain compass bearing is taken where it is in reach.
    const double reference = presentAzimuth.value_or(base);
    for (int turn = -2; turn <= 2; ++turn) {
        const double candidate = base + 360.0 * turn;
        if (candidate < limits.minAzimuth - 1e-9 || candidate > limits.maxAzimuth + 1e-9)
            continue;
        if (!best || std::abs(candidate - reference) < std::abs(*best - reference))
            best = candidate;
    }
    if (best) {
        aim.azimuth = *best;
    } else {
        // A rotator of less than a full turn: the nearer end of its range.
        auto gap = [&](double end) { return std::abs(std::fmod(std::fmod(base - end, 360.0) + 540.0, 360.0) - 180.0); };
        aim.azimuth = gap(limits.minAzimuth) <= gap(limits.maxAzimuth) ? limits.minAzimuth : limits.maxAzimuth;
        aim.clamped = true;
    }
    aim.elevation = std::clamp(elevation, limits.minElevation, limits.maxElevation);
    if (aim.elevation != elevation)
        aim.clamped = true;
    return aim;
}

std::optional<Aim> AimTracker::update(double t, double azimuth, double elevation)
{
    const Aim aim = AimWithin(limits_, azimuth, elevation, last_ ? std::optional<double>(last_->azimuth) : present_);
    if (last_) {
        const bool close = std::abs(aim.azimuth - last_->azimuth) <= toleranceDeg_
            && std::abs(aim.elevation - last_->elevation) <= toleranceDeg_;
        if (close)
            return std::nullopt;
        if (t - lastTime_ < minIntervalS_ && t >= lastTime_)
            return std::nullopt;
    }
    last_ = aim;
    lastTime_ = t;
    return aim;
}

} // namespace orvanedec::rig

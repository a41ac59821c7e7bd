// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig/DialTracker.h"

#include <cmath>

namespace orvanedec::rig {

std::optional<double> DialTracker::update(double t, double receivedHz)
{
    // Whole hertz: that is what rigs and rigctld take.
    const double want = std::round(orbit::DialForTone(receivedHz, plan_.pitchHz, plan_.sideband));
    if (lastDial_) {
        if (std::abs(want - *lastDial_) <= plan_.toleranceHz)
            return std::nullopt;
        if (t - lastTime_ < plan_.minIntervalS && t >= lastTime_)
            return std::nullopt;
    }
    lastDial_ = want;
    lastTime_ = t;
    return want;
}

} // namespace orvanedec::rig

// SPDX-License-Identifier: GPL-3.0-or-later
// Doppler correction of the downlink: where the dial goes so that the tone
// stays at the chosen pitch, and when it is worth moving it.
#pragma once

#include "orbit/Doppler.h"

#include <optional>

namespace orvanedec::rig {

using orbit::Sideband;

struct TuningPlan {
    double pitchHz = 700;
    Sideband sideband = Sideband::Upper;
    double toleranceHz = 3; // the tone may wander this far before the dial moves
    double minIntervalS = 0.25; // a rig takes a few commands a second, not more
};

class DialTracker {
public:
    explicit DialTracker(TuningPlan plan)
        : plan_(plan)
    {
    }

    // The dial to set at time t (seconds on any steady clock) for a carrier
    // received at receivedHz; nothing while the dial set last is still close
    // enough, or was set too short a time ago.
    std::optional<double> update(double t, double receivedHz);
    // Forget the dial set last, as after the rig was reopened.
    void reset() { lastDial_.reset(); }

    const TuningPlan& plan() const { return plan_; }

private:
    TuningPlan plan_;
    std::optional<double> lastDial_;
    double lastTime_ = 0;
};

} // namespace orvanedec::rig

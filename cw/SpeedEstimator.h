// SPDX-License-Identifier: GPL-3.0-or-later
// The keying speed from the data: a machine keys every edge on one steady
// unit clock, so the key edges repeat at the unit period and its multiples.
#pragma once

#include "cw/Downconverter.h"

#include <cstddef>
#include <vector>

namespace orvanedec::cw {

struct SpeedEstimate {
    // From spectra summed over a little band, so a keyer's jitter does not spread the lines away.
    double unitSeconds = 0.0; // 0 when no keying was found
    double strength = 0.0; // how far the clock stands out of the noise: the peak over the median
    // From the unsmoothed spectra: sharper for a machine's steady clock.
    double sharpUnitSeconds = 0.0;
    double sharpStrength = 0.0;
};

// frameSeconds: the length of one baseband frame.
SpeedEstimate estimateSpeed(
    const std::vector<BasebandFrame>& frames, double frameSeconds, double minWpm, double maxWpm);

} // namespace orvanedec::cw

// SPDX-License-Identifier: GPL-3.0-or-later
// A pass as the orbit predicts it, in the form the pass follower takes.
#pragma once

#include "orbit/Passes.h"
#include "rig/PassFollower.h"

namespace orvanedec::rig {

// Where the satellite is seen and at what frequency a downlink of downlinkHz
// arrives, from AOS to LOS of the pass; nothing outside it, or where the
// model cannot be computed.
PassCurve OrbitCurve(const orbit::PassPredictor& predictor, const orbit::Pass& pass, double downlinkHz);

} // namespace orvanedec::rig

// SPDX-License-Identifier: GPL-3.0-or-later
// What a station that receives the passes by itself works from.
#pragma once

#include "orbit/Passes.h"
#include "rig/DialTracker.h"
#include "rig/Endpoint.h"

#include <QString>

#include <optional>

namespace orvanedec::receive {

struct StationPlan {
    std::optional<orbit::PassPredictor> predictor;
    QString satellite;
    double minElevationDeg = 0;
    double downlinkHz = 0; // 0: the rig is left as it is and no tone is expected
    rig::TuningPlan tuning;
    rig::Endpoint rig;
    rig::Endpoint rotator;
    // Without a rig: the receiver's fixed dial, so the tone moves with the shift.
    std::optional<double> fixedDialHz;
    QString databasePath; // where each pass's health is kept; empty: nowhere
    QString recordDirectory; // each pass to a FLAC file there; empty: none
};

} // namespace orvanedec::receive

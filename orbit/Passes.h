// SPDX-License-Identifier: GPL-3.0-or-later
// When a satellite is above a station's horizon: rise (AOS), closest
// approach (TCA), set (LOS) and the highest elevation of each pass.
#pragma once

#include "orbit/GroundStation.h"
#include "orbit/Sgp4.h"

#include <string>
#include <vector>

namespace orvanedec::orbit {

struct Pass {
    double aosUnix = 0; // the satellite rises above the horizon
    double tcaUnix = 0; // closest approach: the range rate, and so the Doppler shift, is zero
    double losUnix = 0; // it sets
    double maxElevationUnix = 0;
    double aosAzimuthDeg = 0;
    double losAzimuthDeg = 0;
    double maxElevationDeg = 0;
    double maxElevationAzimuthDeg = 0;
    double durationSeconds() const { return losUnix - aosUnix; }
};

struct PassList {
    std::vector<Pass> passes;
    // Set when the model failed part way (a decayed orbit); the passes before are kept.
    Sgp4Error error = Sgp4Error::None;
    double errorUnix = 0;
    std::string message() const;
};

struct TrackPoint {
    double unixSeconds = 0;
    LookAngles look;
};

class PassPredictor {
public:
    PassPredictor(const Sgp4& model, const GroundStation& station)
        : model_(model)
        , station_(station)
    {
    }

    // Where the satellite is seen at a moment.
    Sgp4Error look(double unixSeconds, LookAngles* angles) const;

    // The passes that are up at some moment from `from` to `to` whose highest
    // elevation reaches minElevationDeg; one under way at `from` is included
    // with its AOS in the past, and the last one runs on past `to` to its LOS.
    PassList find(double fromUnix, double toUnix, double minElevationDeg) const;

    // The pass's look angles every stepSeconds from AOS to LOS, LOS included.
    std::vector<TrackPoint> track(const Pass& pass, double stepSeconds) const;

    const Sgp4& model() const { return model_; }
    const GroundStation& station() const { return station_; }

private:
    Sgp4 model_;
    GroundStation station_;
};

} // namespace orvanedec::orbit

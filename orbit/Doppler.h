// SPDX-License-Identifier: GPL-3.0-or-later
// The Doppler shift of a downlink over a pass, and the audio tone it makes in
// a receiver whose dial is fixed or follows the shift.
#pragma once

#include "orbit/Passes.h"

#include <optional>
#include <utility>
#include <vector>

namespace orvanedec::orbit {

inline constexpr double SpeedOfLightKmS = 299792.458;

enum class Sideband { Upper, Lower };

// What the station hears of a carrier sent at downlinkHz by a satellite
// moving away at rangeRateKmS (first order: v is 25 ppm of c at most).
inline double ReceivedFrequency(double downlinkHz, double rangeRateKmS)
{
    return downlinkHz * (1.0 - rangeRateKmS / SpeedOfLightKmS);
}

// The audio tone of a received carrier with the dial at dialHz.
inline double ToneFrequency(double receivedHz, double dialHz, Sideband sideband)
{
    return sideband == Sideband::Upper ? receivedHz - dialHz : dialHz - receivedHz;
}

// The dial that puts a received carrier at the given audio tone.
inline double DialForTone(double receivedHz, double toneHz, Sideband sideband)
{
    return sideband == Sideband::Upper ? receivedHz - toneHz : receivedHz + toneHz;
}

struct DopplerPlan {
    double downlinkHz = 0;
    std::optional<double> fixedDialHz; // none: the dial follows the shift and the tone stays at pitchHz
    double pitchHz = 700;
    Sideband sideband = Sideband::Upper;
};

struct DopplerPoint {
    double unixSeconds = 0;
    LookAngles look;
    double receivedHz = 0;
    double dialHz = 0;
    double toneHz = 0;
    double toneRateHzS = 0; // how fast the tone moves: the received frequency's rate for a fixed dial
};

// The curve every stepSeconds from `from` to `to` (both included). Stops
// early, with the model's error, where the orbit cannot be computed.
std::vector<DopplerPoint> DopplerCurve(const PassPredictor& predictor, double fromUnix, double toUnix,
    double stepSeconds, const DopplerPlan& plan, Sgp4Error* error = nullptr);

// The audio tone over a recording that began at startUnix, every stepSeconds
// from its start to durationSeconds, as (seconds from the start, Hz): what
// the receiver expects to hear. Ends early where the orbit cannot be computed.
std::vector<std::pair<double, double>> ToneTrack(const PassPredictor& predictor, double startUnix,
    double durationSeconds, const DopplerPlan& plan, double stepSeconds = 1.0);

} // namespace orvanedec::orbit

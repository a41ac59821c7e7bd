// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig/OrbitCurve.h"

#include "orbit/Doppler.h"

namespace orvanedec::rig {

// Wraps a predicted pass as a function from time to azimuth, elevation and Doppler-shifted
// frequency, giving nothing outside the pass or on a model error.
PassCurve OrbitCurve(const orbit::PassPredictor& predictor, const orbit::Pass& pass, double downlinkHz)
{
    // Predictor and pass are captured by copy, so the curve may outlive the caller's objects.
    return [predictor, pass, downlinkHz](const QDateTime& utc) -> std::optional<PassPoint> {
        const double t = static_cast<double>(utc.toMSecsSinceEpoch()) / 1000.0;
        if (t < pass.aosUnix || t > pass.losUnix)
            return std::nullopt;
        orbit::LookAngles look;
        if (predictor.look(t, &look) != orbit::Sgp4Error::None)
            return std::nullopt;
        return PassPoint { orbit::ReceivedFrequency(downlinkHz, look.rangeRateKmS), look.azimuthDeg,
            look.elevationDeg };
    };
}

} // namespace orvanedec::rig

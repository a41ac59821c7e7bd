// SPDX-License-Identifier: GPL-3.0-or-later
#include "orbit/Doppler.h"

#include <algorithm>
#include <cmath>

namespace orvanedec::orbit {

// Samples a satellite pass at a regular step and turns each range rate into received, dial and
// tone frequencies with the header's formulas. The first loop builds the points and stops at the
// first orbit error, keeping those before it. The second derives tone rates from neighbouring
// points, so it needs the finished curve. ToneTrack reduces such a curve to time offsets and
// tones.
std::vector<DopplerPoint> DopplerCurve(const PassPredictor& predictor, double fromUnix, double toUnix,
    double stepSeconds, const DopplerPlan& plan, Sgp4Error* error)
{
    std::vector<DopplerPoint> curve;
    if (error)
        *error = Sgp4Error::None;
    if (!(stepSeconds > 0) || !(toUnix >= fromUnix))
        return curve;
    const std::size_t steps = std::size_t(std::floor((toUnix - fromUnix) / stepSeconds + 1e-9));
    curve.reserve(steps + 2);
    // The extra index adds the end itself: 0 to 10 by 4 gives 0, 4, 8 and 10, while by 5 it yields
    // 10 twice and the check below drops the repeat.
    for (std::size_t i = 0; i <= steps + 1; ++i) {
        const double t = std::min(fromUnix + double(i) * stepSeconds, toUnix);
        if (i > 0 && t <= curve.back().unixSeconds)
            break;
        DopplerPoint p;
        p.unixSeconds = t;
        const Sgp4Error e = predictor.look(t, &p.look);
        if (e != Sgp4Error::None) {
            if (error)
                *error = e;
            break;
        }
        p.receivedHz = ReceivedFrequency(plan.downlinkHz, p.look.rangeRateKmS);
        p.dialHz = plan.fixedDialHz ? *plan.fixedDialHz : DialForTone(p.receivedHz, plan.pitchHz, plan.sideband);
        p.toneHz = ToneFrequency(p.receivedHz, p.dialHz, plan.sideband);
        curve.push_back(p);
    }
    // The rate from the neighbours, so that the first and last points have one too.
    for (std::size_t i = 0; i < curve.size(); ++i) {
        // Inner points span both neighbours, the ends one side; a lone point has dt 0 and keeps
        // rate 0.
        const std::size_t a = i > 0 ? i - 1 : i;
        const std::size_t b = i + 1 < curve.size() ? i + 1 : i;
        const double dt = curve[b].unixSeconds - curve[a].unixSeconds;
        if (dt > 0) {
            const double rate = (curve[b].receivedHz - curve[a].receivedHz) / dt;
            curve[i].toneRateHzS = plan.fixedDialHz ? (plan.sideband == Sideband::Upper ? rate : -rate) : 0.0;
        }
    }
    return curve;
}

std::vector<std::pair<double, double>> ToneTrack(const PassPredictor& predictor, double startUnix,
    double durationSeconds, const DopplerPlan& plan, double stepSeconds)
{
    std::vector<std::pair<double, double>> track;
    for (const DopplerPoint& p : DopplerCurve(predictor, startUnix, startUnix + durationSeconds, stepSeconds, plan))
        track.emplace_back(p.unixSeconds - startUnix, p.toneHz);
    return track;
}

} // namespace orvanedec::orbit

// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/ExpectedTone.h"

#include "history/ElementSets.h"

#include <cmath>
#include <string>

namespace orvanedec::receive {

// Turns an element set and a ground station into the tone curve handed to the decoder. PredictorAt
// builds the orbit model or says why it can't, ExpectedTone samples it into a prior, and
// StartingAt moves that prior to audio that began at another time. The check here admits only
// starts that were given or read from a file name.
bool StartIsKnown(const cw::RecordingStart& start)
{
    return start.source == cw::RecordingStart::Source::Given || start.source == cw::RecordingStart::Source::FileName;
}

std::optional<orbit::PassPredictor> PredictorAt(
    const orbit::Tle& tle, const orbit::GroundStation& station, double atUnix, QString* why, bool* tooOld)
{
    if (tooOld)
        *tooOld = false;
    std::string error;
    const auto model = orbit::Sgp4::Create(tle, &error);
    if (!model) {
        *why = QStringLiteral("%1: %2").arg(history::SatelliteName(tle), QString::fromStdString(error));
        return std::nullopt;
    }
    // Signed, in days: an epoch after the time asked counts as much as one before it, and an age
    // exactly at the limit still passes.
    const double age = (atUnix - tle.epochUnix) / 86400;
    if (std::fabs(age) > history::UselessAfterDays) {
        *why = QStringLiteral("the element set of %1 has its epoch %2, %3 days from the time asked")
                   .arg(history::SatelliteName(tle), QString::fromStdString(orbit::FormatUtc(tle.epochUnix)),
                       QString::number(std::floor(std::fabs(age))));
        if (tooOld)
            *tooOld = true;
        return std::nullopt;
    }
    return orbit::PassPredictor(*model, station);
}

std::optional<cw::TonePrior> ExpectedTone(
    const orbit::PassPredictor& predictor, double startUnix, double durationSeconds, const orbit::DopplerPlan& plan)
{
    cw::TonePrior prior;
    prior.track = orbit::ToneTrack(predictor, startUnix, durationSeconds, plan);
    if (prior.track.empty())
        return std::nullopt;
    return prior;
}

cw::TonePrior StartingAt(const cw::TonePrior& prior, double madeForUnix, double startUnix)
{
    cw::TonePrior later = prior;
    // Made for 1000 and started at 1030, the shift is 30: a point at 45 s moves to 15 s, and one
    // at 10 s to -20 s, which is kept.
    const double shift = startUnix - madeForUnix;
    for (auto& point : later.track)
        point.first -= shift;
    return later;
}

} // namespace orvanedec::receive

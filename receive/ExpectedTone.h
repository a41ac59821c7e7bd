// SPDX-License-Identifier: GPL-3.0-or-later
// The tone the orbit says a recording or a live input holds, given to the
// decoder to search there first: what decode-audio and the Receive window
// share.
#pragma once

#include "cw/RecordingStart.h"
#include "cw/StreamDecoder.h"
#include "orbit/Doppler.h"
#include "orbit/Passes.h"

#include <QString>

#include <optional>

namespace orvanedec::receive {

// An estimated start would put the curve seconds or hours off, where it misleads.
bool StartIsKnown(const cw::RecordingStart& start);

// The model of tle seen from station, for use around atUnix; nothing, with
// why ("ORVANE (99999): …"), when the model refuses the set or its epoch is
// too far from that time to predict anything (then tooOld is set).
std::optional<orbit::PassPredictor> PredictorAt(
    const orbit::Tle& tle, const orbit::GroundStation& station, double atUnix, QString* why, bool* tooOld = nullptr);

// The tone over durationSeconds from startUnix, as the decoder takes it;
// nothing where the orbit cannot be computed at the start.
std::optional<cw::TonePrior> ExpectedTone(
    const orbit::PassPredictor& predictor, double startUnix, double durationSeconds, const orbit::DopplerPlan& plan);

// A prior made for audio from madeForUnix on, for audio that began at
// startUnix instead: live audio starts again after a silence or a change of
// rate, and the decoder's seconds with it.
cw::TonePrior StartingAt(const cw::TonePrior& prior, double madeForUnix, double startUnix);

} // namespace orvanedec::receive

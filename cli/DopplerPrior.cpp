// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/DopplerPrior.h"

#include "cli/HistoryCommands.h"
#include "orbit/Doppler.h"
#include "receive/ExpectedTone.h"

#include <cmath>

namespace orvanedec::cli {

// Registers the options and returns the same objects, which DopplerPrior later needs to look up
// their values in the parser.
DopplerOptions AddDopplerOptions(QCommandLineParser& parser, bool withDatabase)
{
    DopplerOptions o {
        { QStringLiteral("downlink"),
            QStringLiteral("The satellite's downlink frequency: with --dial, the decoder is told the tone the orbit "
                           "predicts over the recording and searches there first. Needs the start time (--start or "
                           "a stamped file name), an element set and the station (see orvanedec-cli passes)."),
            QStringLiteral("HZ") },
        { QStringLiteral("dial"), QStringLiteral("The receiver's dial frequency while recording."),
            QStringLiteral("HZ") },
        { QStringLiteral("lsb"), QStringLiteral("The recording was made on the lower sideband.") },
        {},
    };
    // The orbit options need no start of their own here, because DopplerPrior takes it from the
    // recording. Both flags are set before addTo registers the options.
    o.orbit.withFrom = false;
    o.orbit.withDatabase = withDatabase;
    parser.addOptions({ o.downlink, o.dial, o.lsb });
    o.orbit.addTo(parser);
    return o;
}

// The prior is written only when the outcome is Given. BadArguments is kept for wrong frequencies;
// whatever else is lacking prints a message and returns None, so that decoding can go on over the
// whole band.
PriorOutcome DopplerPrior(const QCommandLineParser& parser, const DopplerOptions& o, const cw::RecordingStart& start,
    double durationSeconds, std::optional<cw::TonePrior>* prior)
{
    const QString command = QStringLiteral("decode-audio");
    // One of the two options alone passes this test and fails below, because the missing one reads
    // as an empty text that is no number. The sideband option alone asks for nothing.
    if (!parser.isSet(o.downlink) && !parser.isSet(o.dial))
        return PriorOutcome::None;
    bool downlinkOk = false;
    bool dialOk = false;
    orbit::DopplerPlan plan;
    plan.downlinkHz = parser.value(o.downlink).toDouble(&downlinkOk);
    plan.fixedDialHz = parser.value(o.dial).toDouble(&dialOk);
    plan.sideband = parser.isSet(o.lsb) ? orbit::Sideband::Lower : orbit::Sideband::Upper;
    // The range is written as a negated "inside" test so that NaN fails it too. A downlink typed
    // in MHz, such as 437, lies below 1e6 and is refused, while 437000000 passes. The dial has no
    // range and only has to be finite.
    if (!downlinkOk || !dialOk || !(plan.downlinkHz >= 1e6 && plan.downlinkHz <= 300e9)
        || !std::isfinite(*plan.fixedDialHz)) {
        PrintError(QStringLiteral("decode-audio: --downlink and --dial go together, both frequencies in Hz"));
        return PriorOutcome::BadArguments;
    }
    // The orbit is prepared and evaluated at the start time, so this check has to come before
    // both.
    if (!receive::StartIsKnown(start)) {
        PrintError(QStringLiteral("decode-audio: the recording's start time is not known (give --start); the whole "
                                  "band is searched"));
        return PriorOutcome::None;
    }
    const auto setup = PrepareOrbit(parser, o.orbit, command, double(start.utcSeconds));
    if (!setup) {
        PrintError(QStringLiteral("decode-audio: the whole band is searched"));
        return PriorOutcome::None;
    }
    auto given = receive::ExpectedTone(*setup->predictor, double(start.utcSeconds), durationSeconds, plan);
    if (!given) {
        PrintError(QStringLiteral("decode-audio: the orbit cannot be computed at the recording's time; the whole "
                                  "band is searched"));
        return PriorOutcome::None;
    }
    *prior = std::move(given);
    return PriorOutcome::Given;
}

} // namespace orvanedec::cli

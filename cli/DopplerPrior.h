// SPDX-License-Identifier: GPL-3.0-or-later
// decode-audio's --downlink and --dial: the tone the orbit says a recording
// holds, given to the decoder to search first.
#pragma once

#include "cli/OrbitOptions.h"
#include "cw/RecordingStart.h"
#include "cw/StreamDecoder.h"

#include <QCommandLineParser>

#include <optional>

namespace orvanedec::cli {

struct DopplerOptions {
    QCommandLineOption downlink;
    QCommandLineOption dial;
    QCommandLineOption lsb;
    OrbitOptions orbit;
};

DopplerOptions AddDopplerOptions(QCommandLineParser& parser);

enum class PriorOutcome {
    None, // not asked for, or not possible (said on stderr): the whole band is searched
    Given,
    BadArguments, // said on stderr
};

// The prior for a recording of durationSeconds that began at start.
PriorOutcome DopplerPrior(const QCommandLineParser& parser, const DopplerOptions& options,
    const cw::RecordingStart& start, double durationSeconds, std::optional<cw::TonePrior>* prior);

} // namespace orvanedec::cli

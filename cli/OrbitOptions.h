// SPDX-License-Identifier: GPL-3.0-or-later
// What passes, doppler and decode-audio share: the options naming the
// element set and the station, and the pass predictor made from them.
#pragma once

#include "orbit/Passes.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <optional>

namespace orvanedec::cli {

struct OrbitOptions {
    bool withFrom = true; // passes and doppler: --from and --json; decode-audio has its own start and output
    QCommandLineOption tle { QStringLiteral("tle"), QStringLiteral("Element sets from FILE instead of the history."),
        QStringLiteral("FILE") };
    QCommandLineOption satellite { QStringLiteral("satellite"),
        QStringLiteral("The satellite's catalogue number (default: the NORAD number of Sharing, else the satellite "
                       "whose element set was stored last)."),
        QStringLiteral("NUMBER") };
    QCommandLineOption locator { QStringLiteral("locator"),
        QStringLiteral("The station's Maidenhead locator (default: the one of Sharing)."), QStringLiteral("L") };
    QCommandLineOption lat { QStringLiteral("lat"), QStringLiteral("The station's latitude, degrees north."),
        QStringLiteral("D") };
    QCommandLineOption lon { QStringLiteral("lon"), QStringLiteral("The station's longitude, degrees east."),
        QStringLiteral("D") };
    QCommandLineOption alt { QStringLiteral("alt"), QStringLiteral("The station's altitude in metres (default 0)."),
        QStringLiteral("M"), QStringLiteral("0") };
    QCommandLineOption from { QStringLiteral("from"),
        QStringLiteral("Start at this ISO 8601 time, UTC unless it says otherwise (default: now)."),
        QStringLiteral("TIME") };
    QCommandLineOption json { QStringLiteral("json"), QStringLiteral("Write JSON instead of a table.") };

    void addTo(QCommandLineParser& parser) const;
};

struct OrbitSetup {
    orbit::Tle tle;
    std::optional<orbit::PassPredictor> predictor;
    double from = 0; // seconds since 1970 UTC: --from, now, or the time given
};

// The element set (--tle or the newest stored), the station (the options or
// Sharing's) and the model together, at the time given or --from; nothing
// after saying why on stderr. A stale set is said there too.
std::optional<OrbitSetup> PrepareOrbit(const QCommandLineParser& parser, const OrbitOptions& options,
    const QString& command, std::optional<double> at = std::nullopt);

} // namespace orvanedec::cli

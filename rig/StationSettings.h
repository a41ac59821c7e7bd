// SPDX-License-Identifier: GPL-3.0-or-later
// The receiving station as the user set it: where it is, what it listens to
// and which rig and rotator it drives. The position is the one the Sharing
// settings keep, so that the two never disagree.
#pragma once

#include "rig/DialTracker.h"
#include "rig/Endpoint.h"
#include "share/Maidenhead.h"

#include <QSettings>
#include <QString>

#include <optional>

namespace orvanedec::rig {

struct StationSettings {
    QString locator; // as typed; empty when the position was given in degrees
    std::optional<share::GeoPosition> position;
    double altitudeM = 0;
    double downlinkHz = 0; // 0 until the user sets it
    double pitchHz = 700;
    Sideband sideband = Sideband::Upper;
    double minElevationDeg = 0;
    Endpoint rig;
    Endpoint rotator;

    static StationSettings load(QSettings& settings);
    // Writes the position into the Sharing settings' keys and the rest into the station's.
    void save(QSettings& settings) const;

    TuningPlan tuningPlan() const { return { pitchHz, sideband }; }
};

} // namespace orvanedec::rig

// SPDX-License-Identifier: GPL-3.0-or-later
// What the user set for sharing, kept in the program's settings. None of it
// is a secret: a call sign, a position, addresses without passwords.
#pragma once

#include "share/Maidenhead.h"
#include "share/SidsForm.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvanedec::share {

struct ShareSettings {
    bool enabled = false;
    QStringList servers;
    QString callsign;
    QString locator; // as typed; empty when the position was given in degrees
    std::optional<GeoPosition> position;
    int noradId = 0;
    QString caFile; // PEM certificates trusted besides the system's own; empty for none

    static ShareSettings load(QSettings& settings);
    void save(QSettings& settings) const;

    // What is still to be set before anything can be sent ("no call sign,
    // no position"); empty when all is. The on switch is not part of it.
    QString missing() const;
    Station station() const;
};

// The program's own settings file, as the windows and orvanedec-cli share it.
QString SettingsOrganization();

} // namespace orvanedec::share

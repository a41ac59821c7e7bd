// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig/StationSettings.h"

#include "share/ShareSettings.h"

namespace orvanedec::rig {

namespace {

// Moves the station's settings between a QSettings store and a StationSettings value. Locator and
// position pass through share::ShareSettings, while the rest lives under the station/ keys below.
// Checks happen on the way in: load replaces numbers it cannot use, whereas save writes the fields
// as they stand.
const QString Altitude = QStringLiteral("station/altitude");
const QString Downlink = QStringLiteral("station/downlink");
const QString Pitch = QStringLiteral("station/pitch");
const QString SidebandKey = QStringLiteral("station/sideband");
const QString MinElevation = QStringLiteral("station/minElevation");
const QString RigModel = QStringLiteral("station/rigModel");
const QString RigPort = QStringLiteral("station/rigPort");
const QString RotatorModel = QStringLiteral("station/rotatorModel");
const QString RotatorPort = QStringLiteral("station/rotatorPort");

// A value out of range is replaced, not clamped: a pitch of 5000 with the range 100 to 3000 comes
// back as 700. Text that is no number gets the fallback too, as does NaN, which fails both
// comparisons.
double Number(QSettings& settings, const QString& key, double fallback, double low, double high)
{
    bool ok = false;
    const double value = settings.value(key, fallback).toDouble(&ok);
    return ok && value >= low && value <= high ? value : fallback;
}

} // namespace

StationSettings StationSettings::load(QSettings& settings)
{
    const share::ShareSettings sharing = share::ShareSettings::load(settings);
    StationSettings s;
    s.locator = sharing.locator;
    s.position = sharing.position;
    // A stored position wins; the locator is converted only without one, and one that does not
    // parse leaves the position empty.
    if (!s.position && !s.locator.isEmpty())
        s.position = share::LocatorToPosition(s.locator);
    // A hand-edited settings file gets the defaults back for what makes no sense.
    s.altitudeM = Number(settings, Altitude, 0, -500, 10000);
    s.downlinkHz = Number(settings, Downlink, 0, 0, 300e9);
    s.pitchHz = Number(settings, Pitch, 700, 100, 3000);
    // Only the exact text LSB selects the lower sideband; a missing key or other text gives upper.
    s.sideband = settings.value(SidebandKey).toString() == QLatin1String("LSB") ? Sideband::Lower : Sideband::Upper;
    s.minElevationDeg = Number(settings, MinElevation, 0, 0, 90);
    s.rig = { settings.value(RigModel, 0).toInt(), settings.value(RigPort).toString() };
    s.rotator = { settings.value(RotatorModel, 0).toInt(), settings.value(RotatorPort).toString() };
    // A negative model takes its port with it, since the whole endpoint is reset.
    if (s.rig.model < 0)
        s.rig = {};
    if (s.rotator.model < 0)
        s.rotator = {};
    return s;
}

void StationSettings::save(QSettings& settings) const
{
    // Read first, so that sharing fields not set here are written back as loaded.
    share::ShareSettings sharing = share::ShareSettings::load(settings);
    sharing.locator = locator;
    sharing.position = position;
    sharing.save(settings);
    settings.setValue(Altitude, altitudeM);
    settings.setValue(Downlink, downlinkHz);
    settings.setValue(Pitch, pitchHz);
    settings.setValue(SidebandKey, sideband == Sideband::Lower ? QStringLiteral("LSB") : QStringLiteral("USB"));
    settings.setValue(MinElevation, minElevationDeg);
    settings.setValue(RigModel, rig.model);
    settings.setValue(RigPort, rig.port);
    settings.setValue(RotatorModel, rotator.model);
    settings.setValue(RotatorPort, rotator.port);
}

} // namespace orvanedec::rig

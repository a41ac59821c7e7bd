// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/ShareSettings.h"

namespace orvanedec::share {

namespace {

// Moves the sharing settings between QSettings and a plain struct, and turns that struct into the
// Station the form is filled from. load and save go through the same keys, so a key renamed here
// loses the value already stored under it. A position exists only as a valid pair, and missing()
// tells whether station() has real values to give.
const QString Enabled = QStringLiteral("sharing/enabled");
const QString Servers = QStringLiteral("sharing/servers");
const QString Callsign = QStringLiteral("sharing/callsign");
const QString Locator = QStringLiteral("sharing/locator");
const QString Latitude = QStringLiteral("sharing/latitude");
const QString Longitude = QStringLiteral("sharing/longitude");
const QString NoradId = QStringLiteral("sharing/noradId");
const QString CaFile = QStringLiteral("sharing/caFile");

} // namespace

QString SettingsOrganization()
{
    return QStringLiteral("orvanedec");
}

ShareSettings ShareSettings::load(QSettings& settings)
{
    ShareSettings s;
    s.enabled = settings.value(Enabled, false).toBool();
    s.servers = settings.value(Servers).toStringList();
    // Trimmed so that a call sign of blanks alone becomes empty and missing() reports it.
    s.callsign = settings.value(Callsign).toString().trimmed();
    s.locator = settings.value(Locator).toString().trimmed();
    bool latOk = false;
    bool lonOk = false;
    const GeoPosition position { settings.value(Latitude).toDouble(&latOk),
        settings.value(Longitude).toDouble(&lonOk) };
    // A missing key or text that is no number clears its flag, so half a position is dropped
    // whole.
    if (latOk && lonOk && IsValidPosition(position))
        s.position = position;
    s.noradId = settings.value(NoradId, 0).toInt();
    s.caFile = settings.value(CaFile).toString();
    return s;
}

void ShareSettings::save(QSettings& settings) const
{
    settings.setValue(Enabled, enabled);
    settings.setValue(Servers, servers);
    settings.setValue(Callsign, callsign);
    settings.setValue(Locator, locator);
    if (position) {
        settings.setValue(Latitude, position->latitude);
        settings.setValue(Longitude, position->longitude);
    } else {
        // Without the removal an older position would come back at the next load.
        settings.remove(Latitude);
        settings.remove(Longitude);
    }
    settings.setValue(NoradId, noradId);
    settings.setValue(CaFile, caFile);
}

QString ShareSettings::missing() const
{
    QStringList what;
    if (callsign.isEmpty())
        what << QStringLiteral("no call sign");
    if (!position)
        what << QStringLiteral("no position");
    // Zero is the unset value; a negative number counts as unset too.
    if (noradId <= 0)
        what << QStringLiteral("no NORAD ID");
    if (servers.isEmpty())
        what << QStringLiteral("no server address");
    return what.join(QStringLiteral(", "));
}

Station ShareSettings::station() const
{
    // Without a position this gives 0, 0, which is a real place, so check missing() first.
    return { callsign, position ? position->latitude : 0, position ? position->longitude : 0, noradId };
}

} // namespace orvanedec::share

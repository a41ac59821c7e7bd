// SPDX-License-Identifier: GPL-3.0-or-later
// The station's settings share the position with the Sharing settings.
#include "rig/StationSettings.h"
#include "share/ShareSettings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvanedec;

// Takes the station settings through a save and a reload in one INI file that the sharing settings
// also use. The order matters: sharing is saved first so that the station can pick up its locator
// and position, then the station saves a new position, and a fresh load of sharing shows the
// change beside an untouched callsign.
TEST(StationSettings, PositionIsTheSharingOneAndTheRestRoundTrips)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    share::ShareSettings sharing;
    sharing.callsign = QStringLiteral("DL1ABC");
    sharing.locator = QStringLiteral("JO62qm");
    sharing.position = share::LocatorToPosition(sharing.locator);
    sharing.save(settings);

    rig::StationSettings station = rig::StationSettings::load(settings);
    EXPECT_EQ(station.locator, QStringLiteral("JO62qm"));
    ASSERT_TRUE(station.position);

    // JO62qm lies around 52.5 degrees north, so it cannot stand beside the southern position set
    // next.
    station.locator.clear();
    station.position = share::GeoPosition { -33.9, 18.4 };
    station.altitudeM = 120;
    station.downlinkHz = 435'100'000;
    station.pitchHz = 650;
    station.sideband = rig::Sideband::Lower;
    station.rig = { rig::NetworkModel, QStringLiteral("127.0.0.1:4532") };
    // A serial device with a model number, next to the rig's network address, so both forms of
    // endpoint make the round trip.
    station.rotator = { 601, QStringLiteral("/dev/ttyUSB1") };
    station.save(settings);

    const rig::StationSettings back = rig::StationSettings::load(settings);
    EXPECT_DOUBLE_EQ(back.position->latitude, -33.9);
    EXPECT_DOUBLE_EQ(back.altitudeM, 120);
    EXPECT_DOUBLE_EQ(back.downlinkHz, 435'100'000);
    EXPECT_DOUBLE_EQ(back.pitchHz, 650);
    EXPECT_EQ(back.sideband, rig::Sideband::Lower);
    EXPECT_EQ(back.rig, station.rig);
    EXPECT_EQ(back.rotator, station.rotator);
    // Sharing sees the new position and keeps its own fields.
    const share::ShareSettings shared = share::ShareSettings::load(settings);
    EXPECT_DOUBLE_EQ(shared.position->longitude, 18.4);
    EXPECT_EQ(shared.callsign, QStringLiteral("DL1ABC"));

    // Nonsense from a hand-edited file falls back to the defaults.
    settings.setValue(QStringLiteral("station/pitch"), QStringLiteral("loud"));
    // Unlike the text above, this is a readable number, so it has to be turned down for its size.
    settings.setValue(QStringLiteral("station/altitude"), 1e9);
    const rig::StationSettings fallback = rig::StationSettings::load(settings);
    EXPECT_DOUBLE_EQ(fallback.pitchHz, 700);
    EXPECT_DOUBLE_EQ(fallback.altitudeM, 0);
}

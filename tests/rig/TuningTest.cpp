// SPDX-License-Identifier: GPL-3.0-or-later
// The Doppler tuning and pointing arithmetic, apart from any device.
#include "rig/DialTracker.h"
#include "rig/Endpoint.h"
#include "rig/RotatorAim.h"

#include <gtest/gtest.h>

#include <variant>

using namespace orvanedec::rig;
namespace orbit = orvanedec::orbit;

// Checks the tuning and pointing arithmetic with plain numbers. The free functions are tried on
// tables of cases, while the two trackers keep state: an update is judged against the last value
// they gave out, so the order of calls within a test matters. An empty result means there is
// nothing to send. Time is passed in as seconds, so no test has to wait.
TEST(Tuning, DialPutsTheCarrierAtThePitchOnEitherSideband)
{
    for (const Sideband sideband : { Sideband::Upper, Sideband::Lower }) {
        const double received = 435'008'123.0;
        const double dial = orbit::DialForTone(received, 650, sideband);
        // Computing the tone back from the dial must return the pitch: the dial is 435,007,473 Hz
        // on the upper sideband and 435,008,773 on the lower.
        EXPECT_DOUBLE_EQ(orbit::ToneFrequency(received, dial, sideband), 650);
        // Upper sideband: the dial below the carrier, lower: above it.
        EXPECT_EQ(dial < received, sideband == Sideband::Upper);
    }
}

TEST(Tuning, DialMovesOnlyPastTheToleranceAndNotTooOften)
{
    // Pitch, sideband, tolerance in hertz and the least time between moves in seconds.
    DialTracker tracker({ 700, Sideband::Upper, 3, 0.25 });
    ASSERT_EQ(tracker.update(0.0, 145'000'000), 144'999'300);
    EXPECT_FALSE(tracker.update(0.1, 145'000'050)); // far off, but only 0.1 s after the last move
    // The 0.25 s count from the move at 0.0, not from the refused update at 0.1, which would leave
    // only 0.2 s.
    EXPECT_EQ(tracker.update(0.3, 145'000'050), 144'999'350);
    EXPECT_FALSE(tracker.update(1.0, 145'000'052.9)); // within the tolerance
    // A clock stepped back does not freeze the dial.
    EXPECT_EQ(tracker.update(0.2, 145'000'100), 144'999'400);
    // After a reset the same dial is given out again, although it has not changed and only 0.01 s
    // have passed.
    tracker.reset();
    EXPECT_EQ(tracker.update(0.21, 145'000'100), 144'999'400);
}

TEST(Tuning, AimStaysWithinTheRotatorsReach)
{
    struct Case {
        const char* name;
        RotatorLimits limits;
        double azimuth, elevation;
        std::optional<double> present;
        double wantAzimuth, wantElevation;
        bool clamped;
    };
    // A bearing may be shifted by whole turns to fit the range: 350 becomes -10 within -180..180.
    // Where two turns fit, the present position decides: from 370, 365 is nearer than 5. Where
    // none fits, the nearer stop wins: 20 is 70 degrees from 90 but 110 from 270. Elevation is
    // only cut to its range.
    const Case cases[] = {
        { "full turn", { 0, 360, 0, 90 }, 123, 45, {}, 123, 45, false },
        { "half turns either side", { -180, 180, 0, 90 }, 350, 10, {}, -10, 10, false },
        { "below the horizon waits at the horizon", { 0, 360, 0, 90 }, 200, -3, {}, 200, 0, true },
        { "overhead beyond a 0..80 mast", { 0, 360, 0, 80 }, 10, 87, {}, 10, 80, true },
        { "overlap takes the compass bearing", { -180, 450, 0, 90 }, 350, 20, {}, 350, 20, false },
        { "overlap keeps the turn nearest the present", { -180, 450, 0, 90 }, 5, 20, 370.0, 365, 20, false },
        { "overlap from the other side", { -180, 450, 0, 90 }, 355, 20, -2.0, -5, 20, false },
        { "beyond a 90..270 rotator's stop", { 90, 270, 0, 90 }, 20, 20, {}, 90, 20, true },
        { "beyond the other stop", { 90, 270, 0, 90 }, 300, 20, {}, 270, 20, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Aim aim = AimWithin(c.limits, c.azimuth, c.elevation, c.present);
        EXPECT_NEAR(aim.azimuth, c.wantAzimuth, 1e-9);
        EXPECT_NEAR(aim.elevation, c.wantElevation, 1e-9);
        EXPECT_EQ(aim.clamped, c.clamped);
    }
}

TEST(Tuning, AimAcrossNorthDoesNotGoRound)
{
    AimTracker tracker({ -180, 450, 0, 90 }, 0.5, 0.5);
    ASSERT_TRUE(tracker.update(0, 350, 10));
    // From 350 the bearing 2 is reached as 362, a turn of 12 degrees, instead of 348 degrees back.
    const std::optional<Aim> across = tracker.update(1, 2, 12);
    ASSERT_TRUE(across);
    EXPECT_NEAR(across->azimuth, 362, 1e-9);
    EXPECT_FALSE(tracker.update(2, 2.3, 12.2)); // within the tolerance
}

TEST(Tuning, EndpointsFromTheCommandLine)
{
    struct Case {
        const char* text;
        int model; // 0: refused
        const char* port;
    };
    // A comma separates a model number from its port, which may be empty; without one the text
    // must be a host and a port from 1 to 65535.
    const Case cases[] = {
        { "127.0.0.1:4532", NetworkModel, "127.0.0.1:4532" },
        { "localhost:4533", NetworkModel, "localhost:4533" },
        { "1035,/dev/ttyUSB0", 1035, "/dev/ttyUSB0" },
        { "1,", 1, "" },
        { "localhost", 0, "" },
        { "localhost:0", 0, "" },
        { "host:70000", 0, "" },
        { "abc,/dev/ttyS0", 0, "" },
        { "", 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseEndpoint(QString::fromUtf8(c.text));
        if (c.model == 0) {
            ASSERT_TRUE(std::holds_alternative<QString>(parsed));
            // The refusal has to quote the text it refuses.
            EXPECT_TRUE(std::get<QString>(parsed).contains(QString::fromUtf8(c.text)));
        } else {
            ASSERT_TRUE(std::holds_alternative<Endpoint>(parsed));
            EXPECT_EQ(std::get<Endpoint>(parsed).model, c.model);
            EXPECT_EQ(std::get<Endpoint>(parsed).port, QString::fromUtf8(c.port));
        }
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "orbit/Passes.h"
#include "Oracle.h"
#include "orbit/Doppler.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>

namespace orvanedec::orbit {
namespace {

// Checks pass search, ground stations and Doppler arithmetic against a Python reference, worked
// numbers and facts of geometry. Model and Station turn an element set and a position into the two
// halves of a PassPredictor. Its find() yields passes, whose rise, closest approach and set times
// then feed track() and DopplerCurve. The search tests place their windows relative to a model's
// epoch, so the results do not depend on the day the tests run.
Sgp4 Model(const test::ElementSet& set)
{
    Tle tle;
    std::string error;
    EXPECT_TRUE(ParseTle(set.what, set.line1, set.line2, &tle, &error)) << error;
    auto model = Sgp4::Create(tle, &error);
    EXPECT_TRUE(model) << error;
    return *model;
}

GroundStation Station(Geodetic where)
{
    std::string error;
    auto station = GroundStation::Create(where, &error);
    EXPECT_TRUE(station) << error;
    return *station;
}

// Gives the shorter way round between two bearings, 0 to 180 degrees, so azimuths on either side
// of north count as close. For 359.9 and 0.1 the sum is 899.8, its remainder 179.8, and less 180
// that leaves 0.2. The 540 keeps the argument of fmod positive for bearings within 0..360, since
// fmod takes the sign of its argument.
double AngleBetween(double a, double b)
{
    const double d = std::fabs(std::fmod(a - b + 540.0, 360.0) - 180.0);
    return d;
}

TEST(PassesTest, PassesAgreeWithAReferenceBuiltOnPythonSgp4)
{
    if (!test::OracleAvailable())
        GTEST_SKIP() << "/usr/bin/python3 is not installed; scripts/install-deps.sh installs it with python3-sgp4";
    struct Case {
        const test::ElementSet& set;
        Geodetic station;
        double minElevation;
    };
    const Case cases[] = {
        { test::Sets[0], { 52.52, 13.40, 40 }, 0 }, // a sun-synchronous orbit from Berlin
        { test::Sets[1], { -33.87, 151.21, 60 }, 5 }, // a high-drag one from Sydney, low passes left out
        { test::Sets[4], { 28.4, -80.6, 3 }, 0 }, // the eccentric one, slow at apogee
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.what);
        const PassPredictor predictor(Model(c.set), Station(c.station));
        // The odd 1234.5 seconds keep the window from starting on a whole minute or a whole day
        // after the epoch.
        const double from = predictor.model().epochUnix() + 86400 + 1234.5;
        const double to = from + 2 * 86400;
        const PassList found = predictor.find(from, to, c.minElevation);
        ASSERT_EQ(found.error, Sgp4Error::None) << found.message();

        QString error;
        const auto answer = test::AskOracle(
            { { "mode", "passes" }, { "line1", c.set.line1 }, { "line2", c.set.line2 },
                { "lat", c.station.latitudeDeg }, { "lon", c.station.longitudeDeg }, { "alt", c.station.altitudeM },
                { "from", from }, { "to", to }, { "min_el", c.minElevation } },
            &error);
        ASSERT_TRUE(answer) << error.toStdString();
        std::vector<Pass> passes;
        for (const Pass& p : found.passes) {
            if (p.aosUnix >= from) // the reference does not look back for one under way
                passes.push_back(p);
        }
        const QJsonArray reference = answer->array();
        // The loop below pairs pass i with reference entry i, so the counts must agree first; one
        // extra pass would shift every later pair.
        ASSERT_EQ(qsizetype(passes.size()), reference.size());
        // Two empty lists would also agree, so this makes sure there was something to compare.
        EXPECT_GE(passes.size(), 2u);
        for (std::size_t i = 0; i < passes.size(); ++i) {
            const QJsonObject want = reference[qsizetype(i)].toObject();
            const Pass& p = passes[i];
            SCOPED_TRACE(FormatUtc(p.aosUnix));
            EXPECT_NEAR(p.aosUnix, want["aos"].toDouble(), 1.0);
            EXPECT_NEAR(p.losUnix, want["los"].toDouble(), 1.0);
            EXPECT_NEAR(p.tcaUnix, want["tca"].toDouble(), 1.0);
            EXPECT_NEAR(p.maxElevationUnix, want["max_time"].toDouble(), 1.0);
            EXPECT_NEAR(p.maxElevationDeg, want["max_el"].toDouble(), 0.05);
            // Azimuths wrap at north: 359.99 against 0.01 would differ by 359.98 in a plain
            // subtraction, but by 0.02 here.
            EXPECT_LT(AngleBetween(p.aosAzimuthDeg, want["aos_az"].toDouble()), 0.05);
            EXPECT_LT(AngleBetween(p.losAzimuthDeg, want["los_az"].toDouble()), 0.05);
            EXPECT_GE(p.maxElevationDeg, c.minElevation);
        }
    }
}

TEST(PassesTest, APassUnderWayIsFoundWithItsRiseAndAPoleStationSeesAPolarOrbit)
{
    const PassPredictor berlin(Model(test::Sets[0]), Station({ 52.52, 13.40, 40 }));
    const double from = berlin.model().epochUnix() + 86400;
    const PassList passes = berlin.find(from, from + 86400, 0);
    ASSERT_FALSE(passes.passes.empty());
    const Pass& first = passes.passes.front();
    const double middle = 0.5 * (first.aosUnix + first.losUnix);
    // The window opens halfway through the pass, so find() must look back before its own start to
    // give the true rise instead of the window's edge.
    const PassList under = berlin.find(middle, middle + 60, 0);
    ASSERT_EQ(under.passes.size(), 1u);
    EXPECT_NEAR(under.passes[0].aosUnix, first.aosUnix, 0.01);
    EXPECT_NEAR(under.passes[0].losUnix, first.losUnix, 0.01);

    // The track starts and ends on the horizon and peaks at the maximum.
    const auto track = berlin.track(first, 1.0);
    // At one point a second, more than 60 points also means that front() and back() below have
    // something to refer to.
    ASSERT_GT(track.size(), 60u);
    EXPECT_NEAR(track.front().look.elevationDeg, 0, 0.01);
    EXPECT_NEAR(track.back().look.elevationDeg, 0, 0.01);
    for (const TrackPoint& point : track)
        EXPECT_LE(point.look.elevationDeg, first.maxElevationDeg + 1e-6);

    // At the north pole a 98.7° orbit rises every revolution; a 51.6° one never does.
    const PassPredictor polar(Model(test::Sets[0]), Station({ 90, 0, 0 }));
    // Ten is a floor well under one pass per revolution for a low orbit over a day, not an exact
    // count.
    EXPECT_GE(polar.find(from, from + 86400, 0).passes.size(), 10u);
    // The ground track of this orbit stays at least 38.4 degrees of latitude from the pole (90 -
    // 51.6), while a satellite this low is above the horizon only within roughly 20 degrees.
    const PassList never = PassPredictor(Model(test::Sets[1]), Station({ 90, 0, 0 })).find(from, from + 86400, 0);
    EXPECT_TRUE(never.passes.empty());
    // An empty list alone could also mean that the search broke off; no error shows that the whole
    // window was searched.
    EXPECT_EQ(never.error, Sgp4Error::None);
}

TEST(PassesTest, ADecayingOrbitStopsTheSearchWithTheModelsReason)
{
    const PassPredictor predictor(Model(test::Decaying), Station({ 0, 10, 0 }));
    const double epoch = predictor.model().epochUnix();
    // Thirty days are long enough for this set to decay inside the window, so the search fails
    // partway and not at its start.
    const PassList passes = predictor.find(epoch, epoch + 30 * 86400, 0);
    EXPECT_NE(passes.error, Sgp4Error::None);
    EXPECT_GT(passes.errorUnix, epoch);
    EXPECT_NE(passes.message().find("the orbit cannot be computed from"), std::string::npos) << passes.message();
    // Passes completed before the failure stay in the list, and each must have set before the
    // moment the model gave up.
    for (const Pass& p : passes.passes)
        EXPECT_LT(p.losUnix, passes.errorUnix);
}

TEST(PassesTest, StationsOutsideTheEarthsRangesAreRefused)
{
    struct Case {
        Geodetic where;
        const char* message;
    };
    // Each case breaks one limit only. NaN is there because it compares false with everything: a
    // test for "below -180 or above 180" would let it through.
    const Case cases[] = {
        { { 90.5, 0, 0 }, "the latitude must be between -90 and 90 degrees" },
        { { 10, std::nan(""), 0 }, "the longitude must be between -180 and 180 degrees" },
        { { 10, 20, 1e6 }, "the altitude must be between -500 and 20000 metres" },
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(GroundStation::Create(c.where, &error));
        EXPECT_EQ(error, c.message);
    }
    std::string error;
    EXPECT_FALSE(GroundStation::FromLocator("JO6", 0, &error));
    EXPECT_EQ(error, "'JO6' is not a Maidenhead locator");
    const auto station = GroundStation::FromLocator("jo62qm", 0, &error);
    ASSERT_TRUE(station) << error;
    // The expected position is the centre of the square. JO gives 0 east and 50 north, 62 adds 12
    // and 2 degrees, and qm adds 16 x 5' and 12 x 2.5', making 13.333 and 52.5; half a subsquare
    // more gives 13.375 and 52.521.
    EXPECT_NEAR(station->position().latitudeDeg, 52.52, 0.03);
    EXPECT_NEAR(station->position().longitudeDeg, 13.375, 0.05);
}

TEST(DopplerTest, ToneAndDialForEitherSidebandAndDial)
{
    struct Case {
        const char* what;
        double received;
        double dial;
        Sideband sideband;
        double tone;
    };
    // The sidebands mirror each other: upper gives received - dial, lower gives dial - received,
    // so both cases come to 700 Hz.
    const Case cases[] = {
        { "upper, tone above the dial", 145'825'700, 145'825'000, Sideband::Upper, 700 },
        { "lower, tone below the dial", 145'824'300, 145'825'000, Sideband::Lower, 700 },
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(ToneFrequency(c.received, c.dial, c.sideband), c.tone) << c.what;
        // DialForTone must undo ToneFrequency, so the same row is run backwards.
        EXPECT_DOUBLE_EQ(DialForTone(c.received, c.tone, c.sideband), c.dial) << c.what;
    }
    // Approaching at 7 km/s raises 435 MHz by about 10 kHz.
    EXPECT_NEAR(ReceivedFrequency(435e6, -7.0) - 435e6, 10'157, 1);
}

TEST(DopplerTest, AFixedDialPassSweepsTheToneThroughThePitchAtClosestApproach)
{
    const PassPredictor predictor(Model(test::Sets[1]), Station({ 51.6, 10, 100 }));
    const double from = predictor.model().epochUnix();
    const PassList passes = predictor.find(from, from + 3 * 86400, 60);
    ASSERT_FALSE(passes.passes.empty());
    const Pass& pass = passes.passes.front();
    // The dial sits 700 Hz under the nominal carrier, so with no Doppler shift the upper sideband
    // gives a tone of exactly 700 Hz.
    DopplerPlan fixed { 145.825e6, 145.825e6 - 700, 700, Sideband::Upper };
    const auto curve = DopplerCurve(predictor, pass.aosUnix, pass.losUnix, 1.0, fixed);
    // Points fall on each whole second from the rise, and the set gets one of its own: a pass of
    // 400.3 s has 401 points at 0..400 s and one at 400.3 s, which is ceil(400.3) + 1 = 402.
    ASSERT_EQ(curve.size(), std::size_t(std::ceil(pass.durationSeconds())) + 1);
    EXPECT_DOUBLE_EQ(curve.back().unixSeconds, pass.losUnix);
    // Falling from about +3 kHz to -3 kHz around the pitch, fastest near TCA.
    EXPECT_GT(curve.front().toneHz, 700 + 2500);
    EXPECT_LT(curve.back().toneHz, 700 - 2500);
    double fastest = 0;
    double fastestAt = 0;
    // The tone falls throughout, so its rate is negative and the steepest moment is the smallest
    // value.
    for (const DopplerPoint& p : curve) {
        if (p.toneRateHzS < fastest) {
            fastest = p.toneRateHzS;
            fastestAt = p.unixSeconds;
        }
    }
    EXPECT_LT(fastest, -20);
    EXPECT_GT(fastest, -80); // a high pass at 145 MHz: v²f/(c·range) is about 60 Hz/s
    EXPECT_NEAR(fastestAt, pass.tcaUnix, 5);
    // Equal start and end give a single point. The range rate is zero at closest approach, so only
    // the 700 Hz offset of the dial remains.
    const auto atTca = DopplerCurve(predictor, pass.tcaUnix, pass.tcaUnix, 1.0, fixed);
    ASSERT_EQ(atTca.size(), 1u);
    EXPECT_NEAR(atTca[0].toneHz, 700, 0.5);

    // A corrected dial keeps the tone at the pitch and moves instead.
    const DopplerPlan corrected { 145.825e6, std::nullopt, 700, Sideband::Lower };
    for (const DopplerPoint& p : DopplerCurve(predictor, pass.aosUnix, pass.losUnix, 10.0, corrected)) {
        EXPECT_NEAR(p.toneHz, 700, 1e-6);
        // On the lower sideband the dial lies above the signal, hence received plus the pitch.
        EXPECT_DOUBLE_EQ(p.dialHz, p.receivedHz + 700);
    }
}

} // namespace
} // namespace orvanedec::orbit

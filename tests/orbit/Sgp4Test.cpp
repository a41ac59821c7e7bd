// SPDX-License-Identifier: GPL-3.0-or-later
#include "orbit/Sgp4.h"
#include "Oracle.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>

namespace orvanedec::orbit {
namespace {

using test::AskOracle;

// Compares the SGP4 model with Python's sgp4 at the same minutes from the epoch, and checks the
// batch call, the decay errors and the refusal of deep-space sets. Times() makes the list of
// minutes, ToJson carries it to the reference, and OracleStates returns one row per minute in the
// same order, so row i belongs to minutes[i]. The tests that need the reference are skipped where
// Python is not installed.
Tle Parse(const test::ElementSet& set)
{
    Tle tle;
    std::string error;
    EXPECT_TRUE(ParseTle("", set.line1, set.line2, &tle, &error)) << set.what << ": " << error;
    return tle;
}

// -1 to +14 days, on whole hours and on odd minutes between them.
std::vector<double> Times()
{
    std::vector<double> minutes;
    for (double m = -1440; m <= 14 * 1440; m += 337.25)
        minutes.push_back(m);
    // The steps miss both of these: from -1440 the 64th step of 337.25 lands on 20144, short of
    // 20160, and none falls on 0. Appending them leaves the list out of time order, so the model
    // is also asked to go back in time.
    minutes.push_back(0);
    minutes.push_back(14 * 1440);
    return minutes;
}

QJsonArray ToJson(const std::vector<double>& values)
{
    QJsonArray array;
    for (const double v : values)
        array.append(v);
    return array;
}

QJsonArray OracleStates(const test::ElementSet& set, const std::vector<double>& minutes)
{
    QString error;
    const auto answer = AskOracle(
        { { "mode", "states" }, { "line1", set.line1 }, { "line2", set.line2 }, { "minutes", ToJson(minutes) } },
        &error);
    EXPECT_TRUE(answer) << error.toStdString();
    // On failure the empty array makes the callers' size check stop the test before any row is
    // read.
    return answer ? answer->array() : QJsonArray();
}

TEST(Sgp4Test, PositionsAndVelocitiesAgreeWithPythonSgp4)
{
    if (!test::OracleAvailable())
        GTEST_SKIP() << "/usr/bin/python3 is not installed; scripts/install-deps.sh installs it with python3-sgp4";
    const std::vector<double> minutes = Times();
    for (const auto& set : test::Sets) {
        SCOPED_TRACE(set.what);
        std::string error;
        const auto model = Sgp4::Create(Parse(set), &error);
        ASSERT_TRUE(model) << error;
        const QJsonArray reference = OracleStates(set, minutes);
        ASSERT_EQ(reference.size(), qsizetype(minutes.size()));
        double worstPosition = 0;
        double worstVelocity = 0;
        for (std::size_t i = 0; i < minutes.size(); ++i) {
            // A row holds the error code, then position x, y, z at 1..3 and velocity at 4..6.
            const QJsonArray want = reference[qsizetype(i)].toArray();
            StateVector state;
            ASSERT_EQ(int(model->propagate(minutes[i], &state)), want[0].toInt()) << minutes[i] << " min";
            for (int k = 0; k < 3; ++k) {
                // Only the largest error over all times and axes is kept, so each set gives one
                // verdict instead of hundreds.
                worstPosition = std::max(worstPosition, std::fabs(state.position[k] - want[1 + k].toDouble()));
                worstVelocity = std::max(worstVelocity, std::fabs(state.velocity[k] - want[4 + k].toDouble()));
            }
        }
        EXPECT_LT(worstPosition, 1e-3); // km: 1 m
        EXPECT_LT(worstVelocity, 1e-6); // km/s: 1 mm/s
    }
}

TEST(Sgp4Test, ManyTimesAtOnceGiveWhatOneAtATimeGives)
{
    const auto model = Sgp4::Create(Parse(test::Sets[1]), nullptr);
    ASSERT_TRUE(model);
    const std::vector<double> minutes = Times();
    std::vector<StateVector> states(minutes.size());
    std::vector<Sgp4Error> errors(minutes.size());
    // The caller provides the room: both output vectors already have one element per minute.
    model->propagate(minutes, states, errors);
    for (std::size_t i = 0; i < minutes.size(); ++i) {
        StateVector one;
        ASSERT_EQ(model->propagate(minutes[i], &one), errors[i]);
        // Compared without a tolerance: the batch call must give the very same numbers, not merely
        // close ones.
        EXPECT_EQ(one.position, states[i].position);
        EXPECT_EQ(one.velocity, states[i].velocity);
    }
}

TEST(Sgp4Test, DecayGivesTheModelsErrorCodesWherePythonSgp4Does)
{
    if (!test::OracleAvailable())
        GTEST_SKIP() << "/usr/bin/python3 is not installed; scripts/install-deps.sh installs it with python3-sgp4";
    const auto model = Sgp4::Create(Parse(test::Decaying), nullptr);
    ASSERT_TRUE(model);
    const std::vector<double> minutes = Times();
    const QJsonArray reference = OracleStates(test::Decaying, minutes);
    ASSERT_EQ(reference.size(), qsizetype(minutes.size()));
    int failures = 0;
    for (std::size_t i = 0; i < minutes.size(); ++i) {
        StateVector state;
        const Sgp4Error error = model->propagate(minutes[i], &state);
        EXPECT_EQ(int(error), reference[qsizetype(i)].toArray()[0].toInt()) << minutes[i] << " min";
        // The comparison adds 1 for each time that gives an error. The check after the loop needs
        // at least one, or agreement on "no error" everywhere would pass as a test of decay.
        failures += error != Sgp4Error::None;
    }
    EXPECT_GT(failures, 0);
    EXPECT_NE(std::string(Sgp4ErrorMessage(Sgp4Error::MeanEccentricity)).find("eccentricity"), std::string::npos);
}

TEST(Sgp4Test, DeepSpaceElementSetsAreRefusedWithTheirPeriod)
{
    std::string error;
    EXPECT_FALSE(Sgp4::Create(Parse(test::DeepSpace), &error));
    // SGP4 treats periods of 225 minutes and more as deep space, and 718 minutes is far beyond
    // that.
    EXPECT_NE(error.find("deep-space element set (period 718 minutes)"), std::string::npos) << error;
}

} // namespace
} // namespace orvanedec::orbit

// SPDX-License-Identifier: GPL-3.0-or-later
// The links and the pass follower against Debian's real dummy daemons on loopback.
#include "HamlibDaemons.h"

#include "orbit/Doppler.h"
#include "orbit/Tle.h"
#include "rig/DeviceLink.h"
#include "rig/OrbitCurve.h"
#include "rig/PassFollower.h"
#include "tests/support/Limits.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <signal.h>

using namespace orvanedec::rig;
namespace orbit = orvanedec::orbit;
using orvanedec::test::DummyDaemon;
using orvanedec::test::SilentListener;
using orvanedec::testsupport::Limit;

namespace {

// Drives device links against live dummy daemons and checks the results by reading the daemons
// back. Two tests step a follower through a pass, one made up by TestPass and one predicted from
// orbital elements; the other two check how a link reports a daemon that is silent, absent or
// stopped for a while. Results arrive as signals, so a spy has to exist before the signal it
// counts, and waiting on it runs the event loop that delivers it.
const QDateTime PassStart = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
constexpr double PassSeconds = 60;

// A made-up pass: the carrier falls through its Doppler swing, the azimuth
// crosses north, the elevation rises and sets.
std::optional<PassPoint> TestPass(const QDateTime& utc)
{
    // Negative for a time before the start, which the next check turns into an empty result; both
    // ends of the pass, 0 and 60 s, still give a point.
    const double t = static_cast<double>(PassStart.msecsTo(utc)) / 1000.0;
    if (t < 0 || t > PassSeconds)
        return std::nullopt;
    // The phase runs from 0 to pi, so the cosine takes the carrier from 435,009,000 Hz through
    // 435,000,000 at 30 s to 434,991,000, while the sine lifts the elevation from 0 to 40 degrees
    // and back.
    const double phase = std::numbers::pi * t / PassSeconds;
    // The azimuth reaches 340 + 0.8 * 25 = 360 after 25 s, which fmod turns into 0, and ends at 28
    // degrees.
    return PassPoint { 435'000'000.0 + 9'000.0 * std::cos(phase), std::fmod(340.0 + 0.8 * t, 360.0),
        40.0 * std::sin(phase) };
}

// The remainder lies within -180..180, so bearings on either side of north count as close: 359 and
// 1 differ by 358, which becomes -2 and gives a gap of 2.
double AngleGap(double a, double b)
{
    return std::abs(std::remainder(a - b, 360.0));
}

} // namespace

TEST(DeviceLink, RigAndRotatorFollowThePass)
{
    DummyDaemon rigctld;
    DummyDaemon rotctld;
    ASSERT_TRUE(rigctld.start(QStringLiteral("rigctld")));
    ASSERT_TRUE(rotctld.start(QStringLiteral("rotctld")));

    DeviceLink rig(Device::Rig, { NetworkModel, rigctld.address() });
    DeviceLink rotator(Device::Rotator, { NetworkModel, rotctld.address() });
    // Separate connections read the daemons back, as another program would.
    DeviceLink rigReader(Device::Rig, { NetworkModel, rigctld.address() });
    DeviceLink rotatorReader(Device::Rotator, { NetworkModel, rotctld.address() });
    QSignalSpy faults(&rig, &DeviceLink::fault);
    QSignalSpy rotatorFaults(&rotator, &DeviceLink::fault);
    QSignalSpy limits(&rotator, &DeviceLink::limitsKnown);
    QSignalSpy rigSet(&rig, &DeviceLink::setDone);
    QSignalSpy rotatorSet(&rotator, &DeviceLink::setDone);
    QSignalSpy frequencies(&rigReader, &DeviceLink::valuesRead);
    QSignalSpy positions(&rotatorReader, &DeviceLink::valuesRead);

    // On the upper sideband the dial sits below the carrier by the pitch, so the first step should
    // set 435,009,000 - 600 = 435,008,400 Hz.
    const TuningPlan plan { 600, Sideband::Upper };
    PassFollower follower(&rig, &rotator, plan);
    follower.setCurve(TestPass);
    rig.open();
    rotator.open();
    // Stepping starts only after the rotator link has announced its limits and then delivered a
    // reading, because the reachable range and the present position both decide which turn a
    // bearing is taken on.
    ASSERT_TRUE(limits.wait(Limit(5000)));
    // Created after the limits have come, so it counts only readings delivered from here on.
    QSignalSpy present(&rotator, &DeviceLink::valuesRead);
    ASSERT_TRUE(present.wait(Limit(5000)));

    // The pass time is handed to step(), not taken from the clock, so the 60 s pass runs only as
    // slowly as the devices answer.
    for (int s = 0; s <= PassSeconds; s += 5) {
        SCOPED_TRACE(s);
        const QDateTime now = PassStart.addSecs(s);
        // Counted before the step, so that the waits below need a new setDone and are not
        // satisfied by one from an earlier step. The carrier moves by at least about 307 Hz
        // between steps, so there is a new dial to set.
        const qsizetype dialsBefore = rigSet.size();
        const qsizetype aimsBefore = rotatorSet.size();
        follower.step(now);
        const PassPoint want = *TestPass(now);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rigSet.size() > dialsBefore; }, Limit(5000)));
        // Read over the second connection: this shows what the daemon holds, not what the sending
        // link believes it sent.
        rigReader.read();
        ASSERT_TRUE(frequencies.wait(Limit(5000)));
        EXPECT_NEAR(frequencies.takeLast().at(0).toDouble(),
            orbit::DialForTone(want.receivedHz, plan.pitchHz, plan.sideband), 5);

        ASSERT_TRUE(QTest::qWaitFor([&] { return rotatorSet.size() > aimsBefore; }, Limit(5000)));
        // The dummy rotator turns at six degrees a second, as a real one does,
        // and only moves by whole milliseconds between two readings: no rush.
        bool there = false;
        QElapsedTimer waited;
        waited.start();
        // Between steps the elevation changes most, by about 10.4 degrees in the first five
        // seconds. At six degrees a second that takes under two seconds, well within the ten
        // allowed.
        while (!there && waited.elapsed() < 10'000) {
            QTest::qWait(100);
            rotatorReader.read();
            ASSERT_TRUE(positions.wait(Limit(5000)));
            const QList<QVariant> got = positions.takeLast();
            // The rotator may report the same bearing on another turn, such as -20 for 340, so the
            // azimuth is compared modulo 360. Elevation does not wrap and needs only the plain
            // difference.
            there = AngleGap(got.at(0).toDouble(), want.azimuth) <= 1.0
                && std::abs(got.at(1).toDouble() - want.elevation) <= 1.0;
        }
        EXPECT_TRUE(there) << "azimuth " << want.azimuth << " elevation " << want.elevation;
    }
    // Checked at the end, so a fault at any step fails the test even if the values came out right.
    EXPECT_TRUE(faults.isEmpty());
    EXPECT_TRUE(rotatorFaults.isEmpty());
}

TEST(DeviceLink, SilentOrAbsentDaemonIsReportedInTime)
{
    // Connecting to this listener succeeds and only the answer is missing, which is a different
    // failure from the refused connection on the closed port.
    SilentListener silent;
    // The port was bound and released again without ever listening, so a connection to it is
    // refused.
    const quint16 closedPort = orvanedec::test::FreeLoopbackPort();
    struct Case {
        const char* name;
        Device device;
        QString address;
        const char* says;
    };
    const Case cases[] = {
        { "rigctld that never answers", Device::Rig, silent.address(), "does not answer within 1.5 s" },
        { "rotctld that never answers", Device::Rotator, silent.address(), "does not answer within 1.5 s" },
        { "nothing listening", Device::Rig, QStringLiteral("127.0.0.1:%1").arg(closedPort), "could not be opened" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        // Started before the link is built, so the time checked below covers construction, open()
        // and the first command together.
        clock.start();
        DeviceLink link(c.device, { NetworkModel, c.address }, std::chrono::milliseconds(1500));
        QSignalSpy faults(&link, &DeviceLink::fault);
        link.open();
        // Sent without waiting for the result of open(), as the first fault has to arrive either
        // way.
        link.set(145'000'000, 10);
        ASSERT_TRUE(faults.wait(Limit(5000)));
        const QString message = faults.first().at(0).toString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << message.toStdString();
        EXPECT_TRUE(message.contains(c.address)) << message.toStdString();
        EXPECT_LT(clock.elapsed(), Limit(3000)); // the link's limit, not Hamlib's longer one
        EXPECT_FALSE(link.answering());
    }
}

TEST(DeviceLink, RigThatStopsAnsweringIsToldAndFoundAgain)
{
    DummyDaemon rigctld;
    ASSERT_TRUE(rigctld.start(QStringLiteral("rigctld")));
    DeviceLink rig(Device::Rig, { NetworkModel, rigctld.address() }, std::chrono::milliseconds(1500));
    QSignalSpy opened(&rig, &DeviceLink::opened);
    QSignalSpy faults(&rig, &DeviceLink::fault);
    QSignalSpy done(&rig, &DeviceLink::setDone);
    rig.open();
    // Under load a daemon just started now and then fails Hamlib's first open
    // with "IO error"; a second open is what the link's user does then too.
    if (!opened.wait(Limit(5000))) {
        // Drops the faults of the failed attempt, so that the message printed below belongs to the
        // second one.
        faults.clear();
        rig.open();
    }
    // The count is looked at first because wait() needs a new signal: if the link has already
    // opened, waiting again would only time out.
    ASSERT_TRUE(opened.count() > 0 || opened.wait(Limit(5000)))
        << (faults.isEmpty() ? "" : faults.first().at(0).toString().toStdString());
    // Faults from a slow start must not count towards the single fault expected at the end.
    faults.clear();

    // Stopped, the daemon keeps its socket but answers nothing.
    ::kill(static_cast<pid_t>(rigctld.process().processId()), SIGSTOP);
    // The link's own limit of 1.5 s has to produce the fault, well inside the wait below.
    rig.set(145'800'000);
    ASSERT_TRUE(faults.wait(Limit(4000)));
    EXPECT_TRUE(faults.first().at(0).toString().contains(QStringLiteral("does not answer")));
    ::kill(static_cast<pid_t>(rigctld.process().processId()), SIGCONT);

    // Resumed, it is found again by the next command, on a new connection.
    QSignalSpy recovered(&rig, &DeviceLink::recovered);
    // A different frequency from the one sent while the daemon was stopped, so the value in
    // setDone shows which command it answers.
    rig.set(145'801'000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, Limit(5000)));
    EXPECT_EQ(done.last().at(0).toDouble(), 145'801'000);
    EXPECT_EQ(recovered.size(), 1);
    EXPECT_TRUE(rig.answering());
    EXPECT_EQ(faults.size(), 1); // told once, not at every command
}

TEST(DeviceLink, RigFollowsAPassTheOrbitPredicts)
{
    orbit::Tle tle;
    std::string error;
    ASSERT_TRUE(orbit::ParseTle("ISS (ZARYA)", "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927",
        "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537", &tle, &error))
        << error;
    const auto model = orbit::Sgp4::Create(tle, &error);
    ASSERT_TRUE(model) << error;
    const auto station = orbit::GroundStation::Create({ 52.52, 13.40, 40 }, &error);
    ASSERT_TRUE(station) << error;
    const orbit::PassPredictor predictor(*model, *station);
    // The search covers one day from the epoch of the elements, not from today, so the pass found
    // does not depend on when the test runs.
    const orbit::PassList found = predictor.find(model->epochUnix(), model->epochUnix() + 86400, 10);
    // front() below needs at least one pass.
    ASSERT_FALSE(found.passes.empty());
    const orbit::Pass& pass = found.passes.front();

    DummyDaemon rigctld;
    ASSERT_TRUE(rigctld.start(QStringLiteral("rigctld")));
    DeviceLink rig(Device::Rig, { NetworkModel, rigctld.address() });
    QSignalSpy done(&rig, &DeviceLink::setDone);
    QSignalSpy read(&rig, &DeviceLink::valuesRead);
    const double downlink = 435'100'000;
    const TuningPlan plan { 700, Sideband::Lower };
    // The follower works with a rig alone; the null pointer stands for no rotator. This test makes
    // no open() call of its own, and the commands still have to go through.
    PassFollower follower(&rig, nullptr, plan);
    follower.setCurve(OrbitCurve(predictor, pass, downlink));
    // The orbit's own curve, with the dial following, says where the dial belongs.
    const std::vector<orbit::DopplerPoint> curve = orbit::DopplerCurve(
        predictor, std::ceil(pass.aosUnix), pass.losUnix, 15, { downlink, {}, 700, Sideband::Lower });
    // Points lie 15 s apart, starting at the first whole second after the rise. The loop below
    // would pass without checking anything if the curve were empty.
    ASSERT_GT(curve.size(), 10u);
    for (const orbit::DopplerPoint& point : curve) {
        SCOPED_TRACE(point.unixSeconds);
        const qsizetype before = done.size();
        follower.step(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(point.unixSeconds * 1000), Qt::UTC));
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() > before; }, Limit(5000)));
        // The setting link does the reading here too; the value still comes back from the daemon
        // as a new valuesRead signal.
        rig.read();
        ASSERT_TRUE(read.wait(Limit(5000)));
        EXPECT_NEAR(read.takeLast().at(0).toDouble(), point.dialHz, 5);
    }
    // Outside the pass the dial is left alone.
    const std::optional<double> last = follower.dialSent();
    // Ten minutes after the pass has set the curve has no dial to offer, so the last one sent must
    // stay as it was.
    follower.step(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>((pass.losUnix + 600) * 1000), Qt::UTC));
    EXPECT_EQ(follower.dialSent(), last);
}

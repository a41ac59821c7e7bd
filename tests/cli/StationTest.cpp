// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli station as a process, with Debian's dummy rigctld: started
// during a pass it tunes the rig at once, a second station on the same
// database is refused, and SIGTERM ends the pass with its summary. Audio
// over loopback UDP is decoded, kept and recorded.
#include "HamlibDaemons.h"
#include "tests/receive/UdpSender.h"
#include "tests/support/BeaconAudio.h"
#include "tests/support/FreshElementSet.h"
#include "tests/support/Limits.h"

#include "history/Database.h"
#include "orbit/Doppler.h"
#include "orbit/GroundStation.h"
#include "orbit/Tle.h"
#include "rig/DeviceLink.h"
#include "share/ShareSettings.h"
#include "tests/share/LoopbackServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include <signal.h>

namespace orvanedec {
namespace {

constexpr double Downlink = 435'100'000;

using testsupport::FreshElementSet;

class StationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rigctld.start(QStringLiteral("rigctld")));
        now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        const auto [line1, line2] = FreshElementSet(now);
        std::string error;
        ASSERT_TRUE(orbit::ParseTle("TESTSAT", line1, line2, &tle, &error)) << error;
        model = orbit::Sgp4::Create(tle, &error);
        ASSERT_TRUE(model) << error;
        // The station stands under the satellite a minute from now: the pass is under way.
        orbit::StateVector state;
        const double overhead = now + 60;
        ASSERT_EQ(model->propagate(model->minutesSinceEpoch(overhead), &state), orbit::Sgp4Error::None);
        under = orbit::SubSatellitePoint(orbit::TemeToEcef(state, overhead).position);
        under.altitudeM = 0;
        QFile file(dir.filePath("sat.tle"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("TESTSAT\n" + line1 + "\n" + line2 + "\n").c_str());
    }

    void TearDown() override
    {
        for (const auto& process : processes)
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
    }

    QProcess* station() { return station(under); }

    QProcess* station(const orbit::Geodetic& where, const QStringList& more = {})
    {
        auto* process = new QProcess;
        processes.emplace_back(process);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.filePath("config")); // the user's settings are not the test's
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        process->setProcessEnvironment(env);
        QStringList arguments { "station", "--tle", dir.filePath("sat.tle"), "--lat",
            QString::number(where.latitudeDeg, 'f', 6), "--lon", QString::number(where.longitudeDeg, 'f', 6), "--db",
            dir.filePath("history.sqlite"), "--rig", rigctld.address(), "--rot", silentRotator.address(), "--downlink",
            QString::number(Downlink, 'f', 0) };
        process->start(QStringLiteral(ORVANEDEC_CLI), arguments + more);
        return process;
    }

    // The dial the station should have set for a moment of the pass.
    double DialAt(const orbit::PassPredictor& predictor, double unixSeconds)
    {
        orbit::LookAngles look;
        EXPECT_EQ(predictor.look(unixSeconds, &look), orbit::Sgp4Error::None);
        return orbit::DialForTone(orbit::ReceivedFrequency(Downlink, look.rangeRateKmS), 700, orbit::Sideband::Upper);
    }

    QTemporaryDir dir;
    test::DummyDaemon rigctld;
    test::SilentListener silentRotator; // a rotctld that hangs: the rig and the station go on without it
    double now = 0;
    orbit::Tle tle;
    std::optional<orbit::Sgp4> model;
    orbit::Geodetic under;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(StationTest, DuringAPassTheRigIsTunedAndSigtermEndsItCleanly)
{
    QProcess* process = station();
    ASSERT_TRUE(process->waitForStarted());
    QByteArray out;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            out += process->readAllStandardOutput();
            return out.contains("(under way)") || process->state() == QProcess::NotRunning;
        },
        testsupport::Limit(15000)))
        << out.toStdString() << process->readAllStandardError().toStdString();
    ASSERT_TRUE(out.contains("Pass: AOS")) << out.toStdString() << process->readAllStandardError().toStdString();

    // The dial follows the shift: read back through Hamlib, it lies on the
    // curve between the moments just before and after the reading.
    const auto ground = orbit::GroundStation::Create(under, nullptr);
    ASSERT_TRUE(ground);
    const orbit::PassPredictor predictor(*model, *ground);
    rig::DeviceLink reader(rig::Device::Rig, { rig::NetworkModel, rigctld.address() });
    QSignalSpy read(&reader, &rig::DeviceLink::valuesRead);
    bool onCurve = false;
    double got = 0;
    for (int attempt = 0; attempt < 30 && !onCurve; ++attempt) {
        const double before = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 0.6;
        reader.read();
        ASSERT_TRUE(read.wait(testsupport::Limit(5000)));
        got = read.takeLast().at(0).toDouble();
        const double after = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        const double a = DialAt(predictor, before);
        const double b = DialAt(predictor, after);
        onCurve = got >= std::min(a, b) - 5 && got <= std::max(a, b) + 5;
        if (!onCurve)
            QTest::qWait(100);
    }
    EXPECT_TRUE(onCurve) << "dial " << got;

    // A second station on the same database is refused.
    QProcess* second = station();
    ASSERT_TRUE(second->waitForFinished(testsupport::Limit(10000)));
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_TRUE(second->readAllStandardError().contains("another station"));

    // The hung rotator is told, and the station runs on.
    QByteArray err;
    const QByteArray told
        = "The rotator (rotctld at " + silentRotator.address().toUtf8() + ") does not answer within 3 s";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            err += process->readAllStandardError();
            return err.contains(told);
        },
        testsupport::Limit(10000)))
        << err.toStdString();
    EXPECT_EQ(process->state(), QProcess::Running);

    ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
    ASSERT_TRUE(process->waitForFinished(testsupport::Limit(10000)));
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 0);
    out += process->readAllStandardOutput();
    EXPECT_TRUE(out.contains("settings, rotator not answering, stopped before LOS.")) << out.toStdString();
    EXPECT_TRUE(out.endsWith("Station stopped.\n")) << out.toStdString();
    // What a run prints, in --gtest_output=xml.
    RecordProperty("output", out.toStdString());
    RecordProperty("errors", err.toStdString());

    // A pass only followed has its record too, saying that nothing listened.
    QProcess passes;
    passes.start(QStringLiteral(ORVANEDEC_CLI), { "passes", "--received", "--db", dir.filePath("history.sqlite") });
    ASSERT_TRUE(passes.waitForFinished(testsupport::Limit(15000)));
    const QString listed = QString::fromUtf8(passes.readAllStandardOutput());
    EXPECT_TRUE(
        QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC  TESTSAT  max 90\\.0°  frames 0 whole, 0 "
                           "partial  fault: no audio input: followed only; The rotator .*; stopped before LOS\n$")
            .match(listed)
            .hasMatch())
        << listed.toStdString();
}

TEST_F(StationTest, BetweenPassesItSaysWhatComesAndSleeps)
{
    struct Case {
        const char* name;
        orbit::Geodetic where;
        const char* says;
    };
    const Case cases[] = {
        // Half a world away the satellite is below the horizon now.
        { "a pass later", { -under.latitudeDeg, std::remainder(under.longitudeDeg + 180, 360), 0 }, "Next pass: AOS " },
        // An orbit inclined 51.6° is never seen from near the pole.
        { "a pass that never rises", { 89.5, 0, 0 }, "No pass above 0° in the next 2 days; looking again later." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess* process = station(c.where);
        QByteArray out;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                out += process->readAllStandardOutput();
                return out.contains(c.says) || process->state() == QProcess::NotRunning;
            },
            testsupport::Limit(15000)));
        EXPECT_TRUE(out.contains(c.says)) << out.toStdString() << process->readAllStandardError().toStdString();
        EXPECT_FALSE(out.contains("Pass: AOS")) << out.toStdString();
        ::kill(static_cast<pid_t>(process->processId()), SIGINT);
        ASSERT_TRUE(process->waitForFinished(testsupport::Limit(10000)));
        EXPECT_EQ(process->exitCode(), 0);
        out += process->readAllStandardOutput();
        EXPECT_TRUE(out.endsWith("Station stopped.\n")) << out.toStdString();
    }
}

} // namespace
} // namespace orvanedec

namespace orvanedec {
namespace {

// A whole frame and one cut off by the end of the audio, sent over loopback
// UDP while a pass is under way: the whole one kept at the time it was keyed
// (the cut one holds too few groups for the history to take), the pass
// recorded, and SIGTERM in the middle of the pass leaves a FLAC file and a
// database that read back whole.
TEST_F(StationTest, DuringAPassTheAudioIsDecodedKeptAndRecorded)
{
    const QString recordings = dir.filePath("recordings");
    ASSERT_TRUE(QDir().mkpath(recordings));
    // Sharing is on: one server takes the frame, one is not there, and the station goes on.
    test::LoopbackServer server;
    ASSERT_TRUE(server.listen());
    quint16 nobody = 0;
    {
        test::LoopbackServer gone;
        ASSERT_TRUE(gone.listen());
        nobody = gone.port();
    }
    {
        QSettings stored(dir.filePath("config/orvanedec/orvanedec.conf"), QSettings::IniFormat);
        share::ShareSettings sharing;
        sharing.enabled = true;
        sharing.servers = { server.url().toString(), QStringLiteral("http://127.0.0.1:%1/telemetry").arg(nobody) };
        sharing.callsign = QStringLiteral("N0CALL");
        sharing.locator = QStringLiteral("JO65");
        sharing.position = share::LocatorToPosition(sharing.locator);
        sharing.noradId = 99999;
        sharing.save(stored);
    }
    QProcess* process = station(under, { "--udp", "0", "--record", recordings });
    const QRegularExpression listening(
        "Listening on UDP 127\\.0\\.0\\.1:(\\d+) at 48000 Hz, the tone searched first on the pass's Doppler curve");
    QString out;
    QRegularExpressionMatch bound;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            out += QString::fromUtf8(process->readAllStandardOutput());
            bound = listening.match(out);
            return bound.hasMatch() || process->state() == QProcess::NotRunning;
        },
        testsupport::Limit(15000)));
    ASSERT_TRUE(bound.hasMatch()) << out.toStdString() << process->readAllStandardError().toStdString();

    testsupport::BeaconAudioOptions options;
    options.snrDb = 10.0;
    options.amplitude = 0.3;
    options.leadSeconds = 1.0;
    options.tailSeconds = 1.0;
    const std::vector<std::string> texts { testsupport::beaconFrameText(11), testsupport::beaconFrameText(5) };
    {
        // The second frame ends ten seconds in, a few groups after its start mark.
        const testsupport::BeaconAudio whole(options, texts);
        const auto& cut = whole.schedule()[1];
        options.cutEndSeconds = options.tailSeconds + (cut.end - cut.start) - 10.0;
    }
    testsupport::BeaconAudio audio(options, texts);
    const std::vector<float> samples = audio.renderAll();
    const QDateTime captured = test::Play(samples, bound.captured(1).toUShort());
    // Shared as it was kept, while the pass goes on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, testsupport::Limit(20000)));
    QByteArray said;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            said += process->readAllStandardError();
            return said.contains("did not take 1 frames");
        },
        testsupport::Limit(20000)))
        << said.toStdString();
    EXPECT_EQ(process->state(), QProcess::Running);

    // The pass runs for minutes yet: SIGTERM ends it, with what the decoder still holds.
    ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
    ASSERT_TRUE(process->waitForFinished(testsupport::Limit(15000)));
    EXPECT_EQ(process->exitCode(), 0);
    out += QString::fromUtf8(process->readAllStandardOutput());
    const QString err = QString::fromUtf8(said + process->readAllStandardError());
    // The best frame's SNR, as the decoder measured it on audio made at 10 dB.
    const QRegularExpressionMatch summary
        = QRegularExpression("frames 1 whole, 1 partial, best SNR (-?\\d+\\.\\d) dB, rig ").match(out);
    ASSERT_TRUE(summary.hasMatch()) << out.toStdString() << err.toStdString();
    EXPECT_NEAR(summary.captured(1).toDouble(), 10.0, 3.0);
    EXPECT_TRUE(out.contains("Shared with " + server.url().toString() + ": 1 sent.")) << out.toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].body.contains("N0CALL"));
    RecordProperty("output", out.toStdString());

    history::Database db;
    ASSERT_TRUE(db.open(dir.filePath("history.sqlite")).ok());
    QSqlQuery query(db.connection());
    ASSERT_TRUE(query.exec("SELECT integrity_check FROM pragma_integrity_check"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), "ok");
    ASSERT_TRUE(query.exec("SELECT received_ms, line, partial, source FROM frames ORDER BY received_ms"));
    ASSERT_TRUE(query.next()) << out.toStdString() << err.toStdString();
    const QDateTime keyed = captured.addMSecs(qRound64(audio.schedule()[0].start * 1000.0));
    EXPECT_LE(std::abs(query.value(0).toLongLong() - keyed.toMSecsSinceEpoch()), 100);
    EXPECT_EQ(query.value(1).toString(), QString::fromStdString(texts[0]).remove(u' '));
    EXPECT_EQ(query.value(2).toInt(), 0);
    EXPECT_EQ(query.value(3).toString(), "UDP 127.0.0.1:" + bound.captured(1) + " at 48000 Hz");
    EXPECT_FALSE(query.next());

    // The station's record of the pass, as passes --received shows it.
    QProcess passes;
    passes.start(QStringLiteral(ORVANEDEC_CLI), { "passes", "--received", "--db", dir.filePath("history.sqlite") });
    ASSERT_TRUE(passes.waitForFinished(testsupport::Limit(15000)));
    EXPECT_EQ(passes.exitCode(), 0);
    const QString listed = QString::fromUtf8(passes.readAllStandardOutput());
    const QRegularExpression line(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC  TESTSAT  max 90\\.0°  frames 1 whole, 1 partial  best SNR "
        + summary.captured(1)
        // A slow build waits for the sharing long enough after the audio ends for the quiet to count.
        + " dB  fault: (no audio for \\d+ s; )?The rotator .* does not answer within 3 s.*; stopped before LOS\n$");
    EXPECT_TRUE(line.match(listed).hasMatch()) << listed.toStdString();
    RecordProperty("received", listed.toStdString());

    // The recording holds all the audio sent, finished so that it reads back.
    const QStringList files = QDir(recordings).entryList({ "orvane_*.flac" }, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(out.contains("Recording to " + QDir(recordings).filePath(files[0])));
    SF_INFO info {};
    SNDFILE* flac = sf_open(QFile::encodeName(QDir(recordings).filePath(files[0])).constData(), SFM_READ, &info);
    ASSERT_TRUE(flac) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    EXPECT_EQ(info.samplerate, 48000);
    std::vector<float> read(samples.size() + 48000);
    const sf_count_t got = sf_readf_float(flac, read.data(), static_cast<sf_count_t>(read.size()));
    sf_close(flac);
    // Audio the network lost (a slow build falls behind) is kept as silence, so
    // the file may run a few datagrams longer than what was sent, never shorter.
    EXPECT_GE(got, static_cast<sf_count_t>(samples.size()));
    EXPECT_LE(got, static_cast<sf_count_t>(samples.size() + 4800));
    // The head start arrives at once, before any loss: 16 bits keep it to within a step.
    double worst = 0;
    for (std::size_t i = 0; i < 24000; ++i)
        worst = std::max(worst, double(std::abs(std::clamp(samples[i], -1.0f, 1.0f) - read[i])));
    EXPECT_LT(worst, 2.0 / 32767);
}

TEST_F(StationTest, AnUnwritableRecordingDirectoryIsSaidAndListeningGoesOn)
{
    QFile notADirectory(dir.filePath("a file"));
    ASSERT_TRUE(notADirectory.open(QIODevice::WriteOnly));
    notADirectory.close();
    QProcess* process = station(under, { "--udp", "0", "--record", notADirectory.fileName() });
    QByteArray out;
    QByteArray err;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            out += process->readAllStandardOutput();
            err += process->readAllStandardError();
            return out.contains("Listening on UDP") || process->state() == QProcess::NotRunning;
        },
        testsupport::Limit(15000)));
    EXPECT_TRUE(err.contains("is not a writable directory; the passes are decoded and kept but not recorded"))
        << err.toStdString();
    EXPECT_EQ(process->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
    ASSERT_TRUE(process->waitForFinished(testsupport::Limit(15000)));
    EXPECT_EQ(process->exitCode(), 0);
}

} // namespace
} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
// decode-audio with --downlink and --dial: the orbit's tone reaches the
// decoder, which then looks for the beacon there and nowhere else.
#include "orbit/Doppler.h"
#include "tests/support/BeaconAudio.h"
#include "tests/support/RecordingWriter.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using orvanedec::testsupport::BeaconAudio;
using orvanedec::testsupport::BeaconAudioOptions;
using orvanedec::testsupport::beaconFrameText;
namespace orbit = orvanedec::orbit;

// Runs decode-audio as a child process on a synthetic recording whose tone follows the Doppler
// curve that the orbit library computes for one element set, station and start time. The fixture
// writes that element set to a temporary directory and adds it and the station to each command
// line, so the test's prediction and the process's start from the same data. The test works out
// dial and tone first, renders the audio to a file, then runs the command on that one file with
// different start and dial arguments.
const char* Line1 = "1 90001U 26001A   26350.25000000  .00000089  00000-0  61234-4 0  9999";
const char* Line2 = "2 90001  98.7412 321.4521 0013872 104.2231 256.0412 14.12531477123455";
constexpr double Downlink = 145.825e6;

// status stays -1 when the process does not finish within the minute that cli allows, so a hang
// cannot pass for exit code 0 or 2.
struct CliRun {
    int status = -1;
    QString out, err;
};

class DopplerPriorCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The file is closed, and so flushed, when SetUp returns, before a run opens it by name.
        QFile file(dir.filePath("orvane.tle"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(Line1) + "\n" + Line2 + "\n");
    }

    CliRun cli(QStringList arguments)
    {
        arguments.prepend("decode-audio");
        // The same locator as the test's predictor uses: from another station the range rate, and
        // with it the expected tone, would differ.
        arguments << "--tle" << dir.filePath("orvane.tle") << "--locator"
                  << "JO62qm";
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        environment.insert("HOME", dir.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ORVANEDEC_CLI), arguments);
        CliRun run;
        if (!process.waitForFinished(60000))
            return run;
        run.status = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    QTemporaryDir dir;
};

TEST_F(DopplerPriorCli, TheBeaconIsFoundWhereTheOrbitPutsItAndNotWhereItDoesNot)
{
    orbit::Tle tle;
    ASSERT_TRUE(orbit::ParseTle("", Line1, Line2, &tle, nullptr));
    const orbit::PassPredictor predictor(
        *orbit::Sgp4::Create(tle, nullptr), *orbit::GroundStation::FromLocator("JO62qm", 0, nullptr));
    // A moment a day after epoch, whole seconds, with the dial putting the tone at 700 Hz.
    const double start = std::floor(tle.epochUnix) + 86400;
    orbit::LookAngles look;
    ASSERT_EQ(predictor.look(start, &look), orbit::Sgp4Error::None);
    // In upper sideband the tone is the received frequency less the dial: 145828000 Hz received
    // with the dial at 145827300 Hz sounds at 700 Hz.
    const double dial = orbit::ReceivedFrequency(Downlink, look.rangeRateKmS) - 700;

    const std::string frame = beaconFrameText(21);
    BeaconAudioOptions options;
    options.snrDb = 10.0;
    options.amplitude = 0.3;
    options.leadSeconds = 1.0;
    options.tailSeconds = 2.0;
    // The track needs the recording's length before the audio that follows it can be made. The
    // probe gives only its schedule: the end of the last frame plus the tail is that length.
    BeaconAudio probe(options, { frame });
    const double seconds = double(probe.schedule().back().end) + options.tailSeconds;
    const auto track = orbit::ToneTrack(predictor, start, seconds, { Downlink, dial, 700, orbit::Sideband::Upper });
    ASSERT_GT(track.size(), 10u);
    // The generator drifts linearly: this stretch of the curve must be near enough a line.
    options.toneHz = track.front().second;
    // driftHz is the change over the whole stretch, not a rate per second: from 700 to 680 Hz it
    // is -20, and half way along the line stands at 690.
    options.driftHz = track.back().second - track.front().second;
    for (const auto& [t, hz] : track)
        ASSERT_NEAR(hz, options.toneHz + options.driftHz * t / track.back().first, 25) << t;
    BeaconAudio audio(options, { frame });
    const QString path = dir.filePath("pass.flac");
    ASSERT_EQ(
        orvanedec::testsupport::WriteRecording(path.toStdString(), audio, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16),
        "");
    // Qt::ISODate writes no milliseconds; as start was floored to a whole second, the text names
    // exactly the moment the track begins.
    const QString at = QDateTime::fromSecsSinceEpoch(qint64(start), Qt::UTC).toString(Qt::ISODate);

    const CliRun right = cli({ "--start", at, "--downlink", QString::number(Downlink, 'f', 0), "--dial",
        QString::number(dial, 'f', 1), path });
    EXPECT_EQ(right.status, 0) << right.err.toStdString();
    EXPECT_EQ(right.out.toStdString(), frame + "\n");
    EXPECT_EQ(right.err, QString());

    // A dial 1.2 kHz off puts the expected tone at 1900 Hz: the decoder keeps to there and finds nothing.
    const CliRun wrong = cli({ "--start", at, "--downlink", QString::number(Downlink, 'f', 0), "--dial",
        QString::number(dial - 1200, 'f', 1), path });
    EXPECT_EQ(wrong.status, 0) << wrong.err.toStdString();
    EXPECT_EQ(wrong.out, QString());

    // Without a start time there is no curve: the whole band is searched, and said so.
    const CliRun unknown = cli(
        { "--downlink", QString::number(Downlink, 'f', 0), "--dial", QString::number(dial - 1200, 'f', 1), path });
    EXPECT_EQ(unknown.status, 0);
    // The dial is as wrong as in the run before, yet the frame is found: it was the prediction
    // that kept the decoder away from the tone, not the audio.
    EXPECT_EQ(unknown.out.toStdString(), frame + "\n");
    EXPECT_TRUE(unknown.err.contains("the recording's start time is not known (give --start)"))
        << unknown.err.toStdString();

    const CliRun half = cli({ "--start", at, "--downlink", "145825000", path });
    EXPECT_EQ(half.status, 2);
    EXPECT_TRUE(half.err.contains("--downlink and --dial go together"));
}

} // namespace

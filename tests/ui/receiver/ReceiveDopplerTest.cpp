// SPDX-License-Identifier: GPL-3.0-or-later
// The Receive window with an element set, the station and the dial known: a
// recording of a Doppler-swept beacon is decoded where the orbit puts the
// tone, and the waterfall draws that curve; whatever is missing, the band is
// searched blind.
#include "history/Database.h"
#include "history/ElementSets.h"
#include "orbit/Doppler.h"
#include "rig/StationSettings.h"
#include "share/ShareSettings.h"
#include "tests/receive/UdpSender.h"
#include "tests/support/BeaconAudio.h"
#include "tests/support/RecordingWriter.h"
#include "ui/receiver/ReceiveWindow.h"
#include "ui/receiver/ReceiverDoppler.h"
#include "ui/receiver/ReceiverLiveSource.h"
#include "ui/receiver/ReceiverWaterfall.h"

#include <QAudioFormat>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace orvanedec::test {
namespace {

using testsupport::BeaconAudio;
using testsupport::BeaconAudioOptions;

// A sun-synchronous orbit with its epoch at 2026-12-16 06:00 UTC.
const char* Line1 = "1 90001U 26001A   26350.25000000  .00000089  00000-0  61234-4 0  9999";
const char* Line2 = "2 90001  98.7412 321.4521 0013872 104.2231 256.0412 14.12531477123455";
constexpr double Downlink = 145.825e6;

class ReceiveDopplerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
        QSettings settings(share::SettingsOrganization(), QStringLiteral("orvanedec"));
        rig::StationSettings station;
        station.locator = QStringLiteral("JO62qm");
        station.position = share::LocatorToPosition(station.locator);
        station.downlinkHz = Downlink;
        station.save(settings);
        settings.sync();

        orbit::Tle tle;
        ASSERT_TRUE(orbit::ParseTle("ORVANE", Line1, Line2, &tle, nullptr));
        start = std::floor(tle.epochUnix) + 86400;
        {
            history::Database db;
            ASSERT_TRUE(db.open(history::DefaultDatabasePath()).ok());
            const auto stored = history::StoreElementSets(
                db, QByteArray("ORVANE\n") + Line1 + "\n" + Line2 + "\n", QStringLiteral("test"), start);
            ASSERT_EQ(stored.added, 1) << stored.problems.join(u'\n').toStdString();
        }
        predictor.emplace(*orbit::Sgp4::Create(tle, nullptr), *orbit::GroundStation::FromLocator("JO62qm", 0, nullptr));
        // The dial that puts the tone at 700 Hz at the start; the pass sweeps it from there.
        dial = orbit::ReceivedFrequency(Downlink, look(0).rangeRateKmS) - 700;

        frame = testsupport::beaconFrameText(21);
        BeaconAudioOptions options;
        options.snrDb = 10.0;
        options.amplitude = 0.3;
        options.leadSeconds = 1.0;
        options.tailSeconds = 2.0;
        seconds = double(BeaconAudio(options, { frame }).schedule().back().end) + options.tailSeconds;
        // The generator sweeps linearly, near enough to the curve over this stretch.
        options.toneHz = tone(0);
        options.driftHz = tone(seconds) - options.toneHz;
        beacon = options;
    }

    orbit::LookAngles look(double t) const
    {
        orbit::LookAngles angles;
        EXPECT_EQ(predictor->look(start + t, &angles), orbit::Sgp4Error::None);
        return angles;
    }

    double tone(double t) const { return orbit::ReceivedFrequency(Downlink, look(t).rangeRateKmS) - dial; }

    QString record(const QString& name)
    {
        const QString path = home.filePath(name);
        BeaconAudio audio(beacon, { frame });
        EXPECT_EQ(testsupport::WriteRecording(path.toStdString(), audio, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16), "");
        return path;
    }

    QString stamped() const
    {
        return QStringLiteral("orvane_%1.wav")
            .arg(QDateTime::fromSecsSinceEpoch(qint64(start), Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")));
    }

    QTemporaryDir home;
    double start = 0;
    std::optional<orbit::PassPredictor> predictor;
    double dial = 0;
    std::string frame;
    double seconds = 0;
    BeaconAudioOptions beacon;
};

TEST_F(ReceiveDopplerTest, TheRecordingIsDecodedAlongTheOrbitsCurveWhichTheWaterfallDraws)
{
    struct Case {
        const char* what;
        bool stampedName; // else the start is only estimated from the file's time
        std::optional<double> dialOffsetHz; // none: the dial field left empty, and no rig set
        bool decoded;
        bool curve;
        QString dialText = {}; // typed instead of the dial
    };
    const Case cases[] = {
        { "the right dial", true, 0.0, true, true },
        // 1.2 kHz off puts the expected tone where there is none: proof that the decoder keeps to it.
        { "a dial 1.2 kHz off", true, -1200.0, false, true },
        { "an estimated start", false, -1200.0, true, false },
        { "no dial and no rig", true, std::nullopt, true, false },
        { "a dial that is not a number", true, std::nullopt, true, false, QStringLiteral("145,8") },
    };
    const QString stampedPath = record(stamped());
    const QString unstampedPath = record(QStringLiteral("pass.wav"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReceiveWindow window(nullptr, [](const QString&, const PasteOrigin&) {});
        window.doppler->dialField->setText(
            c.dialOffsetHz ? QString::number((dial + *c.dialOffsetHz) / 1e6, 'f', 7) : c.dialText);
        window.decodeFile(c.stampedName ? stampedPath : unstampedPath);
        // The recording is opened on a thread of its own; the decode says what it follows.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window.statusLine->text().startsWith(QStringLiteral("Decoding")); }, 10000))
            << window.statusLine->text().toStdString();
        EXPECT_EQ(window.statusLine->text().contains(QStringLiteral("orbit")), c.curve)
            << window.statusLine->text().toStdString();
        EXPECT_EQ(window.statusLine->text().contains(QStringLiteral("“145,8” is not a frequency in MHz")),
            !c.dialText.isEmpty())
            << window.statusLine->text().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.decoding(); }, 30000));
        QStringList frames;
        for (int i = 0; i < window.frameList->count(); ++i)
            frames << window.frameList->item(i)->text();
        EXPECT_EQ(frames, c.decoded ? QStringList { QString::fromStdString(frame) } : QStringList {})
            << window.statusLine->text().toStdString();

        const QVector<QPointF> curve = window.waterfall->expectedCurve();
        if (!c.curve) {
            EXPECT_TRUE(curve.isEmpty());
            continue;
        }
        // The last 20 s at ten rows a second, newest on top, each row at the tone of its time.
        ASSERT_EQ(curve.size(), 200);
        for (const QPointF& point : curve) {
            const double t = seconds - point.y() / 10.0;
            ASSERT_NEAR(point.x(), tone(t) - c.dialOffsetHz.value_or(0), 3.0) << t;
        }
        EXPECT_EQ(window.waterfall->expectedMarginHz(), cw::TonePrior {}.marginHz);
    }
}

// The test orbit's first line with its epoch moved to unixSeconds, so that
// live listening, which is always now, has an element set that is fresh.
std::string WithEpoch(double unixSeconds)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(unixSeconds * 1000), Qt::UTC);
    const double day = at.date().dayOfYear() + at.time().msecsSinceStartOfDay() / 86400000.0;
    char epoch[16];
    std::snprintf(epoch, sizeof epoch, "%02d%012.8f", at.date().year() % 100, day);
    std::string line = Line1;
    line.replace(18, 14, epoch);
    line[68] = char('0' + orbit::TleChecksum(line));
    return line;
}

// A rig that followed the Doppler shift keeps the tone at the station's
// pitch: live audio, from a sound input or the network, is searched there
// from its first second.
TEST_F(ReceiveDopplerTest, LiveAudioWithTheRigFollowingTheShiftIsSearchedAtThePitch)
{
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    {
        history::Database db;
        ASSERT_TRUE(db.open(history::DefaultDatabasePath()).ok());
        const auto stored = history::StoreElementSets(
            db, QByteArray::fromStdString("ORVANE\n" + WithEpoch(now) + "\n" + Line2 + "\n"), "test", now);
        ASSERT_EQ(stored.added, 1) << stored.problems.join(u'\n').toStdString();
    }
    BeaconAudioOptions steady = beacon;
    steady.sampleRate = 16000;
    steady.toneHz = 700;
    steady.driftHz = 0;
    const std::string shortFrame = testsupport::beaconFrameText(7, 4); // real time over the network
    struct Case {
        bool network;
        double pitchHz;
        bool decoded;
    };
    for (const Case c : { Case { false, 700, true }, Case { false, 1900, false }, Case { true, 700, true },
             Case { true, 1900, false } }) {
        SCOPED_TRACE(testing::Message() << (c.network ? "network " : "sound input ") << c.pitchHz);
        QSettings settings(share::SettingsOrganization(), QStringLiteral("orvanedec"));
        rig::StationSettings station = rig::StationSettings::load(settings);
        station.pitchHz = c.pitchHz;
        station.rig = { 1, QString() };
        station.save(settings);
        settings.sync();

        ReceiveWindow window(nullptr, [](const QString&, const PasteOrigin&) {});
        window.doppler->dialField->clear();
        BeaconAudio audio(steady, { c.network ? shortFrame : frame });
        if (c.network) {
            QUdpSocket probe; // a port free a moment ago
            ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
            receive::UdpAudioOptions options;
            options.port = probe.localPort();
            options.sampleRate = 16000;
            probe.close();
            window.startNetworkListening(options);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return window.statusLine->text().startsWith(QStringLiteral("Listening")); }, 30000));
            Playing playing;
            playing.sampleRate = 16000;
            Play(audio.renderAll(), options.port, playing);
        } else {
            window.startListening(QAudioDevice());
            ReceiverLiveSource* source = window.liveSource();
            QAudioFormat format;
            format.setSampleRate(16000);
            format.setChannelCount(1);
            format.setSampleFormat(QAudioFormat::Float);
            std::vector<float> block(1600);
            while (const std::size_t n = audio.render(block.data(), block.size())) {
                const QByteArray pcm(reinterpret_cast<const char*>(block.data()), qsizetype(n * sizeof(float)));
                QMetaObject::invokeMethod(source, [source, pcm, format] { source->feed(pcm, format); });
            }
        }
        window.stopListening();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.listening(); }, 30000));
        EXPECT_EQ(window.frameList->count(), c.decoded ? 1 : 0);
        // Not a character of it either, whatever makes a frame whole.
        EXPECT_EQ(window.decodedText->toPlainText().contains(QStringLiteral("HI HI")), c.decoded)
            << window.decodedText->toPlainText().toStdString();
        const QVector<QPointF> curve = window.waterfall->expectedCurve();
        ASSERT_GT(curve.size(), 100); // a row every 0.1 s of the audio, up to 20 s
        EXPECT_EQ(curve.front().x(), c.pitchHz);
        EXPECT_EQ(curve.back().x(), c.pitchHz);
    }
}

// The prior is timed in UTC: audio that starts later than the prior was made
// for is searched where the curve is by then, not where it was at its start.
TEST_F(ReceiveDopplerTest, LiveAudioIsSearchedWhereTheCurveIsWhenItStarts)
{
    cw::TonePrior prior;
    prior.track = { { 0.0, 1900.0 }, { 59.0, 1900.0 }, { 60.0, 700.0 }, { 3600.0, 700.0 } };
    BeaconAudioOptions steady = beacon;
    steady.sampleRate = 16000;
    steady.toneHz = 700;
    steady.driftHz = 0;
    BeaconAudio audio(steady, { frame });
    ReceiverLiveSource source;
    int frames = 0;
    QObject::connect(&source, &ReceiverLiveSource::frameDecoded, [&] { ++frames; });
    // Made for audio from a minute and a half ago: now the tone is expected at 700 Hz.
    source.setTonePrior(prior, QDateTime::currentMSecsSinceEpoch() / 1000.0 - 90.0);
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    std::vector<float> block(1600);
    while (const std::size_t n = audio.render(block.data(), block.size()))
        source.feed(QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(n * sizeof(float))), format);
    source.stop();
    EXPECT_EQ(frames, 1);
}

} // namespace
} // namespace orvanedec::test

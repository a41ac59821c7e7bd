// SPDX-License-Identifier: GPL-3.0-or-later
// Network audio over loopback UDP into the live decoder, and the frames kept
// in the history at their times.
#include "receive/FrameKeeper.h"
#include "receive/UdpAudioSource.h"

#include "UdpSender.h"
#include "tests/support/BeaconAudio.h"
#include "tests/support/Limits.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <random>

#include <gtest/gtest.h>

namespace orvanedec::test {
namespace {

using receive::UdpAudioSource;
using testsupport::BeaconAudio;
using testsupport::BeaconAudioOptions;

// Sends audio datagrams over loopback to a UdpAudioSource running on a worker thread, and checks
// the frames, times and messages that come back. The source's signals are delivered to the test's
// own thread, where they fill the fixture's fields, so these change only while that thread runs
// its event loop, in a wait or in Play(). A test starts the source, sends, waits for the source to
// stop and then reads the fields.
constexpr int Waiting = testsupport::Limit(20000); // ms, for what the worker says after the audio is sent

BeaconAudioOptions Beacon()
{
    BeaconAudioOptions options;
    options.snrDb = 10.0;
    options.amplitude = 0.3;
    options.wpm = 25.0;
    // The lead leaves room for the disturbances of the first test: its last lost datagram, number
    // 179, ends at 1.8 s, before the keying starts.
    options.leadSeconds = 3.0;
    options.tailSeconds = 2.0;
    return options;
}

class UdpAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Done before the connections, because arguments that cross threads in a queued signal
        // need registered types.
        receive::RegisterDecoderTypes();
        // Made without a parent, since an object with a parent cannot be moved to another thread.
        source = new UdpAudioSource;
        source->moveToThread(&worker);
        // The source lives on the worker, so it is deleted there as the thread finishes and not by
        // the fixture.
        QObject::connect(&worker, &QThread::finished, source, &QObject::deleteLater);
        // With context as the receiver the lambdas run on the test's thread, so the fields they
        // write need no lock.
        QObject::connect(
            source, &UdpAudioSource::listening, &context, [this](const QString&, quint16 bound) { port = bound; });
        QObject::connect(source, &UdpAudioSource::streamStarted, &context, [this](const QDateTime& utc) {
            start = utc;
            keeper.begin(QStringLiteral("UDP"), utc);
        });
        // A correction moves the zero that frame times count from, so the keeper is told as well
        // and both go on using the same start.
        QObject::connect(source, &UdpAudioSource::startCorrected, &context, [this](const QDateTime& utc) {
            start = utc;
            keeper.setStart(utc);
        });
        QObject::connect(source, &UdpAudioSource::frameDecoded, &context, [this](const cw::DecodedFrame& frame) {
            frames.push_back(frame);
            // frame.start is in seconds from the start of the stream: 12.3456 s adds 12346 ms.
            frameUtc.push_back(start.addMSecs(qRound64(frame.start * 1000.0)));
            const auto kept = keeper.add(frame);
            EXPECT_TRUE(kept.message.isEmpty()) << kept.message.toStdString();
        });
        QObject::connect(
            source, &UdpAudioSource::trouble, &context, [this](const QString& message) { troubles << message; });
        QObject::connect(
            source, &UdpAudioSource::failed, &context, [this](const QString& message) { failures << message; });
        QObject::connect(source, &UdpAudioSource::stopped, &context, [this] { stopped = true; });
        worker.start();
    }

    void TearDown() override
    {
        worker.quit();
        // The thread must have ended before the members are destroyed, as destroying a running
        // QThread aborts the program.
        worker.wait();
    }

    bool listen(receive::UdpAudioOptions options = {})
    {
        // Port 0 lets the system pick a free port, so tests cannot collide; the number chosen
        // arrives through the listening signal.
        options.port = 0;
        // The call is queued to the worker and may run after this function has moved on, hence
        // options are captured by value.
        QMetaObject::invokeMethod(source, [this, options] { source->start(options); });
        // A source that stops instead of listening ends the wait early, and the result is then
        // false.
        return QTest::qWaitFor([this] { return port != 0 || stopped; }, Waiting) && port != 0;
    }

    void stop()
    {
        QMetaObject::invokeMethod(source, &UdpAudioSource::stop);
        // Queued signals from one thread arrive in the order they were sent, so frames reported
        // before the stop are already in the fields.
        EXPECT_TRUE(QTest::qWaitFor([this] { return stopped; }, Waiting));
    }

    QTemporaryDir dir;
    // Declared after dir, whose path it needs, and so destroyed before the directory is removed.
    receive::FrameKeeper keeper { dir.filePath(QStringLiteral("history.sqlite")) };
    QThread worker;
    UdpAudioSource* source = nullptr;
    QObject context;
    quint16 port = 0;
    QDateTime start;
    std::vector<cw::DecodedFrame> frames;
    std::vector<QDateTime> frameUtc;
    QStringList troubles;
    QStringList failures;
    bool stopped = false;
};

// Lost audio, a datagram of odd size and another sender on the way: the frame
// comes out whole, at the time it was keyed, and is kept.
TEST_F(UdpAudio, AFrameComesWithItsTimeThroughWhatTheNetworkDoes)
{
    ASSERT_TRUE(listen());
    const std::string text = testsupport::beaconFrameText(11);
    BeaconAudio audio(Beacon(), { text });
    Playing playing;
    for (qsizetype n = 150; n < 180; ++n) // 0.3 s before the frame
        playing.lost.insert(n);
    playing.between = [&](qsizetype n, QUdpSocket& socket, QUdpSocket& stranger) {
        if (n == 60)
            socket.writeDatagram(QByteArray(101, '\x7f'), QHostAddress::LocalHost, port);
        // The stranger has a socket, and so a source port, of its own. By datagram 70 the first
        // sender has long been heard.
        if (n == 70)
            stranger.writeDatagram(QByteArray(960, '\x40'), QHostAddress::LocalHost, port);
    };
    const QDateTime captured = Play(audio.renderAll(), port, playing);
    stop();

    ASSERT_EQ(frames.size(), 1u) << troubles.join(u'\n').toStdString();
    EXPECT_EQ(frames[0].text, text);
    EXPECT_FALSE(frames[0].partial);
    // The schedule counts from the first sample, and Play() returns when that sample was captured,
    // so their sum is the true keying time.
    const QDateTime keyed = captured.addMSecs(qRound64(audio.schedule()[0].start * 1000.0));
    EXPECT_LE(std::abs(frameUtc[0].msecsTo(keyed)), 100)
        << frameUtc[0].toString(Qt::ISODateWithMs).toStdString() << " keyed "
        << keyed.toString(Qt::ISODateWithMs).toStdString();
    ASSERT_TRUE(keeper.database());
    QSqlQuery stored(keeper.database()->connection());
    ASSERT_TRUE(stored.exec(QStringLiteral("SELECT received_ms, line, partial, source FROM frames")));
    ASSERT_TRUE(stored.next());
    EXPECT_EQ(stored.value(0).toLongLong(), frameUtc[0].toMSecsSinceEpoch());
    // The history keeps the line without its spaces.
    EXPECT_EQ(stored.value(1).toString(), QString::fromStdString(text).remove(u' '));
    EXPECT_EQ(stored.value(2).toInt(), 0);
    EXPECT_FALSE(stored.next());

    const QString said = troubles.join(u'\n');
    EXPECT_TRUE(said.contains(QStringLiteral("not whole 16-bit samples (one of 101 bytes)"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("are ignored: the audio comes from 127.0.0.1:"))) << said.toStdString();
    // Thirty datagrams of 10 ms each make the 0.3 s.
    EXPECT_TRUE(said.contains(QStringLiteral("was lost: 0.3"))) << said.toStdString();
    EXPECT_TRUE(failures.isEmpty());
}

// Seconds of full-scale noise at once: cut at the lead with a word, nothing
// decoded from it, and listening goes on.
TEST_F(UdpAudio, AFloodOfNoiseIsCutAndListeningGoesOn)
{
    ASSERT_TRUE(listen());
    QUdpSocket socket;
    std::mt19937 random(3);
    std::uniform_int_distribution<int> byte(0, 255);
    // 960 bytes are 480 samples of 16 bits, or 10 ms at 48000 a second.
    QByteArray noise(960, Qt::Uninitialized);
    for (int n = 0; n < 3000; ++n) { // thirty seconds' worth; what the socket's buffer cannot hold is lost
        for (char& b : noise)
            b = static_cast<char>(byte(random));
        socket.writeDatagram(noise, QHostAddress::LocalHost, port);
    }
    // Nothing ran the event loop while sending, so the message can only be seen from here on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !troubles.isEmpty(); }, Waiting));
    EXPECT_TRUE(troubles[0].startsWith(QStringLiteral("More audio arrives than 48000 samples a second")))
        << troubles[0].toStdString();
    EXPECT_FALSE(stopped);
    // Stopping first brings in whatever was still queued, so the empty list below covers the whole
    // flood.
    stop();
    EXPECT_TRUE(frames.empty());
}

// Silence and then full-scale noise at the pace of real time, with the
// sender quiet in between: nothing is taken for a frame, the quiet is said
// and measured, and listening goes on.
TEST_F(UdpAudio, SilenceAndFullScaleNoiseAreNoFrames)
{
    std::vector<double> silences;
    QObject::connect(source, &UdpAudioSource::silence, &context, [&](double seconds) { silences.push_back(seconds); });
    ASSERT_TRUE(listen());
    Play(std::vector<float>(48000, 0.0f), port);
    // Play() has sent its one second of silence and nothing follows, so this waits for the source
    // to remark on the quiet, once only.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return troubles.filter(QStringLiteral("is the SDR program still sending?")).size() == 1; }, Waiting))
        << troubles.join(u'\n').toStdString();
    std::mt19937 random(5);
    std::uniform_real_distribution<float> full(-1.0f, 1.0f);
    std::vector<float> noise(3 * 48000);
    for (float& v : noise)
        v = full(random);
    Play(noise, port);
    stop();
    EXPECT_TRUE(frames.empty());
    ASSERT_EQ(silences.size(), 1u);
    EXPECT_GE(silences[0], 5.0);
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(UdpAudio, APortInUseIsAMessage)
{
    QUdpSocket taken;
    // This socket holds the port until the test ends, so the source cannot bind it.
    ASSERT_TRUE(taken.bind(QHostAddress::LocalHost, 0));
    receive::UdpAudioOptions options;
    options.port = taken.localPort();
    // Started directly because listen() would replace the port with 0.
    QMetaObject::invokeMethod(source, [this, options] { source->start(options); });
    ASSERT_TRUE(QTest::qWaitFor([this] { return stopped; }, Waiting));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(
        failures[0].startsWith(QStringLiteral("Could not listen on UDP 127.0.0.1:%1 at 48000 Hz: ").arg(options.port)))
        << failures[0].toStdString();
}

} // namespace
} // namespace orvanedec::test

// SPDX-License-Identifier: GPL-3.0-or-later
// Listening end to end: a private PulseAudio server with a null sink, the
// beacon played into it, the receive window listening to its monitor.
// Skipped, saying why, where no PulseAudio server can be started.
#include "tests/support/BeaconAudio.h"
#include "tests/support/Limits.h"
#include "tests/support/PulseServer.h"
#include "tests/support/RecordingWriter.h"
#include "ui/receiver/ReceiveWindow.h"
#include "ui/receiver/ReceiverLiveSource.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace orvanedec::test {
namespace {

class SoundServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        sound_ = std::make_unique<testsupport::PulseServer>();
        if (!sound_->start()) {
            why_ = sound_->why();
            return;
        }
        pulseServer_ = sound_->address();
        // Qt Multimedia connects to the server named here on its first use, which is below.
        qputenv("PULSE_SERVER", pulseServer_.toLocal8Bit());
    }

    static void TearDownTestSuite()
    {
        sound_.reset();
        dir_.reset();
    }

    static bool control(const QStringList& arguments) { return sound_->control(arguments); }

    void SetUp() override
    {
        if (!why_.empty())
            GTEST_SKIP() << "skipped: " << why_;
        // The window's settings and the history it keeps are this test's own.
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    }

    QTemporaryDir home;

    static inline std::unique_ptr<QTemporaryDir> dir_;
    static inline std::unique_ptr<testsupport::PulseServer> sound_;
    static inline QString pulseServer_;
    static inline std::string why_;
};

TEST_F(SoundServer, ListensToTheDefaultInputAndKeepsTheFrameWhenTheInputGoes)
{
    testsupport::BeaconAudioOptions options;
    options.snrDb = 10.0;
    options.amplitude = 0.3;
    options.leadSeconds = 2.0; // the stream's first moments may be lost while it starts
    options.tailSeconds = 1.5;
    const std::string frame = testsupport::beaconFrameText(5); // whole: all 25 groups
    testsupport::BeaconAudio audio(options, { frame });
    const QString path = dir_->filePath(QStringLiteral("beacon.wav"));
    ASSERT_EQ(testsupport::WriteRecording(path.toStdString(), audio, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16), "");

    QStringList sent;
    ReceiveWindow window(nullptr, [&](const QString& text, const PasteOrigin&) { sent << text; });
    window.listen();
    ASSERT_GT(window.inputChoice->count(), 0);
    EXPECT_EQ(window.inputChoice->currentText(), QStringLiteral("Beacon"));
    window.listenButton->click();
    ASSERT_TRUE(window.listening());

    QProcess player;
    player.start(QStringLiteral("paplay"),
        { QStringLiteral("--server=") + pulseServer_, QStringLiteral("--device=beacon"), path });
    const int playMs = static_cast<int>(audio.seconds() * 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.frameList->count() > 0; }, playMs + testsupport::Limit(20000)))
        << "decoded so far: " << window.decodedText->toPlainText().toStdString()
        << "; status: " << window.statusLine->text().toStdString();
    EXPECT_EQ(window.frameList->item(0)->text(), QString::fromStdString(frame));
    player.waitForFinished(playMs + testsupport::Limit(10000));

    // The input disappears while listening: a message, and the frame stays.
    ASSERT_TRUE(control({ QStringLiteral("unload-module"), QStringLiteral("module-remap-source") }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.listening(); }, testsupport::Limit(10000)));
    EXPECT_TRUE(window.statusLine->text().contains(QStringLiteral("listening ended. What was decoded is kept.")))
        << window.statusLine->text().toStdString();
    ASSERT_EQ(window.frameList->count(), 1);
    window.sendButton->click();
    EXPECT_EQ(sent, QStringList { QString::fromStdString(frame) });
}

// A sound input that appears while the window is open is offered at once,
// and the one listened to is chosen again at the next start.
TEST_F(SoundServer, AnInputThatAppearsLaterIsFoundAndRemembered)
{
    ReceiveWindow window(nullptr, [](const QString&, const PasteOrigin&) {});
    window.listen();
    ASSERT_EQ(window.inputChoice->findText(QStringLiteral("Late")), -1);
    ASSERT_TRUE(control({ QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
        QStringLiteral("sink_name=late"), QStringLiteral("rate=48000"), QStringLiteral("channels=1") }));
    ASSERT_TRUE(control(
        { QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("master=late.monitor"),
            QStringLiteral("source_name=late_in"), QStringLiteral("source_properties=device.description=Late") }));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.inputChoice->findText(QStringLiteral("Late")) >= 0; }, testsupport::Limit(10000)));

    window.inputChoice->setCurrentIndex(window.inputChoice->findText(QStringLiteral("Late")));
    window.listenButton->click();
    ASSERT_TRUE(window.listening());
    window.listenButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.listening(); }, testsupport::Limit(10000)));
    EXPECT_EQ(window.statusLine->text(), QStringLiteral("Stopped"));

    ReceiveWindow again(nullptr, [](const QString&, const PasteOrigin&) {});
    again.listen();
    EXPECT_EQ(again.inputChoice->currentText(), QStringLiteral("Late"));
}

// A live thread that does not come back (Qt's PulseAudio backend can wait for
// ever on an input that went away) holds neither a stop nor the window: it is
// let go, listening starts again on a thread of its own, and the thread let
// go ends when it comes back.
TEST_F(SoundServer, ALiveThreadThatDoesNotAnswerHoldsNeitherAStopNorTheWindow)
{
    ASSERT_TRUE(control({ QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
        QStringLiteral("sink_name=held"), QStringLiteral("rate=48000"), QStringLiteral("channels=1") }));
    ASSERT_TRUE(control(
        { QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("master=held.monitor"),
            QStringLiteral("source_name=held_in"), QStringLiteral("source_properties=device.description=Held") }));
    auto window = std::make_unique<ReceiveWindow>(nullptr, [](const QString&, const PasteOrigin&) {});
    window->listen();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->inputChoice->findText(QStringLiteral("Held")) >= 0; }, testsupport::Limit(10000)));
    window->inputChoice->setCurrentIndex(window->inputChoice->findText(QStringLiteral("Held")));

    struct Case {
        const char* name;
        std::function<void(ReceiveWindow&)> stop;
    };
    const Case cases[] = {
        { "Stop pressed", [](ReceiveWindow& w) { w.listenButton->click(); } },
        { "ended at once, as at a pass's end", [](ReceiveWindow& w) { w.endListeningNow(); } },
    };
    // Shared, so that a thread still held when an assertion ends the test has it.
    const auto hold = std::make_shared<QSemaphore>();
    QList<QPointer<QThread>> letGo;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->listenButton->click();
        ASSERT_TRUE(window->listening());
        ReceiverLiveSource* held = window->liveSource();
        ASSERT_NE(held, nullptr);
        letGo << QPointer<QThread>(held->thread());
        QMetaObject::invokeMethod(held, [hold] { hold->acquire(); });
        c.stop(*window);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->listening(); }, testsupport::Limit(10000)));
        EXPECT_EQ(window->statusLine->text(),
            QStringLiteral(
                "The sound input “Held” does not answer; listening ended without it. What was decoded is kept."));
        EXPECT_EQ(window->liveSource(), nullptr);
    }
    window->listenButton->click();
    ASSERT_TRUE(window->listening());
    ASSERT_NE(window->liveSource(), nullptr);
    EXPECT_FALSE(letGo.contains(QPointer<QThread>(window->liveSource()->thread())));
    window->listenButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->listening(); }, testsupport::Limit(10000)));
    EXPECT_EQ(window->statusLine->text(), QStringLiteral("Stopped"));

    // The window goes while the threads it let go are still held.
    window.reset();
    hold->release(static_cast<int>(letGo.size()));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(letGo.begin(), letGo.end(), [](const QPointer<QThread>& t) { return t.isNull(); }); },
        testsupport::Limit(10000)));
}

} // namespace
} // namespace orvanedec::test

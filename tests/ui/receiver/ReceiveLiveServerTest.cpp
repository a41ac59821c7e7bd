// SPDX-License-Identifier: GPL-3.0-or-later
// Listening end to end: a private PulseAudio server with a null sink, the
// beacon played into it, the receive window listening to its monitor.
// Skipped, saying why, where no PulseAudio server can be started.
#include "tests/support/BeaconAudio.h"
#include "tests/support/RecordingWriter.h"
#include "ui/receiver/ReceiveWindow.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace orvanedec::test {
namespace {

class SoundServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (pulseaudio.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty()) {
            why_ = "pulseaudio or paplay is not installed";
            return;
        }
        const QString socket = dir_->filePath(QStringLiteral("native"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), dir_->path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_->path());
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_->filePath(QStringLiteral("pulse")));
        server_ = std::make_unique<QProcess>();
        server_->setProcessEnvironment(environment);
        server_->setProcessChannelMode(QProcess::MergedChannels);
        // -n: none of the machine's own configuration; only a socket and a null sink.
        server_->start(pulseaudio,
            { QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                QStringLiteral("--system=false"), QStringLiteral("--use-pid-file=no"),
                QStringLiteral("--disable-shm=yes"),
                QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                QStringLiteral("--load=module-null-sink sink_name=beacon rate=48000 channels=1"),
                // Qt lists no monitor sources, so the monitor is offered as a source of its own.
                QStringLiteral("--load=module-remap-source master=beacon.monitor source_name=beacon_in "
                               "source_properties=device.description=Beacon") });
        server_->waitForStarted(5000);
        pulseServer_ = QStringLiteral("unix:") + socket;
        const bool up = QTest::qWaitFor(
            [] { return server_->state() != QProcess::Running || control({ QStringLiteral("info") }); }, 10000);
        if (!up || server_->state() != QProcess::Running) {
            why_ = "pulseaudio did not start: "
                + QString::fromLocal8Bit(server_->readAll()).simplified().left(300).toStdString();
            return;
        }
        control({ QStringLiteral("set-default-source"), QStringLiteral("beacon_in") });
        // Qt Multimedia connects to the server named here on its first use, which is below.
        qputenv("PULSE_SERVER", pulseServer_.toLocal8Bit());
    }

    static void TearDownTestSuite()
    {
        if (server_) {
            server_->kill();
            server_->waitForFinished(5000);
        }
        server_.reset();
        dir_.reset();
    }

    static bool control(const QStringList& arguments)
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), QStringList { QStringLiteral("--server=") + pulseServer_ } + arguments);
        return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
    }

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
    static inline std::unique_ptr<QProcess> server_;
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
    const std::string frame = testsupport::beaconFrameText(5, 4);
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.frameList->count() > 0; }, playMs + 20000))
        << "decoded so far: " << window.decodedText->toPlainText().toStdString()
        << "; status: " << window.statusLine->text().toStdString();
    EXPECT_EQ(window.frameList->item(0)->text(), QString::fromStdString(frame));
    player.waitForFinished(playMs + 10000);

    // The input disappears while listening: a message, and the frame stays.
    ASSERT_TRUE(control({ QStringLiteral("unload-module"), QStringLiteral("module-remap-source") }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.listening(); }, 10000));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.inputChoice->findText(QStringLiteral("Late")) >= 0; }, 10000));

    window.inputChoice->setCurrentIndex(window.inputChoice->findText(QStringLiteral("Late")));
    window.listenButton->click();
    ASSERT_TRUE(window.listening());
    window.listenButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.listening(); }, 10000));
    EXPECT_EQ(window.statusLine->text(), QStringLiteral("Stopped"));

    ReceiveWindow again(nullptr, [](const QString&, const PasteOrigin&) {});
    again.listen();
    EXPECT_EQ(again.inputChoice->currentText(), QStringLiteral("Late"));
}

} // namespace
} // namespace orvanedec::test

// SPDX-License-Identifier: GPL-3.0-or-later
// "Receive the passes" in the Passes window, with the real receive window
// listening to network audio over loopback and Debian's dummy rigctld: a
// pass under way is received at once, its frame kept, the rig tuned, and
// the pass's health kept in the history when it ends.
#include "HamlibDaemons.h"
#include "HistoryTestSupport.h"
#include "history/StationLog.h"
#include "rig/StationSettings.h"
#include "share/ShareSettings.h"
#include "tests/receive/UdpSender.h"
#include "tests/support/BeaconAudio.h"
#include "tests/support/FreshElementSet.h"
#include "tests/support/Limits.h"
#include "ui/passes/PassesFeature.h"
#include "ui/passes/PassesWindow.h"
#include "ui/receiver/ReceiveWindow.h"
#include "ui/receiver/ReceiverMenu.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUdpSocket>

namespace orvanedec::test {
namespace {

constexpr int Timeout = testsupport::Limit(30000); // ms
constexpr double Rate = 16000;

class ReceivePassesTest : public HistoryTest {
protected:
    // The receive window's settings are this test's own, as is the history.
    ReceivePassesTest()
    {
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    }

    void SetUp() override
    {
        ASSERT_TRUE(rigctld.start(QStringLiteral("rigctld")));
        const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        const auto [line1, line2] = testsupport::FreshElementSet(now);
        orbit::Tle tle;
        std::string error;
        ASSERT_TRUE(orbit::ParseTle("TESTSAT", line1, line2, &tle, &error)) << error;
        const auto model = orbit::Sgp4::Create(tle, &error);
        ASSERT_TRUE(model) << error;
        // The station stands under the satellite a minute from now: the pass is under way.
        orbit::StateVector state;
        ASSERT_EQ(model->propagate(model->minutesSinceEpoch(now + 60), &state), orbit::Sgp4Error::None);
        const orbit::Geodetic under = orbit::SubSatellitePoint(orbit::TemeToEcef(state, now + 60).position);
        elementSet = QByteArray("TESTSAT\n") + line1.c_str() + "\n" + line2.c_str() + "\n";

        share::ShareSettings sharing;
        sharing.position = share::GeoPosition { under.latitudeDeg, under.longitudeDeg };
        sharing.save(settings);
        // Settings > Station, as the receive window reads it: the rig is the dummy rigctld.
        QSettings program(share::SettingsOrganization(), QStringLiteral("orvanedec"));
        rig::StationSettings station = rig::StationSettings::load(program);
        station.position = sharing.position;
        station.downlinkHz = 435'100'000;
        station.rig = { rig::NetworkModel, rigctld.address() };
        station.save(program);
        QUdpSocket probe; // a port free a moment ago
        ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
        port = probe.localPort();
        program.setValue(QStringLiteral("receiver/input"), QStringLiteral("udp"));
        program.setValue(QStringLiteral("receiver/udpPort"), port);
        program.setValue(QStringLiteral("receiver/udpRate"), int(Rate));
        program.sync();

        AttachPasses(form, *feature, nullptr, &settings, [this] { return menu->module(); });
        form.findChild<QAction*>(QStringLiteral("passesEntry"))->trigger();
        passes = form.findChild<PassesWindow*>();
        ASSERT_NE(passes, nullptr);
    }

    ReceiveWindow* receiveWindow()
    {
        ReceiverModule* module = menu->module();
        return module ? qobject_cast<ReceiveWindow*>(module->widget()) : nullptr;
    }

    QTemporaryDir home;
    DummyDaemon rigctld;
    ReceiverMenu* menu = AttachReceiver(form, QStringLiteral(ORVANEDEC_MODULE_DIR));
    PassesWindow* passes = nullptr;
    QByteArray elementSet;
    quint16 port = 0;
};

TEST_F(ReceivePassesTest, WithoutAnElementSetNothingIsReceivedAndTheReasonIsSaid)
{
    passes->receiveButton->click();
    EXPECT_FALSE(passes->receiveButton->isChecked());
    EXPECT_EQ(passes->stationLabel->text(), "No element set is stored: import one from a file or paste it.");
    EXPECT_EQ(form.statusField->text(), passes->stationLabel->text());
}

TEST_F(ReceivePassesTest, APassUnderWayIsReceivedKeptTunedAndItsHealthNoted)
{
    passes->importText(elementSet, QStringLiteral("sat.tle"));
    ASSERT_FALSE(passes->passes().empty());
    ReceiveWindow* receive = receiveWindow();
    ASSERT_NE(receive, nullptr);
    receive->setHistoryPath(databasePath());

    passes->receiveButton->click();
    ASSERT_TRUE(passes->receiveButton->isChecked());
    EXPECT_TRUE(receive->isVisible());
    EXPECT_TRUE(receive->receivingPasses());
    EXPECT_TRUE(receive->listening());
    EXPECT_TRUE(receive->passLine->isVisible());
    const QString line = receive->passLine->text();
    RecordProperty("pass_line", line.toStdString()); // --gtest_output=xml keeps what the windows showed
    EXPECT_TRUE(line.startsWith("Pass of TESTSAT (under way): AOS ")) << line.toStdString();
    const QString highest
        = QStringLiteral("maximum elevation %1°").arg(passes->passes().front().maxElevationDeg, 0, 'f', 1);
    EXPECT_TRUE(line.contains(highest)) << line.toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return receive->statusLine->text().startsWith(QStringLiteral("Listening")); }, Timeout));
    EXPECT_EQ(receive->statusLine->text(), QStringLiteral("Listening to UDP 127.0.0.1:%1 at 16000 Hz…").arg(port));

    // The rig follows the shift, so the tone stays at the pitch the beacon is keyed at.
    const std::string frame = testsupport::beaconFrameText(11);
    testsupport::BeaconAudioOptions options;
    options.sampleRate = Rate;
    options.snrDb = 10.0;
    options.amplitude = 0.3;
    options.leadSeconds = 1.0;
    testsupport::BeaconAudio audio(options, { frame });
    Playing playing;
    playing.sampleRate = Rate;
    Play(audio.renderAll(), port, playing);

    // Ended before LOS: what the decoder held is kept, and the summary said.
    passes->receiveButton->click();
    EXPECT_FALSE(receive->listening());
    EXPECT_FALSE(receive->receivingPasses());
    EXPECT_FALSE(receive->passLine->isVisible());
    const QString summary = passes->stationLabel->text();
    RecordProperty("summary", summary.toStdString());
    EXPECT_TRUE(summary.startsWith("Pass ")) << summary.toStdString();
    EXPECT_TRUE(summary.contains(", frames 1 whole, 0 partial, best SNR ")) << summary.toStdString();
    EXPECT_FALSE(summary.contains("rig 0 settings")) << summary.toStdString();
    EXPECT_FALSE(summary.contains("not answering")) << summary.toStdString();
    EXPECT_TRUE(summary.endsWith(", stopped before LOS.")) << summary.toStdString();

    const QList<history::StoredFrame> rows = storedFrames();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].record.line, QString::fromStdString(frame).remove(u' '));
    history::Status status;
    const QList<history::ReceivedPass> received = history::ReceivedPasses(db(), &status);
    ASSERT_TRUE(status.ok()) << status.message.toStdString();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].satellite, "TESTSAT");
    EXPECT_EQ(received[0].whole, 1);
    EXPECT_EQ(received[0].partial, 0);
    EXPECT_EQ(received[0].fault, "stopped before LOS");
    ASSERT_TRUE(received[0].bestSnrDb);
    EXPECT_NEAR(*received[0].bestSnrDb, 10.0, 4.0); // keyed at 10 dB in 2500 Hz; the figure is rough
    EXPECT_TRUE(summary.contains(QStringLiteral("best SNR %1 dB").arg(*received[0].bestSnrDb, 0, 'f', 1)));
    EXPECT_NEAR(received[0].aosUtc.toSecsSinceEpoch(), passes->passes().front().aosUnix, 1);
    EXPECT_LE(received[0].receivedFromUtc, rows[0].record.receivedUtc);
    EXPECT_GE(received[0].receivedToUtc, rows[0].record.receivedUtc);
}

// The program closing during a pass: the pass is ended and its health kept all the same.
TEST_F(ReceivePassesTest, AReceiveWindowThatGoesMidPassKeepsThePassesHealth)
{
    passes->importText(elementSet, QStringLiteral("sat.tle"));
    ReceiveWindow* receive = receiveWindow();
    ASSERT_NE(receive, nullptr);
    receive->setHistoryPath(databasePath());
    passes->receiveButton->click();
    ASSERT_TRUE(receive->listening());
    delete receive;
    EXPECT_FALSE(passes->receiveButton->isChecked());
    history::Status status;
    const QList<history::ReceivedPass> received = history::ReceivedPasses(db(), &status);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].whole, 0);
    EXPECT_EQ(received[0].fault, "stopped before LOS");
}

} // namespace
} // namespace orvanedec::test

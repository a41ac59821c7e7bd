// SPDX-License-Identifier: GPL-3.0-or-later
// "Receive the passes" on a sound input of a private PulseAudio server: the
// input unplugged during a pass is opened again when it returns, and the time
// without it goes into the pass's health. Skipped, saying why, where no
// PulseAudio server can be started.
#include "HistoryTestSupport.h"
#include "history/StationLog.h"
#include "share/ShareSettings.h"
#include "tests/support/FreshElementSet.h"
#include "tests/support/Limits.h"
#include "tests/support/PulseServer.h"
#include "ui/passes/PassesFeature.h"
#include "ui/passes/PassesWindow.h"
#include "ui/receiver/ReceiveWindow.h"
#include "ui/receiver/ReceiverMenu.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

namespace orvanedec::test {
namespace {

constexpr int Timeout = testsupport::Limit(20000); // ms

class ReceivePassesSoundTest : public HistoryTest {
protected:
    static void SetUpTestSuite()
    {
        sound_ = std::make_unique<testsupport::PulseServer>();
        if (!sound_->start()) {
            why_ = sound_->why();
            return;
        }
        // Qt Multimedia connects to the server named here on its first use, which is below.
        qputenv("PULSE_SERVER", sound_->address().toLocal8Bit());
    }

    static void TearDownTestSuite() { sound_.reset(); }

    void SetUp() override
    {
        if (!why_.empty())
            GTEST_SKIP() << "skipped: " << why_;
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
        const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        const auto [line1, line2] = testsupport::FreshElementSet(now);
        orbit::Tle tle;
        ASSERT_TRUE(orbit::ParseTle("TESTSAT", line1, line2, &tle, nullptr));
        const auto model = orbit::Sgp4::Create(tle, nullptr);
        ASSERT_TRUE(model);
        // The station stands under the satellite a minute from now: the pass is under way.
        orbit::StateVector state;
        ASSERT_EQ(model->propagate(model->minutesSinceEpoch(now + 60), &state), orbit::Sgp4Error::None);
        const orbit::Geodetic under = orbit::SubSatellitePoint(orbit::TemeToEcef(state, now + 60).position);
        share::ShareSettings sharing;
        sharing.position = share::GeoPosition { under.latitudeDeg, under.longitudeDeg };
        sharing.save(settings);

        menu = AttachReceiver(form, QStringLiteral(ORVANEDEC_MODULE_DIR));
        AttachPasses(form, *feature, nullptr, &settings, [this] { return menu->module(); });
        form.findChild<QAction*>(QStringLiteral("passesEntry"))->trigger();
        passes = form.findChild<PassesWindow*>();
        ASSERT_NE(passes, nullptr);
        passes->importText(QByteArray("TESTSAT\n") + line1.c_str() + "\n" + line2.c_str() + "\n", "sat.tle");
    }

    QTemporaryDir home;
    ReceiverMenu* menu = nullptr;
    PassesWindow* passes = nullptr;

    static inline std::unique_ptr<testsupport::PulseServer> sound_;
    static inline std::string why_;
};

TEST_F(ReceivePassesSoundTest, AnInputUnpluggedDuringThePassIsOpenedAgainAndTheGapNoted)
{
    auto* receive = qobject_cast<ReceiveWindow*>(menu->module()->widget());
    ASSERT_NE(receive, nullptr);
    receive->setHistoryPath(databasePath());
    passes->receiveButton->click();
    ASSERT_TRUE(receive->listening());
    EXPECT_EQ(receive->inputChoice->currentText(), "Beacon");

    // Unplugged during the pass, once the input is open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sound_->recording(); }, Timeout));
    ASSERT_TRUE(sound_->removeSource());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receive->listening(); }, Timeout));
    EXPECT_TRUE(receive->receivingPasses());
    ASSERT_TRUE(sound_->addSource());
    ASSERT_TRUE(QTest::qWaitFor([&] { return receive->listening(); }, Timeout));
    EXPECT_EQ(passes->stationLabel->text(), "The input is back; listening again.");
    EXPECT_EQ(receive->inputChoice->currentText(), "Beacon");

    passes->receiveButton->click();
    history::Status status;
    const QList<history::ReceivedPass> received = history::ReceivedPasses(db(), &status);
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^no audio for \\d+ s; stopped before LOS$"))
                    .match(received[0].fault)
                    .hasMatch())
        << received[0].fault.toStdString();
}

} // namespace
} // namespace orvanedec::test

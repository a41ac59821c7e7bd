// SPDX-License-Identifier: GPL-3.0-or-later
// View ▸ Passes… over a temporary database and settings, on a clock of the
// test's own: the pass list against the orbit library, the countdown, the
// present position during a pass, a stale element set and a bad paste.
#include "ui/passes/PassesWindow.h"
#include "HistoryTestSupport.h"
#include "orbit/Passes.h"
#include "share/ShareSettings.h"
#include "ui/passes/DopplerPlot.h"
#include "ui/passes/PassesFeature.h"
#include "ui/passes/SkyPlot.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

namespace orvanedec::test {
namespace {

// A sun-synchronous orbit with its epoch at 2026-12-16 06:00 UTC.
const char* Line1 = "1 90001U 26001A   26350.25000000  .00000089  00000-0  61234-4 0  9999";
const char* Line2 = "2 90001  98.7412 321.4521 0013872 104.2231 256.0412 14.12531477123455";
const QByteArray Set = QByteArray("ORVANE\n") + Line1 + "\n" + Line2 + "\n";

// Opens the passes window from its menu entry and lets each test set the time, so that its results
// do not depend on when it runs.
class PassesWindowTest : public HistoryTest {
protected:
    void SetUp() override
    {
        share::ShareSettings sharing;
        sharing.locator = QStringLiteral("JO62qm");
        sharing.position = share::LocatorToPosition(sharing.locator);
        // The locator has to be stored before the feature is attached, so that the window finds a
        // ground station when it opens.
        sharing.save(settings);
        // A copy for the tests' own calculations; the window gets nothing until a test imports the
        // set.
        ASSERT_TRUE(orbit::ParseTle("ORVANE", Line1, Line2, &tle, nullptr));
        AttachPasses(form, *feature, &settings);
        QAction* entry = form.findChild<QAction*>(QStringLiteral("passesEntry"));
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        window = form.findChild<PassesWindow*>();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void setClock(double unixSeconds)
    {
        now = unixSeconds;
        // The window keeps the function and asks it for the time, so it reads whatever now holds
        // at that moment. The tests read the labels straight after this call.
        window->setClock([this] { return now; });
    }

    // Built from the same element set and locator as the window's, so the expected values come
    // from the orbit library rather than from fixed numbers.
    orbit::PassPredictor predictor() const
    {
        return { *orbit::Sgp4::Create(tle, nullptr), *orbit::GroundStation::FromLocator("JO62qm", 0, nullptr) };
    }

    orbit::Tle tle;
    // Unix time in seconds.
    double now = 0;
    PassesWindow* window = nullptr;
};

TEST_F(PassesWindowTest, ListsThePassesCountsDownAndShowsTheSatelliteDuringAPass)
{
    // One day after the epoch, so the set is not yet stale.
    setClock(tle.epochUnix + 86400);
    EXPECT_EQ(window->countdownLabel->text(), "No element set is stored: import one from a file or paste it.");
    EXPECT_EQ(window->passTable->rowCount(), 0);

    window->importText(Set, QStringLiteral("test.tle"));
    EXPECT_EQ(form.statusField->text(), "test.tle: 1 element sets stored, 0 already known, 0 refused");
    // The window lists the passes of the next two days, 172800 seconds.
    const orbit::PassList want = predictor().find(now, now + 2 * 86400, 0);
    ASSERT_GE(want.passes.size(), 4u);
    ASSERT_EQ(window->passTable->rowCount(), int(want.passes.size()));
    const orbit::Pass& first = want.passes[0];
    EXPECT_EQ(
        window->passTable->item(0, 0)->text(), QString::fromStdString(orbit::FormatUtc(first.aosUnix)).chopped(4));
    EXPECT_EQ(window->passTable->item(0, 1)->text(), QStringLiteral("%1°").arg(first.maxElevationDeg, 0, 'f', 1));
    EXPECT_TRUE(window->elementSetLabel->text().startsWith("ORVANE (90001), element set of 2026-12-16 06:00:00 UTC"))
        << window->elementSetLabel->text().toStdString();

    // Ten seconds before AOS, then half way through the pass.
    setClock(first.aosUnix - 10.2);
    EXPECT_EQ(window->countdownLabel->text(),
        "Next AOS in 00:00:11, at " + QString::fromStdString(orbit::FormatUtc(first.aosUnix)));
    EXPECT_FALSE(window->skyPlot->present());
    const double middle = 0.5 * (first.aosUnix + first.losUnix);
    setClock(middle);
    // The leading "00:0" means that less than ten minutes are left until LOS.
    EXPECT_TRUE(window->countdownLabel->text().startsWith("Pass under way: LOS in 00:0"));
    ASSERT_TRUE(window->skyPlot->present());
    orbit::LookAngles look;
    ASSERT_EQ(predictor().look(middle, &look), orbit::Sgp4Error::None);
    EXPECT_NEAR(window->skyPlot->present()->azimuthDeg, look.azimuthDeg, 1e-9);
    EXPECT_NEAR(window->skyPlot->present()->elevationDeg, look.elevationDeg, 1e-9);

    // The second pass selected: its track and its Doppler curve, falling through zero.
    window->passTable->selectRow(1);
    const orbit::Pass second = window->passes()[1];
    ASSERT_FALSE(window->skyPlot->track().empty());
    EXPECT_DOUBLE_EQ(window->skyPlot->track().front().unixSeconds, second.aosUnix);
    EXPECT_DOUBLE_EQ(window->skyPlot->track().back().unixSeconds, second.losUnix);
    const auto& curve = window->dopplerPlot->curve();
    // One point every two seconds and one for the end: a pass of 601 seconds gives 301 steps and
    // 302 points.
    ASSERT_EQ(curve.size(), std::size_t(std::ceil(second.durationSeconds() / 2)) + 1);
    // The satellite approaches at first, which raises the received frequency above 145.825 MHz,
    // and recedes at the end, which lowers it.
    EXPECT_GT(curve.front().receivedHz, 145.825e6);
    EXPECT_LT(curve.back().receivedHz, 145.825e6);
    EXPECT_FALSE(window->skyPlot->present()); // the present position belongs to the pass under way

    // Once the first pass has set, the list moves on by itself.
    setClock(first.losUnix + 1);
    // The passes are searched again from a later start, so the times agree closely but not to the
    // last digit.
    EXPECT_NEAR(window->passes().front().aosUnix, second.aosUnix, 0.01);
}

TEST_F(PassesWindowTest, AStaleSetIsNamedAndABadPasteChangesNothing)
{
    // The extra hour shows that the age is given in whole days: 20 days and 1 hour count as 20.
    setClock(tle.epochUnix + 20 * 86400 + 3600);
    window->importText(Set, QStringLiteral("test.tle"));
    const QString stale = "The element set of ORVANE (90001) is 20 days old (epoch 2026-12-16 06:00:00 UTC)";
    EXPECT_TRUE(window->elementSetLabel->text().contains(stale)) << window->elementSetLabel->text().toStdString();
    // The import's own message took the status line, so the window is loaded again to have the
    // warning shown there.
    window->reload();
    EXPECT_TRUE(form.statusField->text().startsWith(stale)) << form.statusField->text().toStdString();
    const int rows = window->passTable->rowCount();
    EXPECT_GT(rows, 0);

    QByteArray bad = Set;
    // The last byte is the line break, so the checksum is the one before it; here the 5 becomes 0.
    bad[bad.size() - 2] = bad[bad.size() - 2] == '0' ? '1' : '0';
    // The set gets another name as well, so that it would show in the label if it were stored
    // after all. The shorter name moves the checksum, but counting from the end still finds it.
    window->importText(bad.replace("ORVANE", "OTHER"), QStringLiteral("paste"));
    EXPECT_EQ(form.statusField->text(),
        "paste: 0 element sets stored, 0 already known, 1 refused (line 1: line 2: bad checksum (the line says "
            + QString(QChar(bad[bad.size() - 2])) + ", its characters give 5))");
    EXPECT_EQ(window->passTable->rowCount(), rows);
    EXPECT_TRUE(window->elementSetLabel->text().startsWith("ORVANE (90001)"));
}

} // namespace
} // namespace orvanedec::test

// SPDX-License-Identifier: GPL-3.0-or-later
// Settings ▸ Station…: the module loads on first use, the fields keep only
// what can be used, and the position is the Sharing settings' one.
#include "ui/station/StationDialog.h"
#include "WindowTestSupport.h"
#include "share/ShareSettings.h"
#include "ui/station/StationMenu.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

namespace orvanedec::test {
namespace {

// The base fixture supplies the main window as form and a directory as dir, and both exist before
// these members are built. The settings live in an INI file inside that directory.
class StationDialogTest : public MainWindowTest {
protected:
    QSettings settings { dir.filePath("settings.ini"), QSettings::IniFormat };
    // The menu is handed the address of settings, so settings has to stay declared above it:
    // members are built in the order of their declaration.
    StationMenu* menu = AttachStation(form, { QStringLiteral(ORVANEDEC_MODULE_DIR), &settings });

    // Opens the dialog through the menu entry, as a user would, and looks for it below the main
    // window. The result is null when there is no dialog or the one found is hidden, so callers
    // assert on it before using it.
    StationDialog* open()
    {
        menu->stationEntry->trigger();
        auto* dialog = form.findChild<StationDialog*>();
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }
};

TEST_F(StationDialogTest, SettingsAreKeptAndThePositionIsShared)
{
    // Saved before the dialog opens, so the position it shows can only have come from the Sharing
    // settings.
    share::ShareSettings sharing;
    sharing.callsign = QStringLiteral("JA1XYZ");
    sharing.locator = QStringLiteral("PM95vq");
    sharing.position = share::LocatorToPosition(sharing.locator);
    sharing.save(settings);

    StationDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->locatorEdit->text(), "PM95vq");
    // A locator stands for the middle of its square. For PM95vq, M gives 30 degrees, 5 adds 5, q
    // adds 16 steps of 2.5 minutes (0.6667) and half a step adds 0.0208: 35.6875.
    EXPECT_EQ(dialog->latitudeEdit->text(), "35.6875");
    // Hamlib's own list, with none and the network daemon first.
    EXPECT_EQ(dialog->rigModelCombo->itemText(0), "None");
    // The tests choose the network daemon by this index, 1, so its place in the list matters to
    // them.
    EXPECT_EQ(dialog->rigModelCombo->itemData(1).toInt(), rig::NetworkModel);
    EXPECT_GE(dialog->rigModelCombo->findData(1), 0); // Hamlib's dummy rig
    EXPECT_GT(dialog->rigModelCombo->count(), 100);
    EXPECT_GE(dialog->rotatorModelCombo->findData(1), 0);
    EXPECT_FALSE(dialog->rigPortEdit->isEnabled());

    // Emptied first, or the typed digits would join the old latitude. Typing sends real key
    // events, which make a line edit report a user's edit; setText does not.
    dialog->latitudeEdit->clear();
    QTest::keyClicks(dialog->latitudeEdit, "-33.9249");
    EXPECT_TRUE(dialog->locatorEdit->text().isEmpty()); // degrees by hand replace the locator
    dialog->longitudeEdit->setText(QStringLiteral("18.4241"));
    dialog->altitudeSpin->setValue(42);
    QTest::keyClicks(dialog->downlinkEdit, "435.1");
    dialog->pitchSpin->setValue(650);
    dialog->sidebandCombo->setCurrentIndex(1);
    dialog->minElevationSpin->setValue(5);
    // The model comes before the port, because a disabled field takes no typed keys.
    dialog->rigModelCombo->setCurrentIndex(1);
    EXPECT_TRUE(dialog->rigPortEdit->isEnabled());
    EXPECT_EQ(dialog->rigPortEdit->placeholderText(), "127.0.0.1:4532");
    QTest::keyClicks(dialog->rigPortEdit, "127.0.0.1:4532");
    dialog->rotatorModelCombo->setCurrentIndex(dialog->rotatorModelCombo->findData(1));
    QTest::keyClicks(dialog->rotatorPortEdit, "/dev/ttyUSB1");
    dialog->okButton->click();
    EXPECT_FALSE(dialog->isVisible());

    const rig::StationSettings s = rig::StationSettings::load(settings);
    ASSERT_TRUE(s.position);
    EXPECT_DOUBLE_EQ(s.position->latitude, -33.9249);
    EXPECT_DOUBLE_EQ(s.altitudeM, 42);
    // Typed in MHz and kept in Hz: 435.1 becomes 435,100,000. The reopened dialog shows it with
    // six decimals, which is down to 1 Hz.
    EXPECT_DOUBLE_EQ(s.downlinkHz, 435'100'000);
    EXPECT_DOUBLE_EQ(s.pitchHz, 650);
    EXPECT_EQ(s.sideband, rig::Sideband::Lower);
    EXPECT_DOUBLE_EQ(s.minElevationDeg, 5);
    EXPECT_EQ(s.rig, (rig::Endpoint { rig::NetworkModel, QStringLiteral("127.0.0.1:4532") }));
    EXPECT_EQ(s.rotator, (rig::Endpoint { 1, QStringLiteral("/dev/ttyUSB1") }));
    // The position went back to the Sharing settings: the locator is gone with the old place,
    // while the callsign, which this test never edits in the dialog, is still there.
    const share::ShareSettings shared = share::ShareSettings::load(settings);
    EXPECT_DOUBLE_EQ(shared.position->longitude, 18.4241);
    EXPECT_TRUE(shared.locator.isEmpty());
    EXPECT_EQ(shared.callsign, "JA1XYZ");

    // Opened again, it shows what was kept.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deferred deletions were run just above, since findChild could otherwise return the closed
    // dialog and open() would give null.
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->rigPortEdit->text(), "127.0.0.1:4532");
    EXPECT_EQ(dialog->downlinkEdit->text(), "435.100000");
}

TEST_F(StationDialogTest, WhatCannotBeUsedIsRefusedWithAReason)
{
    // Each case makes its edit in a newly opened dialog, and says holds only the beginning of the
    // message expected.
    struct Case {
        const char* name;
        std::function<void(StationDialog*)> edit;
        const char* says;
    };
    const Case cases[] = {
        { "a locator that is none", [](StationDialog* d) { d->locatorEdit->setText("ZZ99"); },
            "ZZ99 is not a Maidenhead locator." },
        { "a latitude beyond the pole",
            [](StationDialog* d) {
                d->latitudeEdit->setText("91");
                // The longitude is valid, which leaves the latitude, one degree past the limit, as
                // the only fault.
                d->longitudeEdit->setText("10");
            },
            "Give the latitude (-90 to 90)" },
        { "a downlink that is no number", [](StationDialog* d) { d->downlinkEdit->setText("435,1 MHz"); },
            "Give the downlink in MHz" },
        { "rigctld without a port",
            [](StationDialog* d) {
                d->rigModelCombo->setCurrentIndex(1);
                // A host alone is refused for the network daemon, as the port after the colon is
                // required.
                d->rigPortEdit->setText("localhost");
            },
            "Give rigctld as host:port, such as 127.0.0.1:4532." },
        { "rotctld given as a device",
            [](StationDialog* d) {
                d->rotatorModelCombo->setCurrentIndex(1);
                d->rotatorPortEdit->setText("601,/dev/ttyUSB0");
            },
            "Give rotctld as host:port, such as 127.0.0.1:4533." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from empty settings lets the check below notice even a single key written by a
        // refused OK.
        settings.clear();
        StationDialog* dialog = open();
        ASSERT_NE(dialog, nullptr);
        c.edit(dialog);
        dialog->okButton->click();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->problemLabel->text().startsWith(QString::fromUtf8(c.says)))
            << dialog->problemLabel->text().toStdString();
        EXPECT_TRUE(settings.allKeys().isEmpty()); // nothing kept
        // The refused dialog is still open, so it is dismissed and its deletion run before the
        // next case opens another.
        dialog->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(StationDialogTest, AMissingModuleIsToldInTheStatusField)
{
    // A second menu on the same window, pointed at a directory that is not there. The failure
    // shows as a null dialog and a message in the main window.
    StationMenu* elsewhere = AttachStation(form, { dir.filePath("nowhere"), &settings });
    EXPECT_EQ(elsewhere->showDialog(), nullptr);
    EXPECT_TRUE(form.statusField->text().startsWith("The station settings could not be loaded"));
}

} // namespace
} // namespace orvanedec::test

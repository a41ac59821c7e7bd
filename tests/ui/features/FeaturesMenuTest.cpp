// SPDX-License-Identifier: GPL-3.0-or-later
// The history and sharing entries of the main window load their module on
// first use: from an entry chosen before any decode, and from the first
// decode with frames; the History window and sharing each load their own
// module when first wanted; a module that cannot be loaded is named.
#include "ui/features/FeaturesMenu.h"
#include "../share/LoopbackServer.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

namespace orvanedec::test {
namespace {

bool HistoryWindowShown()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == "HistoryWindow" && window->isVisible())
            return true;
    return false;
}

// Whether the process has the module mapped (a loaded module stays loaded).
bool Mapped(const char* module)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QByteArray("/lib") + module + ".so");
}

// The environment gives the module a data folder of its own (XDG_DATA_HOME).
QString DatabasePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/history.sqlite";
}

TEST_F(MainWindowTest, TheFeaturesLoadOnFirstUse)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("XDG_DATA_HOME"));
    QFile::remove(DatabasePath());
    FeaturesMenu* features = AttachFeatures(form, QStringLiteral(ORVANEDEC_MODULE_DIR));
    features->attachSharing(3600 * 1000);
    // The program hands the receive window on, for the Passes window's Receive the passes.
    features->entries.receiver = [] { return nullptr; };
    form.show();
    // A decode without frames stores nothing and loads nothing.
    form.cwText->setPlainText(QStringLiteral("HI HI 00"));
    EXPECT_FALSE(features->loaded());
    // The first decode with frames loads the module, which stores it; with
    // sharing off, neither the History window's module nor the network's.
    ASSERT_FALSE(Mapped("orvanedec_features"));
    paste(GoodLines(2));
    ASSERT_TRUE(features->loaded()) << form.statusField->text().toStdString();
    EXPECT_TRUE(QFile::exists(DatabasePath()));
    EXPECT_TRUE(Mapped("orvanedec_features"));
    EXPECT_FALSE(Mapped("orvanedec_history_window"));
    EXPECT_FALSE(Mapped("orvanedec_sharing"));
    // The entries now reach the features: the History window opens with its module.
    features->entries.historyEntry->trigger();
    EXPECT_TRUE(HistoryWindowShown());
    EXPECT_TRUE(Mapped("orvanedec_history_window"));
    EXPECT_FALSE(Mapped("orvanedec_sharing"));
    // View ▸ Passes… loads sharing's module, which has the window.
    features->entries.passesEntry->trigger();
    EXPECT_TRUE(Mapped("orvanedec_sharing"));
    bool passesShown = false;
    bool canReceive = false;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("orvanedec::PassesWindow") && window->isVisible()) {
            passesShown = true;
            const auto* receive = window->findChild<QPushButton*>(QStringLiteral("receiveButton"));
            canReceive = receive && receive->isEnabled();
        }
    EXPECT_TRUE(passesShown);
    EXPECT_TRUE(canReceive); // the receive window reached it through both modules
}

TEST_F(MainWindowTest, AnEntryChosenBeforeAnyDecodeLoadsTheModuleAndActs)
{
    FeaturesMenu* features = AttachFeatures(form, QStringLiteral(ORVANEDEC_MODULE_DIR));
    form.show();
    features->entries.historyEntry->trigger();
    EXPECT_TRUE(features->loaded());
    EXPECT_TRUE(HistoryWindowShown());
}

TEST_F(MainWindowTest, AModuleThatCannotBeLoadedIsNamedOnce)
{
    QTemporaryDir empty;
    FeaturesMenu* features = AttachFeatures(form, empty.path());
    paste(GoodLines(1));
    EXPECT_FALSE(features->loaded());
    EXPECT_TRUE(form.statusField->text().startsWith("History and sharing could not be loaded: "))
        << form.statusField->text().toStdString();
    // The paste itself was decoded and shown as ever.
    EXPECT_EQ(readings(), Frame1Readings);
}

// Finding the module beside the program lists its directory: that waits for
// the first use, as the loading does.
TEST_F(MainWindowTest, TheModuleIsLookedForOnFirstUse)
{
    FeaturesMenu* features = AttachFeatures(form);
    features->attachSharing(3600 * 1000);
    EXPECT_TRUE(features->entries.moduleDirectory.isEmpty());
    paste(GoodLines(1));
    EXPECT_FALSE(features->entries.moduleDirectory.isEmpty());
}

// With sharing on, the history loads sharing with it: the first paste goes
// to the server (here the tests' own, on loopback) without any entry chosen.
TEST_F(MainWindowTest, WithSharingOnTheFirstPasteIsShared)
{
    // A frame seen within the last 20 minutes is not stored again: a fresh database.
    QFile::remove(DatabasePath());
    LoopbackServer server;
    ASSERT_TRUE(server.listen());
    // As Settings ▸ Sharing… keeps them; the test links no sharing code, which
    // would load the modules with it.
    QSettings settings(QStringLiteral("orvanedec"), QStringLiteral("orvanedec"));
    settings.setValue("sharing/enabled", true);
    settings.setValue("sharing/servers", QStringList { server.url().toString() });
    settings.setValue("sharing/callsign", "JA1XYZ");
    settings.setValue("sharing/latitude", 35.6812);
    settings.setValue("sharing/longitude", 139.7671);
    settings.setValue("sharing/noradId", 99999);
    settings.sync();

    FeaturesMenu* features = AttachFeatures(form, QStringLiteral(ORVANEDEC_MODULE_DIR));
    features->attachSharing(3600 * 1000);
    form.show();
    paste(GoodLines(1));
    ASSERT_TRUE(features->loaded());
    const bool sent = QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, 20000);
    settings.remove(QStringLiteral("sharing"));
    EXPECT_TRUE(sent) << form.statusField->text().toStdString();
}

} // namespace
} // namespace orvanedec::test

// SPDX-License-Identifier: GPL-3.0-or-later
// Sharing in the windows: a paste goes to the tests' own server once, the
// status field says so, the Sharing dialog keeps only what it can use, and
// the History window shows what became of each frame.
#include "../share/LoopbackServer.h"
#include "HistoryTestSupport.h"
#include "ui/history/HistoryTableModel.h"
#include "ui/history/HistoryWindow.h"
#include "ui/share/ShareScheduler.h"

#include <QAction>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>

namespace orvanedec::test {
namespace {

// Sharing against a server inside the test process, on a clock that stands still unless a test
// moves it. A test saves settings with setUpStation(), attaches the scheduler, pastes frames and
// waits for a round to finish; then it looks at what the server received.
class SharingTest : public HistoryTest {
protected:
    // The server has to listen before setUpStation() runs, since the address saved there includes
    // its port.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Saves a complete set of settings, so that sharing can be held back only by the enabled flag
    // or by what a test changes afterwards.
    void setUpStation(bool enabled = true)
    {
        share::ShareSettings s;
        s.enabled = enabled;
        s.servers = { server.url().toString() };
        s.callsign = "JA1XYZ";
        s.position = share::GeoPosition { 35.6812, 139.7671 };
        s.noradId = 99999;
        s.save(settings);
    }

    // With no settling time a paste is shared right away, while the first round after a start and
    // the regular look at the history are an hour off. Within a test a round therefore comes from
    // a paste or from a direct call, unless lookMs is lowered. The clock reads now at each call,
    // so a later change of it takes effect.
    ShareScheduler* attach(int startDelayMs = 3600 * 1000)
    {
        SharingOptions options;
        options.settings = &settings;
        options.settleMs = 0;
        options.startDelayMs = startDelayMs;
        options.timeoutMs = 2000;
        options.lookMs = lookMs;
        options.clock = [this] { return now; };
        return AttachSharing(form, *feature, options);
    }

    bool waitForRound(ShareScheduler* scheduler, int rounds = 1)
    {
        QSignalSpy finished(scheduler, &ShareScheduler::roundFinished);
        return QTest::qWaitFor([&] { return finished.size() >= rounds; }, 10000);
    }

    LoopbackServer server;
    QDateTime now = QDateTime::currentDateTimeUtc();
    // Copied into the options by attach(), so a test that wants another value must set it before
    // that.
    int lookMs = 3600 * 1000;
};

TEST_F(SharingTest, APasteIsSharedOnceAndTheStatusFieldSaysSo)
{
    setUpStation();
    ShareScheduler* scheduler = attach();
    QSignalSpy finished(scheduler, &ShareScheduler::roundFinished);
    form.pasteText(FramesText(0, 2), Recording("pass.ogg", "2026-12-21T14:03:12Z", 2));
    // The round ends in the event loop, after the paste has returned. The count goes on through
    // the test, so the second round is waited for as size 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }, 10000));
    EXPECT_EQ(form.statusField->text(), "Shared with 1 server");
    // One request for each frame, not one for the whole paste.
    ASSERT_EQ(server.requests().size(), 2);
    // The recording starts at 14:03:12 and its second frame is stamped a minute later, at
    // 14:04:12. The colons arrive as %3A because the body is form-encoded.
    EXPECT_TRUE(server.requests()[1].body.contains("timestamp=2026-12-21T14%3A04%3A12.000Z"));

    // The History window shows, per frame, what the server answered.
    feature->historyEntry->trigger();
    HistoryWindow* window = feature->window();
    ASSERT_NE(window, nullptr);
    const HistoryTableModel& model = window->model();
    const int shared = int(model.columns().size()) - 1;
    EXPECT_EQ(model.headerData(shared, Qt::Horizontal).toString(), "Shared");
    // The text can be compared exactly because the clock stands still: the time sent is the
    // fixture's now.
    EXPECT_EQ(model.index(0, shared).data().toString(), "sent " + now.toString(Qt::ISODate) + " (HTTP 200)");

    // The same pass pasted again stores nothing new, so nothing more is sent.
    form.clearButton->click();
    form.pasteText(FramesText(0, 2), Recording("pass.ogg", "2026-12-21T14:03:12Z", 2));
    // Starts a round by hand, so the test has something to wait for. The count of requests staying
    // at 2 then means that the round found nothing to send.
    scheduler->sendDue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 2; }, 10000));
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(SharingTest, NothingIsSentUntilEverythingIsSetAndSharingIsOn)
{
    struct Case {
        const char* name;
        std::function<void(share::ShareSettings&)> change;
        QString status; // empty: sharing says nothing
    };
    const Case cases[] = {
        { "off", [](share::ShareSettings& s) { s.enabled = false; }, "" },
        { "no call sign", [](share::ShareSettings& s) { s.callsign.clear(); },
            "Not shared: no call sign (Settings > Sharing…)" },
        { "nothing",
            [](share::ShareSettings& s) {
                s = {};
                s.enabled = true;
            },
            "Not shared: no call sign, no position, no NORAD ID, no server address (Settings > Sharing…)" },
    };
    // Attached once, before any settings are saved. Each case changes them afterwards, so the
    // scheduler has to read them anew at each paste.
    attach();
    for (const Case& c : cases) {
        // Back to complete settings, so that no case inherits what the one before it took away.
        setUpStation();
        auto s = share::ShareSettings::load(settings);
        c.change(s);
        s.save(settings);
        // Cleared so that a message left by the case before cannot pass for this one's.
        form.statusField->clear();
        form.clearButton->click();
        form.pasteText(FramesText(0, 1), {});
        // Ignoring case rules out both "Shared with" and "Not shared".
        if (c.status.isEmpty())
            EXPECT_FALSE(form.statusField->text().contains("shared", Qt::CaseInsensitive)) << c.name;
        else
            EXPECT_EQ(form.statusField->text(), c.status) << c.name;
    }
    // Counts connections instead of requests, so even one opened and left unused would fail the
    // test.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(SharingTest, FramesStoredWhileSharingWasOffAreNotSentWhenItIsTurnedOn)
{
    setUpStation(false);
    ShareScheduler* scheduler = attach();
    form.pasteText(FramesText(0, 2), {});
    // Turned on after the two frames were stored. The next paste adds a third, and only that one
    // may go out.
    setUpStation(true);
    QSignalSpy finished(scheduler, &ShareScheduler::roundFinished);
    form.clearButton->click();
    form.pasteText(FramesText(2, 1), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }, 10000));
    ASSERT_EQ(server.requests().size(), 1);
    // The expected value is the packed line without its first four characters, in capitals. The &
    // on both sides makes the whole field match, not just part of a longer one.
    EXPECT_TRUE(server.requests()[0].body.contains(
        "&frame=" + QString::fromStdString(WithoutSpaces(CwLine(FrameFields(2)))).mid(4).toUpper().toLatin1() + "&"));
}

// The Receive window keeps its frames in the history itself, with no decode
// of the main window to say so: they are shared all the same.
TEST_F(SharingTest, FramesTheReceiverKeepsAreSharedWithoutAPaste)
{
    setUpStation();
    // Must come before attach(). Nothing announces the frame recorded below, so the scheduler
    // finds it only by looking at the history, here every 50 ms instead of every hour.
    lookMs = 50;
    ShareScheduler* scheduler = attach();
    QSignalSpy finished(scheduler, &ShareScheduler::roundFinished);
    form.pasteText(FramesText(0, 1), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }, 10000));
    ASSERT_EQ(server.requests().size(), 1);

    // Writes to the history directly, past the main window, the way the receiver does.
    history::PassRecorder passes(db());
    history::PassFrames frames;
    frames.pass = 900;
    frames.newPass = true;
    frames.source = QStringLiteral("UDP 127.0.0.1:7355");
    frames.startUtc = now.addSecs(-60);
    frames.decodedUtc = now;
    // One offset for each line, in the same order. An offset of 0 puts the frame at the start, a
    // minute before now.
    frames.frameOffsets << 0.0;
    frames.lines << QString::fromStdString(WithoutSpaces(CwLine(FrameFields(5))));
    ASSERT_TRUE(passes.record(frames).status.ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 2; }, 10000));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(server.requests()[1].body.contains(
        "&frame=" + QString::fromStdString(WithoutSpaces(CwLine(FrameFields(5)))).mid(4).toUpper().toLatin1() + "&"));
}

// The history loads sharing only when it is on: what was stored before,
// while it was off, stays out as it does when sharing is there all along.
TEST_F(SharingTest, FramesStoredBeforeSharingLoadedWhileItWasOffAreNotSentEither)
{
    setUpStation(false);
    form.pasteText(FramesText(0, 2), {});
    ShareScheduler* scheduler = attach();
    // Has to run while sharing is still off: it passes over the two frames already stored. After
    // the switch below they would look like frames waiting to be sent.
    scheduler->passOverUnshared(); // as the module does when it loads
    setUpStation(true);
    QSignalSpy finished(scheduler, &ShareScheduler::roundFinished);
    form.clearButton->click();
    form.pasteText(FramesText(2, 1), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }, 10000));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(SharingTest, WhatWaitsIsSentOnTheNextStart)
{
    setUpStation();
    const QUrl address = server.url();
    // Remembered before the server closes, so that it can come back on the port already saved in
    // the settings.
    const quint16 port = server.port();
    server.close();
    ShareScheduler* scheduler = attach();
    QSignalSpy finished(scheduler, &ShareScheduler::roundFinished);
    form.pasteText(FramesText(0, 2), {});
    // A round that reaches no server finishes too, so the wait works for failures as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }, 10000));
    // The reason between the address and "(will retry)" comes from the network layer and can vary,
    // so only the two ends are compared.
    EXPECT_TRUE(form.statusField->text().startsWith("Not shared: 127.0.0.1:" + QString::number(port) + ": "))
        << form.statusField->text().toStdString();
    EXPECT_TRUE(form.statusField->text().endsWith(" (will retry)"));

    // A second run of the program, half a minute later, with the server up.
    ASSERT_TRUE(server.listen(port));
    FakeToolkit secondToolkit;
    Form1 second(dir.path(), secondToolkit);
    // The same database and settings under a new window: what the first run could not send is
    // known to the second only from there.
    HistoryFeature* secondHistory = AttachHistory(second, { databasePath(), &settings, &secondToolkit });
    now = now.addSecs(30);
    SharingOptions options;
    options.settings = &settings;
    // No delay, because this run gets no paste: the round after the start has to send what waits.
    options.startDelayMs = 0;
    options.clock = [this] { return now; };
    ShareScheduler* restarted = AttachSharing(second, *secondHistory, options);
    QSignalSpy resent(restarted, &ShareScheduler::roundFinished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return resent.size() == 1; }, 10000));
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(address.port(), port);
}

TEST_F(SharingTest, TheDialogKeepsOnlyWhatItCanUseAndItsDryRunSendsNothing)
{
    // Attached without setUpStation(), so the dialog opens on default settings.
    ShareScheduler* scheduler = attach();
    form.pasteText(FramesText(0, 1), {}); // a stored frame for the dry run to show
    scheduler->sharingEntry->trigger();
    SharingDialog* dialog = scheduler->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->enabledCheck->isChecked()); // off by default
    EXPECT_TRUE(dialog->serversEdit->toPlainText().isEmpty());

    dialog->enabledCheck->setChecked(true);
    const QString refused = QStringLiteral("http://0.0.0.0:%1/telemetry").arg(server.port());
    QTest::keyClicks(dialog->serversEdit, refused);
    QTest::keyClicks(dialog->callsignEdit, "JA1XYZ");
    // The locator fills in the centre of its square. Longitude: P gives 300, 9 gives 18 and v
    // gives 1.75, less 180 makes 139.75, and half a square of 5 minutes adds 0.0417: 139.7917.
    // Latitude: M gives 120, 5 gives 5 and q gives 0.6667, less 90 makes 35.6667, and half of 2.5
    // minutes adds 0.0208: 35.6875.
    QTest::keyClicks(dialog->locatorEdit, "PM95vq");
    EXPECT_EQ(dialog->latitudeEdit->text(), "35.6875");
    EXPECT_EQ(dialog->longitudeEdit->text(), "139.7917");
    QTest::keyClicks(dialog->noradEdit, "99999");
    // One bad server address holds back everything: the dialog stays open and the other fields are
    // not saved either.
    dialog->okButton->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->problemLabel->text(),
        "Refused " + refused
            + ": plain http:// is allowed only to a loopback address (127.0.0.1, [::1]); use https://");
    EXPECT_FALSE(share::ShareSettings::load(settings).enabled);

    dialog->serversEdit->setPlainText(server.url().toString());
    // The dry run works from what is in the fields now; nothing has been saved yet, as the check
    // above shows.
    dialog->dryRunButton->click();
    const QString shown = dialog->dryRunView->toPlainText();
    EXPECT_TRUE(shown.contains("POST " + server.url().toString() + "\nContent-Type: application/x-www-form-urlencoded"))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("&source=JA1XYZ&")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("&longitude=139.7917E&latitude=35.6875N&")) << shown.toStdString();
    EXPECT_EQ(server.connections(), 0);
    // In a window of its own that fits the requests: each on one line, none
    // cut at the side unless the screen is narrower than it.
    ASSERT_TRUE(dialog->dryRunDialog->isVisible());
    EXPECT_EQ(dialog->dryRunView->blockCount(), shown.count(u'\n') + 1);
    const QRect screen = dialog->dryRunDialog->screen()->availableGeometry();
    EXPECT_LE(dialog->dryRunDialog->width(), screen.width());
    // On a narrow screen the window cannot grow to fit its text and a scroll bar is right. The
    // check therefore applies only below nine tenths of the screen, such as under 1728 pixels of
    // 1920.
    if (dialog->dryRunDialog->width() < screen.width() * 9 / 10) {
        EXPECT_EQ(dialog->dryRunView->horizontalScrollBar()->maximum(), 0);
    }
    EXPECT_GT(
        dialog->dryRunDialog->width(), dialog->dryRunView->fontMetrics().horizontalAdvance(shown.section(u'\n', 0, 0)));
    dialog->dryRunDialog->close();

    dialog->okButton->click();
    EXPECT_FALSE(dialog->isVisible());
    const auto saved = share::ShareSettings::load(settings);
    EXPECT_TRUE(saved.enabled);
    EXPECT_EQ(saved.servers, QStringList { server.url().toString() });
    EXPECT_EQ(saved.callsign, "JA1XYZ");
    EXPECT_EQ(saved.locator, "PM95vq");
    ASSERT_TRUE(saved.position);
    // The saved position comes from the locator, since no coordinates were typed.
    EXPECT_NEAR(saved.position->latitude, 35.6875, 1e-9);
    EXPECT_EQ(saved.noradId, 99999);
}

} // namespace
} // namespace orvanedec::test

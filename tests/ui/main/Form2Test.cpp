// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/Form2.h"
#include "WindowTestSupport.h"

#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>

namespace orvanedec::test {
namespace {

// Checks the list window, Form2, through the main window that opens it: frames are pasted into the
// main form, its List button opens or raises the list, and the listing, frame number and scroll
// bar are compared with the known readings. The list's own arrow moves both windows at once, while
// a step in the main window reaches the list when the list is next activated. Which window is
// active therefore decides what the listing shows, and the helpers activate and openList settle
// that before a test looks. The test of failed saves does without the fixture, because it needs a
// new folder and form for each way of breaking the folder.
class ListWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        form.show();
        // A fatal failure here keeps the test body from running, since activation order would mean
        // nothing without an active main window.
        ASSERT_TRUE(WaitUntilActive(&form));
    }

    // As a user does it: the main window is active when its List button is
    // clicked, then the list window becomes active and its Activate builds the listing.
    Form2* openList()
    {
        // Matters when the list is already open: the click then moves the activation from the main
        // window to the list, which is what rebuilds the listing.
        activate(&form);
        form.listButton->click();
        Form2* list = form.listWindow();
        // With an empty box no window is made, so there is nothing to wait for and the caller gets
        // null. Callers assert on that themselves.
        if (list) {
            EXPECT_TRUE(WaitUntilActive(list));
        }
        return list;
    }

    void activate(QWidget* window)
    {
        // This is only a request to the window system, so the helper waits until the window really
        // is active.
        window->activateWindow();
        EXPECT_TRUE(WaitUntilActive(window));
    }

    // An empty listing gives a list holding one empty string, not an empty list.
    static QStringList listing(const Form2* list) { return list->listingText->toPlainText().split(u'\n'); }

    // Expects a heading line followed by the channel lines. A fatal failure in here leaves this
    // helper but not the calling test.
    static void expectListing(const Form2* list, const QString& frameAndCount, const QStringList& channelLines)
    {
        const QStringList lines = listing(list);
        ASSERT_EQ(lines.size(), 12);
        // The date is checked by its shape alone, and month and day may have one digit, as in "YMD
        // 2026.3.7 [#1/4]".
        EXPECT_TRUE(QRegularExpression(R"(^YMD \d{4}\.\d{1,2}\.\d{1,2} \[#)").match(lines[0]).hasMatch())
            << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith("[#" + frameAndCount + "]")) << lines[0].toStdString();
        EXPECT_EQ(lines.mid(1), channelLines);
    }
};

TEST_F(ListWindowTest, ListWithAnEmptyBoxAsksForInput)
{
    form.listButton->click();
    EXPECT_EQ(toolkit.messages, QStringList { "Input CW in data box" });
    EXPECT_EQ(toolkit.beeps, 0);
    EXPECT_EQ(form.listWindow(), nullptr);
    // Looks for children as well, so a window that was built but not reported by listWindow()
    // would also fail the test.
    EXPECT_TRUE(form.findChildren<Form2*>().isEmpty());
}

TEST_F(ListWindowTest, ListShowsFrameOneAndItsArrowMovesBothWindows)
{
    paste(GoodLines(4));
    Form2* list = openList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->frameNumber->text(), "1");
    EXPECT_EQ(list->frameTotal->text(), "4");
    // The bar counts from 0 and the frame number from 1, so four frames give the positions 0 to 3.
    EXPECT_EQ(list->frameScroll->max(), 3);
    expectListing(list, "1/4", ChannelLines(Frame1Readings));

    ClickArrow(list->frameScroll);
    EXPECT_EQ(list->frameScroll->value(), 1);
    EXPECT_EQ(list->frameNumber->text(), "2");
    EXPECT_EQ(list->frameTotal->text(), "4");
    expectListing(list, "2/4", ChannelLines(Frame2Readings));
    EXPECT_EQ(form.frameNumber->text(), "2");
    EXPECT_EQ(form.frameTotal->text(), "4");
    EXPECT_EQ(form.frameScroll->value(), 1);
    EXPECT_EQ(readings(), Frame2Readings);
    EXPECT_TRUE(toolkit.messages.isEmpty());
}

TEST_F(ListWindowTest, ListArrowShowsTheFrameItNamesAfterAShorterPaste)
{
    paste(GoodLines(1));
    ClickArrow(form.frameScroll); // the main bar's range shrinks to the one frame
    paste(GoodLines(4));
    Form2* list = openList();
    ASSERT_NE(list, nullptr);
    ClickArrow(list->frameScroll);
    // A bar still limited to the single frame of the first paste would be held at 0, and the main
    // window would show frame 1 while the list names frame 2.
    EXPECT_EQ(form.frameScroll->value(), 1);
    EXPECT_EQ(form.frameNumber->text(), "2");
    EXPECT_EQ(readings(), Frame2Readings);
    expectListing(list, "2/4", ChannelLines(Frame2Readings));
}

TEST_F(ListWindowTest, ListFollowsTheMainWindowOnlyWhenActivated)
{
    paste(GoodLines(4));
    Form2* list = openList();
    ASSERT_NE(list, nullptr);

    activate(&form);
    ClickArrow(form.frameScroll);
    ASSERT_EQ(form.frameNumber->text(), "2");
    EXPECT_EQ(list->frameNumber->text(), "1") << "stepping the main window leaves the list alone";
    expectListing(list, "1/4", ChannelLines(Frame1Readings));

    // List again brings the same window to the front, which rebuilds it.
    form.listButton->click();
    ASSERT_TRUE(WaitUntilActive(list));
    EXPECT_EQ(form.listWindow(), list);
    // The second click must reuse the window rather than put another one beside it.
    EXPECT_EQ(form.findChildren<Form2*>().size(), 1);
    EXPECT_EQ(list->frameScroll->value(), 1);
    expectListing(list, "2/4", ChannelLines(Frame2Readings));
}

TEST_F(ListWindowTest, ComingBackFromAnotherApplicationLeavesTheListingAlone)
{
    paste(GoodLines(4));
    Form2* list = openList();
    ASSERT_NE(list, nullptr);
    ClickArrow(form.frameScroll); // the main window moves on while the list stays active
    ASSERT_EQ(form.frameNumber->text(), "2");

    // The user switches to another program and back to the list: the
    // window system takes the focus from the program, then gives the list
    // its activation again.
    emit qGuiApp->focusWindowChanged(nullptr);
    QEvent activation(QEvent::WindowActivate);
    // sendEvent delivers the event before it returns, so the listing can be checked without
    // waiting. It must still show frame 1 although the main window is on frame 2.
    QCoreApplication::sendEvent(list, &activation);
    expectListing(list, "1/4", ChannelLines(Frame1Readings));

    // From the main window, it is an activation within the program.
    activate(&form);
    activate(list);
    expectListing(list, "2/4", ChannelLines(Frame2Readings));
}

TEST_F(ListWindowTest, ResetMovesTheListBackToAnEmptyFrameOne)
{
    struct Case {
        const char* name;
        bool badValue; // else Clear
    };
    for (const Case& c : { Case { "Clear", false }, Case { "bad value", true } }) {
        SCOPED_TRACE(c.name);
        // Both cases run on the same form and toolkit, so the count has to start again.
        toolkit.beeps = 0;
        paste(GoodLines(4));
        // In the second case the window of the first is still open; openList raises it, and the
        // activation fills it with the new paste.
        Form2* list = openList();
        ASSERT_NE(list, nullptr);
        // Moves the bar off 0 so that the reset changes its position, which makes the list show an
        // empty frame 1. With the bar already at 0 the listing is merely emptied, as the test of
        // saving an empty listing relies on.
        ClickArrow(list->frameScroll);
        ASSERT_EQ(list->frameScroll->value(), 1);

        if (c.badValue) {
            FieldTexts bad = FrameFields(1);
            bad[3] = "ZZ";
            // The first line is good and the fault is in the second, yet the whole paste is reset.
            paste({ CwLine(FrameFields(0)), CwLine(bad) });
        } else {
            form.clearButton->click();
        }

        EXPECT_EQ(toolkit.beeps, c.badValue ? 1 : 0);
        EXPECT_EQ(list->frameScroll->value(), 0);
        // The last position is the frame count less one, so no frames give -1.
        EXPECT_EQ(list->frameScroll->max(), -1);
        EXPECT_EQ(form.frameNumber->text(), "1");
        EXPECT_EQ(form.frameScroll->value(), 0);
        EXPECT_EQ(list->frameNumber->text(), "1");
        EXPECT_EQ(list->frameTotal->text(), "");
        // With no total the heading ends in "[#1/]", and the channel lines stay in place with
        // empty readings.
        expectListing(list, "1/", ChannelLines(QStringList(FrameTable::ChannelCount, QString())));

        ClickArrow(list->frameScroll);
        EXPECT_EQ(list->frameScroll->value(), 0) << "a range ending at -1 keeps the position at 0";
    }
}

TEST_F(ListWindowTest, SaveOfAnEmptyListingWritesOneLineBreak)
{
    paste(GoodLines(3));
    Form2* list = openList();
    ASSERT_NE(list, nullptr);
    form.clearButton->click(); // the list's bar is at 0 already, so only the listing is emptied
    ASSERT_TRUE(list->listingText->toPlainText().isEmpty());
    // Takes the files written so far, such as the paste's log, out of the count, so that the next
    // call returns just the saved listing.
    folder.added();

    list->saveButton->click();
    const QStringList saved = folder.added();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved[0].endsWith("_lst.txt")) << saved[0].toStdString();
    // Empty text still counts as one line, and each line is written with its line break.
    EXPECT_EQ(folder.bytes(saved[0]), "\r\n");
    EXPECT_EQ(form.statusField->text(), "Saved as  " + saved[0]);
}

TEST_F(ListWindowTest, SaveWritesTheTwelveListingLines)
{
    paste(GoodLines(4));
    Form2* list = openList();
    ASSERT_NE(list, nullptr);
    ClickArrow(list->frameScroll);
    folder.added();

    list->saveButton->click();
    const QStringList saved = folder.added();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved[0].endsWith("_lst.txt")) << saved[0].toStdString();
    EXPECT_EQ(form.statusField->text(), "Saved as  " + saved[0]);

    const QByteArray bytes = folder.bytes(saved[0]);
    // The last line gets a line break too, not just the gaps between lines.
    const QString want = listing(list).join("\r\n") + "\r\n";
    EXPECT_EQ(bytes, want.toLatin1());
    const QStringList lines = QString::fromLatin1(bytes).split("\r\n");
    // Twelve lines that each end in a break split into thirteen parts, the last one empty.
    ASSERT_EQ(lines.size(), 13);
    EXPECT_TRUE(lines[0].endsWith("[#2/4]"));
    EXPECT_EQ(lines.mid(1, 11), ChannelLines(Frame2Readings));
    EXPECT_EQ(lines[12], "");
}

TEST(ListWindowFiles, SaveThatCannotWriteSaysWhichFile)
{
    for (const FolderBreak& broken : FolderBreaks) {
        SCOPED_TRACE(broken.name);
        QTemporaryDir base;
        FakeToolkit toolkit;
        Form1 form(OutputFolder(base), toolkit);
        form.cwText->setPlainText(JoinLines(GoodLines(2)));
        form.listButton->click();
        Form2* list = form.listWindow();
        ASSERT_NE(list, nullptr);
        list->saveButton->click();
        // The first save has to succeed, so that there is an old message for the failing save to
        // remove.
        ASSERT_TRUE(form.statusField->text().startsWith("Saved as  "));

        broken.apply(base);
        list->saveButton->click();
        ASSERT_EQ(toolkit.messages.size(), 1);
        EXPECT_TRUE(QRegularExpression(R"(orvanecw\d+_\d+_lst\.txt)").match(toolkit.messages[0]).hasMatch())
            << toolkit.messages[0].toStdString();
        EXPECT_FALSE(form.statusField->text().contains("Saved as")) << "the earlier save's message is gone";
    }
}

TEST_F(ListWindowTest, CloseDestroysTheWindowAndListMakesANewOne)
{
    paste(GoodLines(4));
    // QPointer turns null when the window is deleted, which lets the test tell hidden from
    // destroyed.
    QPointer<Form2> old = openList();
    ASSERT_FALSE(old.isNull());
    ClickArrow(old->frameScroll);

    old->closeButton->click();
    ASSERT_FALSE(old.isNull()) << "destroyed only once the handler is over";
    EXPECT_TRUE(old->listingText->toPlainText().isEmpty());
    EXPECT_FALSE(old->isVisible());
    // Deferred deletions are left for the event loop unless their event type is asked for by name,
    // as here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(form.listWindow(), nullptr);

    Form2* fresh = openList();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->isVisible());
    EXPECT_EQ(fresh->frameScroll->value(), 1) << "Activate takes the main window's position";
    EXPECT_EQ(fresh->frameNumber->text(), "2");
    expectListing(fresh, "2/4", ChannelLines(Frame2Readings));
}

TEST_F(ListWindowTest, ExitAndClosingTheMainWindowEndTheProgramWithTheListOpen)
{
    paste(GoodLines(2));
    ASSERT_NE(openList(), nullptr);
    form.exitButton->click();
    EXPECT_EQ(toolkit.ends, 1);
    form.close();
    // The toolkit merely counts the request to end, so the test runs on after Exit and closing the
    // window counts a second time.
    EXPECT_EQ(toolkit.ends, 2);
}

TEST_F(ListWindowTest, LayoutAndFocus)
{
    paste(GoodLines(2));
    Form2* list = openList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->windowTitle(), "Orvane CW telemetry decoded list");
    // There are 15 twips to a pixel: 5430 / 15 = 362 and 4005 / 15 = 267.
    EXPECT_EQ(list->size(), QSize(362, 267)); // 5430 x 4005 twips
    EXPECT_EQ(QApplication::focusWidget(), list->listingText);
    EXPECT_TRUE(list->listingText->isReadOnly());
    EXPECT_TRUE(HasFixedPitchAscii(list->listingText->font()));
    EXPECT_FALSE(list->windowFlags() & Qt::WindowMaximizeButtonHint);

    // Positions and sizes are twips divided by 15 and rounded to the nearest pixel: the top of
    // Text4 is 3520 / 15 = 234.67, so 235, and the width of Command2 is 950 / 15 = 63.33, so 63.
    const std::vector<std::tuple<const char*, QWidget*, QRect>> controls = {
        { "Text1", list->listingText, { 24, 16, 313, 201 } }, // 360, 240, 4695 x 3015
        { "Command2", list->saveButton, { 118, 232, 63, 25 } }, // 1770, 3480, 950 x 375
        { "Command1", list->closeButton, { 182, 232, 63, 25 } }, // 2730, 3480
        { "HScroll1", list->frameScroll, { 264, 232, 40, 25 } }, // 3960, 3480, 600 x 375
        { "Text2", list->frameNumber, { 308, 238, 17, 25 } }, // 4620, 3570, 255 x 375
        { "Text4", list->frameSlash, { 328, 235, 7, 33 } }, // 4920, 3520, 100 x 495
        { "Text3", list->frameTotal, { 334, 238, 17, 25 } }, // 5010, 3570, 255 x 375
    };
    for (const auto& [name, widget, rect] : controls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(list->findChild<QWidget*>(QString::fromLatin1(name)), widget);
        EXPECT_EQ(widget->geometry(), rect);
    }
    EXPECT_EQ(list->saveButton->text(), "Save");
    EXPECT_EQ(list->closeButton->text(), "Close");
    EXPECT_EQ(list->frameSlash->text(), "/");
}

} // namespace
} // namespace orvanedec::test

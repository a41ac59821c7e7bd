/*
 * Drives the list window together with the main window that owns it, using real widgets, and
 * checks texts, bar positions, saved files and lifetime. Data enters through the main window's
 * text box, becomes a listing when the list window is activated, and leaves through the list's
 * Save button as a file. The windows share a frame position unevenly: the list's bar moves the
 * main window at once, while a step in the main window reaches the list at its next activation.
 * Tests that read a built listing therefore wait for activation first.
 */
#include "ui/Form2.h"
#include "WindowTestSupport.h"

#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>

namespace orvanedec::test {
namespace {

class ListWindowTest : public MainWindowTest {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a main
    // window that never became active.
    void SetUp() override
    {
        form.show();
        ASSERT_TRUE(WaitUntilActive(&form));
    }

    // As a user does it: the main window is active when its List button is
    // clicked, then the list window becomes active and its Activate builds the listing.
    Form2* openList()
    {
        // On a repeated call the list may still be the active window, as in the second pass of the
        // reset test. Leaving it first makes its activation a new event, which is what rebuilds
        // the listing.
        activate(&form);
        form.Command3->click();
        Form2* list = form.listWindow();
        // With an empty data box no window is made and null is returned, so callers check the
        // result before using it.
        if (list) {
            EXPECT_TRUE(WaitUntilActive(list));
        }
        return list;
    }

    void activate(QWidget* window)
    {
        window->activateWindow();
        EXPECT_TRUE(WaitUntilActive(window));
    }

    // An empty box gives a list holding one empty string, not an empty list.
    static QStringList listing(const Form2* list) { return list->Text1->toPlainText().split(u'\n'); }

    static void expectListing(const Form2* list, const QString& frameAndCount, const QStringList& channelLines)
    {
        const QStringList lines = listing(list);
        // One heading plus eleven channel lines. The fatal assertion leaves only this helper, so
        // the calling test carries on after it.
        ASSERT_EQ(lines.size(), 12);
        EXPECT_TRUE(QRegularExpression(R"(^YMD \d{4}\.\d{1,2}\.\d{1,2} \[#)").match(lines[0]).hasMatch())
            << lines[0].toStdString();
        // With no frames the count is blank: passing "1/" expects the heading to end in [#1/].
        EXPECT_TRUE(lines[0].endsWith("[#" + frameAndCount + "]")) << lines[0].toStdString();
        EXPECT_EQ(lines.mid(1), channelLines);
    }
};

TEST_F(ListWindowTest, ListWithAnEmptyBoxAsksForInput)
{
    form.Command3->click();
    EXPECT_EQ(toolkit.messages, QStringList { "Input CW in data box" });
    EXPECT_EQ(toolkit.beeps, 0);
    EXPECT_EQ(form.listWindow(), nullptr);
    // A window could hang below the form without listWindow() reporting it, so the children are
    // searched too.
    EXPECT_TRUE(form.findChildren<Form2*>().isEmpty());
}

TEST_F(ListWindowTest, ListShowsFrameOneAndItsArrowMovesBothWindows)
{
    paste(GoodLines(4));
    Form2* list = openList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->Text2->text(), "1");
    EXPECT_EQ(list->Text3->text(), "4");
    // Positions count from 0 and frame numbers from 1: four frames give positions 0 to 3, and
    // position 1 is frame 2.
    EXPECT_EQ(list->HScroll1->max(), 3);
    expectListing(list, "1/4", ChannelLines(Frame1Readings));

    ClickArrow(list->HScroll1);
    EXPECT_EQ(list->HScroll1->value(), 1);
    EXPECT_EQ(list->Text2->text(), "2");
    EXPECT_EQ(list->Text3->text(), "4");
    expectListing(list, "2/4", ChannelLines(Frame2Readings));
    // The main window has followed without being activated itself.
    EXPECT_EQ(form.Text21->text(), "2");
    EXPECT_EQ(form.Text22->text(), "4");
    EXPECT_EQ(form.VScroll1->value(), 1);
    EXPECT_EQ(readings(), Frame2Readings);
    EXPECT_TRUE(toolkit.messages.isEmpty());
}

TEST_F(ListWindowTest, ListArrowShowsTheFrameItNamesAfterAShorterPaste)
{
    paste(GoodLines(1));
    ClickArrow(form.VScroll1); // the main bar's range shrinks to the one frame
    // Four frames again, so position 1 is valid. If the main bar still ended at position 0, it
    // would clamp the list's step and show frame 1 beside a list showing frame 2.
    paste(GoodLines(4));
    Form2* list = openList();
    ASSERT_NE(list, nullptr);
    ClickArrow(list->HScroll1);
    EXPECT_EQ(form.VScroll1->value(), 1);
    EXPECT_EQ(form.Text21->text(), "2");
    EXPECT_EQ(readings(), Frame2Readings);
    expectListing(list, "2/4", ChannelLines(Frame2Readings));
}

TEST_F(ListWindowTest, ListFollowsTheMainWindowOnlyWhenActivated)
{
    paste(GoodLines(4));
    Form2* list = openList();
    ASSERT_NE(list, nullptr);

    activate(&form);
    ClickArrow(form.VScroll1);
    ASSERT_EQ(form.Text21->text(), "2");
    EXPECT_EQ(list->Text2->text(), "1") << "stepping the main window leaves the list alone";
    expectListing(list, "1/4", ChannelLines(Frame1Readings));

    // List again brings the same window to the front, which rebuilds it.
    form.Command3->click();
    // The listing is rebuilt when the activation arrives, not by the click itself, so reading it
    // earlier could still find frame 1.
    ASSERT_TRUE(WaitUntilActive(list));
    EXPECT_EQ(form.listWindow(), list);
    EXPECT_EQ(form.findChildren<Form2*>().size(), 1);
    EXPECT_EQ(list->HScroll1->value(), 1);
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
        // The toolkit lives through both passes, so its count starts over for each case.
        toolkit.beeps = 0;
        paste(GoodLines(4));
        Form2* list = openList();
        ASSERT_NE(list, nullptr);
        // Leaves position 0 so that the reset really moves the bar back. A reset with the bar
        // already at 0 empties the listing instead, as the empty save test relies on.
        ClickArrow(list->HScroll1);
        ASSERT_EQ(list->HScroll1->value(), 1);

        if (c.badValue) {
            FieldTexts bad = FrameFields(1);
            // Not a hexadecimal value. The first line stays good, which shows that one bad field
            // in a later line leaves no frames at all.
            bad[3] = "ZZ";
            paste({ CwLine(FrameFields(0)), CwLine(bad) });
        } else {
            form.Command1->click();
        }

        EXPECT_EQ(toolkit.beeps, c.badValue ? 1 : 0);
        EXPECT_EQ(list->HScroll1->value(), 0);
        // The last position is the frame count less one, so no frames gives 0 - 1 = -1.
        EXPECT_EQ(list->HScroll1->max(), -1);
        EXPECT_EQ(form.Text21->text(), "1");
        EXPECT_EQ(form.VScroll1->value(), 0);
        EXPECT_EQ(list->Text2->text(), "1");
        EXPECT_EQ(list->Text3->text(), "");
        // Names and units stay in place; each reading becomes six blanks.
        expectListing(list, "1/", ChannelLines(QStringList(FrameTable::ChannelCount, QString())));

        ClickArrow(list->HScroll1);
        EXPECT_EQ(list->HScroll1->value(), 0) << "a range ending at -1 keeps the position at 0";
    }
}

TEST_F(ListWindowTest, SaveOfAnEmptyListingWritesOneLineBreak)
{
    paste(GoodLines(3));
    Form2* list = openList();
    ASSERT_NE(list, nullptr);
    form.Command1->click(); // the list's bar is at 0 already, so only the listing is emptied
    ASSERT_TRUE(list->Text1->toPlainText().isEmpty());
    // Marks the files present so far as seen, so the next call returns just what Save wrote.
    folder.added();

    list->Command2->click();
    const QStringList saved = folder.added();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved[0].endsWith("_lst.txt")) << saved[0].toStdString();
    EXPECT_EQ(folder.bytes(saved[0]), "\r\n");
    EXPECT_EQ(form.Text13->text(), "Saved as  " + saved[0]);
}

TEST_F(ListWindowTest, SaveWritesTheTwelveListingLines)
{
    paste(GoodLines(4));
    Form2* list = openList();
    ASSERT_NE(list, nullptr);
    ClickArrow(list->HScroll1);
    folder.added();

    list->Command2->click();
    const QStringList saved = folder.added();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved[0].endsWith("_lst.txt")) << saved[0].toStdString();
    EXPECT_EQ(form.Text13->text(), "Saved as  " + saved[0]);

    const QByteArray bytes = folder.bytes(saved[0]);
    const QString want = listing(list).join("\r\n") + "\r\n";
    EXPECT_EQ(bytes, want.toLatin1());
    const QStringList lines = QString::fromLatin1(bytes).split("\r\n");
    // Twelve lines, each ended by CR LF, split into thirteen pieces, the last one empty.
    ASSERT_EQ(lines.size(), 13);
    EXPECT_TRUE(lines[0].endsWith("[#2/4]"));
    EXPECT_EQ(lines.mid(1, 11), ChannelLines(Frame2Readings));
    EXPECT_EQ(lines[12], "");
}

// Stands outside the fixture because each way of breaking the folder needs its own folder, toolkit
// and form. The form is declared last and so destroyed first, while the other two still exist.
TEST(ListWindowFiles, SaveThatCannotWriteSaysWhichFile)
{
    for (const FolderBreak& broken : FolderBreaks) {
        SCOPED_TRACE(broken.name);
        QTemporaryDir base;
        FakeToolkit toolkit;
        Form1 form(OutputFolder(base), toolkit);
        form.Text1->setPlainText(JoinLines(GoodLines(2)));
        form.Command3->click();
        Form2* list = form.listWindow();
        ASSERT_NE(list, nullptr);
        list->Command2->click();
        // Proves the folder was writable before the break, and leaves a message whose removal can
        // be checked afterwards.
        ASSERT_TRUE(form.Text13->text().startsWith("Saved as  "));

        broken.apply(base);
        list->Command2->click();
        ASSERT_EQ(toolkit.messages.size(), 1);
        EXPECT_TRUE(QRegularExpression(R"(orvanecw\d+_\d+_lst\.txt)").match(toolkit.messages[0]).hasMatch())
            << toolkit.messages[0].toStdString();
        EXPECT_FALSE(form.Text13->text().contains("Saved as")) << "the earlier save's message is gone";
    }
}

TEST_F(ListWindowTest, CloseDestroysTheWindowAndListMakesANewOne)
{
    paste(GoodLines(4));
    // A QPointer turns null when its object is destroyed, so the test can ask about the old window
    // without a dangling pointer.
    QPointer<Form2> old = openList();
    ASSERT_FALSE(old.isNull());
    // Frame 2 makes the later check meaningful: a new window that ignored the main window's
    // position would show frame 1.
    ClickArrow(old->HScroll1);

    old->Command1->click();
    ASSERT_FALSE(old.isNull()) << "destroyed only once the handler is over";
    EXPECT_TRUE(old->Text1->toPlainText().isEmpty());
    EXPECT_FALSE(old->isVisible());
    // The deletion is a posted event that waits for control to return to an event loop, so the
    // test delivers it by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(form.listWindow(), nullptr);

    Form2* fresh = openList();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->isVisible());
    EXPECT_EQ(fresh->HScroll1->value(), 1) << "Activate takes the main window's position";
    EXPECT_EQ(fresh->Text2->text(), "2");
    expectListing(fresh, "2/4", ChannelLines(Frame2Readings));
}

TEST_F(ListWindowTest, ExitAndClosingTheMainWindowEndTheProgramWithTheListOpen)
{
    paste(GoodLines(2));
    ASSERT_NE(openList(), nullptr);
    form.Command2->click();
    EXPECT_EQ(toolkit.ends, 1);
    // The toolkit just counts requests to end, so the same window can try the second way out after
    // the first.
    form.close();
    EXPECT_EQ(toolkit.ends, 2);
}

TEST_F(ListWindowTest, LayoutAndFocus)
{
    paste(GoodLines(2));
    Form2* list = openList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->windowTitle(), "Orvane CW telemetry decoded list");
    EXPECT_EQ(list->size(), QSize(362, 267)); // 5430 x 4005 twips
    // Holds only while the list is the active window, which openList() has waited for.
    EXPECT_EQ(QApplication::focusWidget(), list->Text1);
    EXPECT_TRUE(list->Text1->isReadOnly());
    EXPECT_TRUE(HasFixedPitchAscii(list->Text1->font()));
    EXPECT_FALSE(list->windowFlags() & Qt::WindowMaximizeButtonHint);

    // Pixels are twips divided by 15, rounded to nearest: 3520 / 15 = 234.67 gives 235, and 950 /
    // 15 = 63.33 gives 63. Text4 covers columns 328 to 334 and so shares one with Text3.
    const std::vector<std::tuple<const char*, QWidget*, QRect>> controls = {
        { "Text1", list->Text1, { 24, 16, 313, 201 } }, // 360, 240, 4695 x 3015
        { "Command2", list->Command2, { 118, 232, 63, 25 } }, // 1770, 3480, 950 x 375
        { "Command1", list->Command1, { 182, 232, 63, 25 } }, // 2730, 3480
        { "HScroll1", list->HScroll1, { 264, 232, 40, 25 } }, // 3960, 3480, 600 x 375
        { "Text2", list->Text2, { 308, 238, 17, 25 } }, // 4620, 3570, 255 x 375
        { "Text4", list->Text4, { 328, 235, 7, 33 } }, // 4920, 3520, 100 x 495
        { "Text3", list->Text3, { 334, 238, 17, 25 } }, // 5010, 3570, 255 x 375
    };
    for (const auto& [name, widget, rect] : controls) {
        SCOPED_TRACE(name);
        // Ties each object name to its member, so a lookup by name finds the same widget.
        EXPECT_EQ(list->findChild<QWidget*>(QString::fromLatin1(name)), widget);
        EXPECT_EQ(widget->geometry(), rect);
    }
    EXPECT_EQ(list->Command2->text(), "Save");
    EXPECT_EQ(list->Command1->text(), "Close");
    EXPECT_EQ(list->Text4->text(), "/");
}

} // namespace
} // namespace orvanedec::test

// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menu bar and what it offers the features built on it:
// menu entries, pasteText, showStatus and framesAccepted.
#include "WindowTestSupport.h"
#include "ui/main/Form2.h"
#include "ui/main/Form3.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimeZone>

namespace orvanedec::test {
namespace {

// Checks the main window from outside: its menus, the status field and its tooltip, the output
// directory and the framesAccepted signal. The tests share the fixture's form, the toolkit that
// records messages and program ends, and the folder watch on the output directory. entryTexts
// turns a menu into a list of strings with "-" for a separator, so that order and content are
// compared at once, and lastFrames unpacks the newest signal caught by a spy.
QStringList entryTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// The spy must have caught at least one signal, as constLast needs a non-empty list.
AcceptedFrames lastFrames(const QSignalSpy& spy)
{
    return spy.constLast().at(0).value<AcceptedFrames>();
}

// A menu without entries still exists and sits in the menu bar, but its action is hidden; here
// that is the Settings menu.
TEST_F(MainWindowTest, MenusHoldTheirEntriesAndHideWhileEmpty)
{
    struct Case {
        Form1::Menu menu;
        const char* title;
        QStringList entries;
        bool visible;
    };
    const Case cases[] = {
        { Form1::Menu::File, "&File", { "-", "E&xit" }, true },
        { Form1::Menu::View, "&View", { "&List" }, true },
        { Form1::Menu::Settings, "&Settings", {}, false },
        { Form1::Menu::Help, "&Help", { "&About orvanedec" }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QMenu* menu = form.menu(c.menu);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->title(), c.title);
        EXPECT_EQ(entryTexts(menu), c.entries);
        EXPECT_EQ(menu->menuAction()->isVisible(), c.visible);
        EXPECT_TRUE(form.menuBar()->actions().contains(menu->menuAction()));
    }
    // The closing entry must stay last in the File menu. Its shortcut is the platform's own key
    // for quitting, so it is compared with the standard key and not with fixed letters.
    EXPECT_EQ(form.menu(Form1::Menu::File)->actions().constLast()->shortcut(), QKeySequence(QKeySequence::Quit));
}

// In File, new entries go in front of the separator and in Help in front of the About entry, while
// in View they follow the List entry. Among themselves they keep the order in which they were
// added.
TEST_F(MainWindowTest, NewEntriesGoAboveTheClosingEntry)
{
    struct Case {
        Form1::Menu menu;
        QStringList entries;
    };
    const Case cases[] = {
        { Form1::Menu::File, { "Open…", "Import…", "-", "E&xit" } },
        { Form1::Menu::View, { "&List", "Open…", "Import…" } },
        { Form1::Menu::Settings, { "Open…", "Import…" } },
        { Form1::Menu::Help, { "Open…", "Import…", "&About orvanedec" } },
    };
    for (const Case& c : cases) {
        QAction* first = form.addMenuEntry(c.menu, QStringLiteral("Open…"));
        form.addMenuEntry(c.menu, QStringLiteral("Import…"));
        EXPECT_EQ(entryTexts(form.menu(c.menu)), c.entries);
        // This matters for Settings, which is hidden until its first entry is added.
        EXPECT_TRUE(form.menu(c.menu)->menuAction()->isVisible());
        int triggered = 0;
        QObject::connect(first, &QAction::triggered, [&] { ++triggered; });
        first->trigger();
        EXPECT_EQ(triggered, 1);
    }
}

TEST_F(MainWindowTest, MenuEntriesDoWhatTheButtonsAndTheCreditDo)
{
    // Looks an entry up by its full text, the & of the mnemonic included.
    const auto entry = [this](Form1::Menu menu, const char* text) {
        for (QAction* action : form.menu(menu)->actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no entry " << text;
        // ADD_FAILURE does not end the test and the callers use the result at once, so a missing
        // entry yields an empty action, owned by the form, in place of a null pointer.
        return new QAction(&form);
    };
    entry(Form1::Menu::View, "&List")->trigger();
    EXPECT_EQ(toolkit.messages, QStringList { "Input CW in data box" }) << "as the List button with an empty box";
    // The refused request must not have created the window; listWindow() stays null until the List
    // entry succeeds below.
    EXPECT_EQ(form.listWindow(), nullptr);

    paste(GoodLines(3));
    entry(Form1::Menu::View, "&List")->trigger();
    ASSERT_NE(form.listWindow(), nullptr);
    EXPECT_TRUE(form.listWindow()->isVisible());

    entry(Form1::Menu::Help, "&About orvanedec")->trigger();
    ASSERT_NE(form.aboutWindow(), nullptr);
    EXPECT_TRUE(form.aboutWindow()->isVisible());

    entry(Form1::Menu::File, "E&xit")->trigger();
    // The toolkit only counts the request to end, so the test goes on running.
    EXPECT_EQ(toolkit.ends, 1);
}

TEST_F(MainWindowTest, AltMnemonicOpensTheFileMenu)
{
    form.show();
    // Mnemonics work through Qt's shortcut handling, which needs an active window, so the key must
    // wait for it.
    ASSERT_TRUE(WaitUntilActive(&form));
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
    // This asks the menu itself and is true only while it is popped up; the other tests ask its
    // action, which tells whether the title shows in the bar.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.menu(Form1::Menu::File)->isVisible(); }));
    EXPECT_EQ(form.menuBar()->activeAction(), form.menu(Form1::Menu::File)->menuAction());
    // Closes the popup, so that it is not left open when the test ends.
    QTest::keyClick(form.menu(Form1::Menu::File), Qt::Key_Escape);
}

// The tooltip must follow the text whether it is set by showStatus, by saving or by Clear, or it
// would go on showing an older message.
TEST_F(MainWindowTest, StatusTextIsAlsoTheFieldsTooltip)
{
    const QString longText
        = QStringLiteral("Paste log orvanecw2026122_81530_log.txt not saved: No space left on device");
    form.showStatus(longText);
    EXPECT_EQ(form.statusField->text(), longText);
    EXPECT_EQ(form.statusField->toolTip(), longText);

    paste(GoodLines(2));
    form.saveAllButton->click();
    EXPECT_TRUE(form.statusField->toolTip().startsWith("Saved as  orvanecw"))
        << form.statusField->toolTip().toStdString();
    form.clearButton->click();
    EXPECT_TRUE(form.statusField->toolTip().isEmpty());
}

TEST_F(MainWindowTest, OutputDirectoryCanBeMoved)
{
    EXPECT_EQ(form.outputDirectory(), dir.path());
    QTemporaryDir other;
    // Set before the paste, as the log goes to the directory in force when the text arrives.
    form.setOutputDirectory(other.path());
    EXPECT_EQ(form.outputDirectory(), other.path());
    paste(GoodLines(2));
    // The fixture's folder still watches the first directory, where nothing may appear any more.
    EXPECT_TRUE(folder.added().isEmpty());
    EXPECT_EQ(FolderWatch(other.path()).all().filter("_log.txt").size(), 1);
}

// A pass covers one pasted text and the edits made to it. Replacing the whole text starts the next
// pass, even if the new text is the same, and an edit keeps both number and origin.
TEST_F(MainWindowTest, FramesAcceptedNumbersPassesAcrossPastesEditsAndClear)
{
    // The type must be known to the meta-object system for the spy to store the signal's argument.
    qRegisterMetaType<AcceptedFrames>();
    QSignalSpy spy(&form, &Form1::framesAccepted);
    const QString three = JoinLines(GoodLines(3));
    QStringList threeLines;
    for (const std::string& line : GoodLines(3))
        threeLines << QString::fromStdString(line).remove(u' ');

    struct Step {
        const char* name;
        std::function<void()> act;
        quint64 pass;
        bool newPass;
        QString source;
        qsizetype lines;
    };
    PasteOrigin recording;
    recording.source = QStringLiteral("orvanecw2026122_81530.wav");
    recording.startUtc = QDateTime(QDate(2026, 12, 22), QTime(8, 15, 30), Qt::UTC);
    // Takes the last character of the last line; the steps that use it still expect 3 lines, so
    // the shortened line goes on counting as a frame.
    const auto backspaceAtEnd = [this] {
        form.cwText->moveCursor(QTextCursor::End);
        QTest::keyClick(form.cwText, Qt::Key_Backspace);
    };
    const auto userPaste = [this](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        // Selecting everything makes the paste replace the whole text, which is what starts a new
        // pass.
        form.cwText->selectAll();
        QTest::keyClick(form.cwText, Qt::Key_V, Qt::ControlModifier);
    };
    // The pass numbers run 1, 1, 2, 2, 3, 4, 5, 6, 7 over the steps, so each expected number
    // depends on all steps before it. The paste with the rejected mark uses up number 6 although
    // it gives no lines.
    const std::vector<Step> steps = {
        { "first paste into the empty box", [&] { userPaste(three); }, 1, true, "paste", 3 },
        { "an edit keeps the pass", backspaceAtEnd, 1, false, "paste", 3 },
        { "pasteText replaces the text", [&] { form.pasteText(three, recording); }, 2, true, recording.source, 3 },
        { "edit after pasteText keeps its origin", backspaceAtEnd, 2, false, recording.source, 3 },
        { "the same text pasted again", [&] { form.pasteText(three, recording); }, 3, true, recording.source, 3 },
        { "user paste over the whole text", [&] { userPaste(JoinLines(GoodLines(2))); }, 4, true, "paste", 2 },
        { "paste after Clear",
            [&] {
                // Only one signal is expected for the whole step, so Clear and the new text may
                // not each send one. The new text has the origin "paste", not that of the earlier
                // recording.
                form.clearButton->click();
                form.cwText->setPlainText(three);
            },
            5, true, "paste", 3 },
        { "rejected start mark: no frame", [&] { userPaste(QStringLiteral("Hi Hi 00")); }, 6, true, "paste", 0 },
        { "first decode after the emptied box", [&] { userPaste(three); }, 7, true, "paste", 3 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Emptied before each step, so the count below covers this step alone.
        spy.clear();
        step.act();
        // Ends the test when no signal came, since lastFrames would read from an empty list.
        ASSERT_EQ(spy.size(), 1);
        const AcceptedFrames frames = lastFrames(spy);
        EXPECT_EQ(frames.pass, step.pass);
        EXPECT_EQ(frames.newPass, step.newPass);
        EXPECT_EQ(frames.origin.source, step.source);
        EXPECT_EQ(frames.lines.size(), step.lines);
        EXPECT_TRUE(frames.decodedUtc.isValid());
    }
    form.pasteText(three, recording);
    EXPECT_EQ(lastFrames(spy).lines, threeLines) << "the accepted lines without spaces";
    EXPECT_EQ(lastFrames(spy).origin.startUtc, recording.startUtc);
}

} // namespace
} // namespace orvanedec::test

// SPDX-License-Identifier: GPL-3.0-or-later
// The CW box keeps a copy of its text change by change, bounds what huge
// pastes keep for undo and refuses pastes over its limit.
#include "ui/CwTextBox.h"

#include "support/QtPrinters.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <functional>

namespace orvanedec::test {
namespace {

// Drives real CwTextBox widgets with key clicks, cursor edits, pastes and undo, then compares what
// the box reports with its QTextDocument. Two tests run a list of steps on one box, so each step
// starts from the text the step before left, and moving or dropping one changes what the later
// ones do. The undo test makes a new box for each case, because a leftover undo step would spoil
// its result.
TEST(CwTextBox, ItsCopyOfTheTextFollowsEveryKindOfChange)
{
    CwTextBox box;
    const auto key
        = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&box, k, modifiers); };
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<Step> steps = {
        { "typing", [&] { QTest::keyClicks(&box, "HI HI 0A"); } },
        { "Enter and more lines",
            [&] {
                key(Qt::Key_Return);
                QTest::keyClicks(&box, "second");
                key(Qt::Key_Return);
                QTest::keyClicks(&box, "third");
            } },
        { "backspace over a line break",
            [&] {
                box.moveCursor(QTextCursor::StartOfBlock);
                key(Qt::Key_Backspace);
            } },
        { "a selection across lines deleted",
            [&] {
                QTextCursor cursor(box.document());
                // The text is now "HI HI 0A", a break, then "secondthird". Positions 3 to 12 cover
                // "HI 0A", the break and "sec", leaving "HI ondthird", so the removal joins two
                // blocks.
                cursor.setPosition(3);
                cursor.setPosition(12, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            } },
        { "line separator inserted", [&] { box.insertPlainText(QString(QChar::LineSeparator) + "x"); } },
        { "paste into the middle",
            [&] {
                box.moveCursor(QTextCursor::Start);
                box.insertPaste(QStringLiteral("pasted\nlines\n"));
            } },
        { "undo", [&] { box.undo(); } },
        { "redo", [&] { box.redo(); } },
        { "whole text replaced", [&] { box.insertPaste(QStringLiteral("new\ntext"), true); } },
        { "setPlainText", [&] { box.setPlainText(QStringLiteral("one\ntwo\nthree")); } },
        { "select all and delete",
            [&] {
                box.selectAll();
                key(Qt::Key_Delete);
            } },
        { "typed into the empty box", [&] { QTest::keyClicks(&box, "H"); } },
        { "clear", [&] { box.clear(); } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Compared as raw text because that keeps paragraph and line separators apart;
        // toPlainText() turns both into a newline and would hide a copy that mixed them up.
        EXPECT_EQ(box.rawText(), box.document()->toRawText());
    }
}

TEST(CwTextBox, PastesOverTheLimitAreRefusedAndTheTextStays)
{
    CwTextBox box;
    box.setPlainText(QStringLiteral("HI HI kept"));
    QSignalSpy refused(&box, &CwTextBox::pasteRefused);
    // One character over the limit, the smallest size that must be refused.
    const QString huge(CwTextBox::PasteLimit + 1, u'H');

    EXPECT_FALSE(box.insertPaste(huge, true));
    ASSERT_EQ(refused.size(), 1);
    // The signal carries the size of the refused text, not the text itself.
    EXPECT_EQ(refused[0][0].value<qsizetype>(), huge.size());

    QGuiApplication::clipboard()->setText(huge);
    // With everything selected, a paste that slipped through would replace the kept text, and the
    // comparison below would show it.
    box.selectAll();
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(refused.size(), 2) << "Ctrl+V goes through the same check";
    EXPECT_EQ(box.toPlainText(), "HI HI kept");
    // The clipboard belongs to the whole application, so the huge text is not left there for tests
    // that run later.
    QGuiApplication::clipboard()->clear();

    // A refusal must not block later pastes: 100 characters go in and the signal count stays at 2.
    EXPECT_TRUE(box.insertPaste(QString(100, u'H'), true));
    EXPECT_EQ(refused.size(), 2);
}

TEST(CwTextBox, HugeReplacementsKeepNoUndoStep)
{
    QString big;
    // Adds whole lines until the text is past UndoLimit, so it ends at most one line beyond it.
    while (big.size() <= CwTextBox::UndoLimit)
        big += QStringLiteral("HI HI 4F 52 56 41 4E 45 20 31 00 3C 01 7E C4 5E 80 F2 8E 9C 98 93 9B 96 8A 14 02\n");
    struct Case {
        const char* name;
        QString before;
        QString paste;
        bool undoable;
    };
    // The limit counts on both sides of a replacement: an undo step would have to hold the old
    // text as well as the new, so a huge text on either side rules it out.
    const Case cases[] = {
        { "small paste over small text", QStringLiteral("old"), QStringLiteral("new"), true },
        { "huge paste", QStringLiteral("old"), big, false },
        { "small paste over a huge text", big, QStringLiteral("new"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CwTextBox box;
        box.setPlainText(c.before);
        box.insertPaste(c.paste, true);
        EXPECT_EQ(box.document()->isUndoAvailable(), c.undoable);
        box.undo();
        // Without an undo step, undo() must leave the pasted text in place; before and paste
        // differ in each case, so equality means that the old text came back.
        EXPECT_EQ(box.toPlainText() == c.before, c.undoable);
        QTest::keyClicks(&box, "x");
        EXPECT_TRUE(box.document()->isUndoAvailable()) << "typing is undoable again afterwards";
    }
}

TEST(CwTextBox, WrapsAnywhereOnlyWhileItHoldsALineLongerThanAnyBeaconLine)
{
    // Exactly WrapLimit characters, the longest line that still wraps normally.
    const QString longest(CwTextBox::WrapLimit, u'5');
    struct Step {
        const char* name;
        std::function<void(CwTextBox&)> act;
        bool anywhere;
    };
    const std::vector<Step> steps = {
        { "a line at the limit", [&](CwTextBox& box) { box.insertPaste("HI\n" + longest + "\nHI", true); }, false },
        { "one character more, typed",
            [&](CwTextBox& box) {
                // Start, then Down, puts the cursor before the first 5 of the second line; one
                // more 5 makes it WrapLimit + 1 long.
                box.moveCursor(QTextCursor::Start);
                box.moveCursor(QTextCursor::Down);
                QTest::keyClicks(&box, "5");
            },
            true },
        { "an edit elsewhere keeps it",
            [&](CwTextBox& box) { box.moveCursor(QTextCursor::End), QTest::keyClicks(&box, "x"); }, true },
        { "the long line shortened",
            [&](CwTextBox& box) {
                box.moveCursor(QTextCursor::Start);
                box.moveCursor(QTextCursor::Down);
                // Takes away one 5 from the same line, back to exactly WrapLimit, so the flag must
                // fall again on an edit and not just on a paste.
                QTest::keyClick(&box, Qt::Key_Delete);
            },
            false },
        { "a long pasted line", [&](CwTextBox& box) { box.insertPaste(longest + longest, true); }, true },
        { "replaced by beacon lines", [&](CwTextBox& box) { box.insertPaste("HI HI 00\nHI HI 01", true); }, false },
    };
    CwTextBox box;
    // Read before the first step, so the test holds whatever wrap mode the box starts with.
    const QTextOption::WrapMode normal = box.wordWrapMode();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act(box);
        EXPECT_EQ(box.wrapsAnywhere(), step.anywhere);
        EXPECT_EQ(box.wordWrapMode(), step.anywhere ? QTextOption::WrapAnywhere : normal);
    }
}

} // namespace
} // namespace orvanedec::test

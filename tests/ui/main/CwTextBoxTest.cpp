// SPDX-License-Identifier: GPL-3.0-or-later
// The CW box keeps a copy of its text change by change, shows long lines in
// pieces its text never holds, bounds what huge pastes keep for undo and
// refuses pastes over its limit.
#include "ui/main/CwTextBox.h"

#include "support/QtPrinters.h"
#include "ui/toolkit/Fonts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace orvanedec::test {
namespace {

// Drives a CwTextBox with key presses, cursor edits, pastes and undo, and checks the text it
// reports. The document can hold more block breaks than the text, because a long line is split
// into pieces, so documentPosition turns an index of the text into a document position and
// nthPiece finds the block behind a given piece break. Where a test has a table of steps, they run
// in order on one box and each starts from the text the step before left, so they cannot be
// reordered or dropped singly.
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
                // With "HI HI 0A" in front of the line break at 8, positions 3 to 12 cover "HI
                // 0A", the break and "sec", so "HI ondthird" is left on one line.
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
        // toRawText holds a separator for each block break, so this comparison is right only while
        // no line is shown in pieces. Tests with long lines compare against a text of their own.
        EXPECT_EQ(box.rawText(), box.document()->toRawText());
    }
}

// Where the document holds the character at index at of the box's text.
int documentPosition(const CwTextBox& box, qsizetype at)
{
    // Counts the breaks up to and including the one in front of the current block that the box's
    // text lacks. Subtracting it from a document position gives the index in the text.
    qsizetype pieceBreaks = 0;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        pieceBreaks += CwTextBox::continuesLine(block) ? 1 : 0;
        // A block's length includes its closing break, hence the 1 taken off. With pieces "ABC"
        // and "DE" at positions 0 and 4, index 4 gives 5, between D and E. Index 3 fits both
        // blocks and gives 3, the end of the first piece, not the start of the second.
        if (at <= block.position() - pieceBreaks + block.length() - 1)
            return static_cast<int>(at + pieceBreaks);
    }
    // An index past the end of the text lands on the last cursor position; characterCount also
    // counts the final block's separator.
    return box.document()->characterCount() - 1;
}

// Texts of many kilobytes compared, and the first difference shown.
::testing::AssertionResult sameText(const QString& got, const QString& want)
{
    // Both ends are passed, so the search stops at the end of the shorter text.
    const auto differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    // Both iterators must have reached their ends: if one text is only the beginning of the other,
    // just one of them has.
    if (differ.first == got.end() && differ.second == want.end())
        return ::testing::AssertionSuccess();
    const qsizetype at = differ.first - got.begin();
    // The excerpts start 8 characters before the difference and are 24 long; nearer to the start
    // of the text, mid cuts the window short.
    return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size() << ", first difference at "
                                         << at << ": \"" << got.mid(at - 8, 24).toStdString() << "\" instead of \""
                                         << want.mid(at - 8, 24).toStdString() << "\"";
}

// Counts from 1 and only blocks that continue a line, so the first block of a long line is not a
// piece here. With fewer than n such blocks the result is an invalid block.
QTextBlock nthPiece(const CwTextBox& box, int n)
{
    QTextBlock block = box.document()->begin();
    // The counter goes up only on blocks that continue a line, as the && skips it for the others.
    for (int found = 0; block.isValid(); block = block.next())
        if (CwTextBox::continuesLine(block) && ++found == n)
            break;
    return block;
}

// The expected text is edited by hand beside the box, as if there were no pieces. Each step works
// out its index before it touches the box, because an edit can move the piece breaks.
TEST(CwTextBox, ALongPastedLineIsShownInPiecesThatItsTextNeverHolds)
{
    CwTextBox box;
    box.resize(625, 81);
    box.show();
    QString line;
    // Counting in hexadecimal gives changing digits, 0 to f and then 10, 11 and so on, so a lost
    // or misplaced character shows up as a difference, which a run of one character would hide.
    for (int i = 0; line.size() <= 3 * CwTextBox::WrapLimit; ++i)
        line += QString::number(i % 256, 16);
    const QString paste = "HI HI 00\n" + line + "\nHI HI 01";
    const QString lineEnd(QChar::ParagraphSeparator);
    QString text = "HI HI 00" + lineEnd + line + lineEnd + "HI HI 01"; // as the box's text holds it
    // Holds the text before and after the paste of several lines, for the undo and redo steps to
    // go back to.
    std::vector<QString> undone;
    const auto cursorAt = [&](qsizetype at) {
        QTextCursor cursor = box.textCursor();
        cursor.setPosition(documentPosition(box, at));
        box.setTextCursor(cursor);
    };
    // The n-th piece has n piece breaks in front of it, its own included, so its document position
    // less n is its index in the text.
    const auto pieceStart = [&](int n) { return nthPiece(box, n).position() - n; };
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<Step> steps = {
        { "pasted", [&] { box.insertPaste(paste, true); } },
        { "typed at the end of the long line",
            [&] {
                // Index 9 is where the long line starts: 8 characters of "HI HI 00" and one line
                // end.
                cursorAt(9 + line.size());
                QTest::keyClicks(&box, "AB");
                text.insert(9 + line.size(), "AB");
            } },
        { "Backspace at the start of a piece",
            [&] {
                const qsizetype at = pieceStart(1);
                // The cursor is set from the block, because documentPosition would put the index
                // of a piece's first character at the end of the piece before.
                box.setTextCursor(QTextCursor(nthPiece(box, 1)));
                QTest::keyClick(&box, Qt::Key_Backspace);
                // The piece break is no character of the text, so Backspace has to take the last
                // character of the piece before.
                text.remove(at - 1, 1);
            } },
        { "Delete at the end of a piece",
            [&] {
                const qsizetype at = pieceStart(2);
                box.setTextCursor(QTextCursor(nthPiece(box, 1)));
                box.moveCursor(QTextCursor::EndOfBlock);
                QTest::keyClick(&box, Qt::Key_Delete);
                // Here the cursor stands before the break, and Delete has to take the first
                // character of the next piece.
                text.remove(at, 1);
            } },
        { "arrows over a piece break",
            [&] {
                // Right goes on past the break, Left back over it, a character a press.
                const qsizetype at = pieceStart(2);
                cursorAt(at - 2);
                // From at - 2, three presses reach at + 1. Typing X moves the cursor to at + 2,
                // and four presses back end at at - 2, where Y goes in. A press spent on the break
                // alone would put both letters one place off.
                for (int i = 0; i < 3; ++i)
                    QTest::keyClick(&box, Qt::Key_Right);
                QTest::keyClicks(&box, "X");
                text.insert(at + 1, "X");
                for (int i = 0; i < 4; ++i)
                    QTest::keyClick(&box, Qt::Key_Left);
                QTest::keyClicks(&box, "Y");
                text.insert(at - 2, "Y");
            } },
        { "Enter in a piece",
            [&] {
                const qsizetype at = pieceStart(1) + 5;
                cursorAt(at);
                QTest::keyClick(&box, Qt::Key_Return);
                QTest::keyClicks(&box, "HI");
                // Unlike a piece break, the break from Enter belongs to the text and so is added
                // to it.
                text.insert(at, lineEnd + "HI");
            } },
        { "a selection across a piece break deleted",
            [&] {
                const qsizetype at = pieceStart(2) - 3;
                QTextCursor cursor = box.textCursor();
                cursor.setPosition(documentPosition(box, at));
                // The six characters lie three on each side of the break, so the selection in the
                // document is one position longer than the part removed from the text.
                cursor.setPosition(documentPosition(box, at + 6), QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
                text.remove(at, 6);
            } },
        { "lines pasted into a piece",
            [&] {
                undone.push_back(text);
                const qsizetype at = pieceStart(2) + 7;
                cursorAt(at);
                // Mixes both kinds of line end; each must become a single separator in the text.
                box.insertPaste("x\ny\r\nz");
                text.insert(at, "x" + lineEnd + "y" + lineEnd + "z");
            } },
        { "undo",
            [&] {
                undone.push_back(text);
                box.undo();
                // The text after the paste was pushed just above, so the one before it is the last
                // but one.
                text = undone[undone.size() - 2];
            } },
        { "redo",
            [&] {
                box.redo();
                text = undone.back();
            } },
        { "all deleted, then undone",
            [&] {
                box.selectAll();
                QTest::keyClick(&box, Qt::Key_Delete);
                EXPECT_TRUE(box.rawText().isEmpty());
                // The expected text stays as it was, so the check after the step shows that a
                // single undo brings everything back.
                box.undo();
            } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_TRUE(sameText(box.rawText(), text));
        // More than 7 blocks less the two short lines leaves at least six pieces after the first
        // paste, for a line barely over three times WrapLimit.
        EXPECT_GT(box.document()->blockCount(), 7) << "the long line stays in pieces";
        EXPECT_TRUE(box.wrapsAnywhere());
    }

    // What the user copies is the text, pieces joined.
    const qsizetype from = pieceStart(3) - 10;
    QTextCursor selection = box.textCursor();
    selection.setPosition(documentPosition(box, from));
    // The selection runs over the breaks in front of pieces 3, 4 and 5, none of which may reach
    // the clipboard.
    selection.setPosition(documentPosition(box, pieceStart(5) + 10), QTextCursor::KeepAnchor);
    box.setTextCursor(selection);
    box.copy();
    // The expected part is compared without replacing separators, which holds only while the range
    // has no real line end in it.
    EXPECT_TRUE(sameText(QGuiApplication::clipboard()->text(), text.mid(from, pieceStart(5) + 10 - from)));
    box.selectAll();
    box.copy();
    EXPECT_TRUE(sameText(QGuiApplication::clipboard()->text(), QString(text).replace(lineEnd, "\n")));
    QGuiApplication::clipboard()->clear();

    box.insertPaste("HI HI 00\nHI HI 01", true);
    EXPECT_EQ(box.document()->blockCount(), 2);
    EXPECT_EQ(box.rawText(), box.document()->toRawText());
    EXPECT_FALSE(box.wrapsAnywhere());
}

TEST(CwTextBox, APieceNeverStartsInsideASurrogatePair)
{
    CwTextBox box;
    box.resize(625, 81);
    box.show();
    // Every cut at an even distance from the line's start falls inside a pair.
    QString line = QStringLiteral("X");
    // The character takes two UTF-16 units. After the single X the pairs fill indexes 1 and 2, 3
    // and 4, and so on, so a cut at 2 would part the first pair.
    while (line.size() <= 3 * CwTextBox::WrapLimit)
        line += QStringLiteral("\U0001F4E1");
    box.insertPaste(line, true);
    EXPECT_TRUE(sameText(box.rawText(), line));
    // With a single block the loop below would pass without having looked at any cut.
    ASSERT_GT(box.document()->blockCount(), 1);
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
        EXPECT_FALSE(block.text().front().isLowSurrogate()) << "piece " << block.blockNumber();
}

// insertPaste splits the line while setPlainText leaves it in one paragraph, which gives two views
// of one text to compare. The block counts are asserted first, since two boxes of the same kind
// would match trivially.
TEST(CwTextBox, ALongLineInPiecesLooksAsItDoesInOneParagraph)
{
    // The main window's box, and one holding the same line in one paragraph.
    QString line;
    for (int i = 0; line.size() < 5 * CwTextBox::WrapLimit; ++i)
        line += QString::number(i * 7 % 256, 16).toUpper();
    CwTextBox pieces;
    CwTextBox whole;
    for (CwTextBox* box : { &pieces, &whole }) {
        box->setFont(NamedFont(FixedGothic, 11.25));
        // Fixed scroll bar policies give both viewports the same width, on which the row breaks
        // depend.
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        box->resize(625, 81);
        box->show();
    }
    pieces.insertPaste(line, true);
    whole.setPlainText(line);
    ASSERT_GT(pieces.document()->blockCount(), 1);
    ASSERT_EQ(whole.document()->blockCount(), 1);
    // The maximum follows the height of the content, so a piece that ended in a partly filled row
    // would add rows and raise it.
    EXPECT_EQ(pieces.verticalScrollBar()->maximum(), whole.verticalScrollBar()->maximum()) << "as many rows";
    // Any shift between the two adds up over the rows, so the last ones are compared as well as
    // the first.
    for (const bool atEnd : { false, true }) {
        SCOPED_TRACE(atEnd ? "at the end" : "at the start");
        for (CwTextBox* box : { &pieces, &whole })
            box->verticalScrollBar()->setValue(atEnd ? box->verticalScrollBar()->maximum() : 0);
        EXPECT_EQ(pieces.viewport()->grab().toImage(), whole.viewport()->grab().toImage());
    }
}

TEST(CwTextBox, PastesOverTheLimitAreRefusedAndTheTextStays)
{
    CwTextBox box;
    box.setPlainText(QStringLiteral("HI HI kept"));
    QSignalSpy refused(&box, &CwTextBox::pasteRefused);
    // One character over the limit, the smallest paste that is refused.
    const QString huge(CwTextBox::PasteLimit + 1, u'H');

    EXPECT_FALSE(box.insertPaste(huge, true));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0][0].value<qsizetype>(), huge.size());

    QGuiApplication::clipboard()->setText(huge);
    // With everything selected, a paste that got through would replace the text, so the unchanged
    // text below proves the refusal.
    box.selectAll();
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(refused.size(), 2) << "Ctrl+V goes through the same check";
    EXPECT_EQ(box.toPlainText(), "HI HI kept");
    QGuiApplication::clipboard()->clear();

    // A refusal leaves the box usable: a short paste is taken and adds no signal.
    EXPECT_TRUE(box.insertPaste(QString(100, u'H'), true));
    EXPECT_EQ(refused.size(), 2);
}

// Both the text put in and the text replaced count, since an undo step has to keep what it would
// bring back.
TEST(CwTextBox, HugeReplacementsKeepNoUndoStep)
{
    QString big;
    while (big.size() <= CwTextBox::UndoLimit)
        big += QStringLiteral("HI HI 4F 52 56 41 4E 45 20 31 00 3C 01 7E C4 5E 80 F2 8E 9C 98 93 9B 96 8A 14 02\n");
    struct Case {
        const char* name;
        QString before;
        QString paste;
        bool undoable;
    };
    const Case cases[] = {
        { "small paste over small text", QStringLiteral("old"), QStringLiteral("new"), true },
        { "huge paste", QStringLiteral("old"), big, false },
        { "small paste over a huge text", big, QStringLiteral("new"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CwTextBox box;
        // setPlainText resets the undo history, so an undo step found later can only come from the
        // paste.
        box.setPlainText(c.before);
        box.insertPaste(c.paste, true);
        EXPECT_EQ(box.document()->isUndoAvailable(), c.undoable);
        box.undo();
        // Without an undo step, undo() changes nothing and the pasted text stays, so the
        // comparison has to be false in those cases.
        EXPECT_EQ(box.toPlainText() == c.before, c.undoable);
        QTest::keyClicks(&box, "x");
        EXPECT_TRUE(box.document()->isUndoAvailable()) << "typing is undoable again afterwards";
    }
}

TEST(CwTextBox, WrapsAnywhereOnlyWhileItHoldsALineLongerThanAnyBeaconLine)
{
    // Exactly WrapLimit characters, which still counts as a normal line; one more switches the
    // wrapping.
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
                box.moveCursor(QTextCursor::Start);
                // The first line is the short "HI", so one Down from the start reaches the start
                // of the long line.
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
                // Takes the line from WrapLimit + 1 characters back to WrapLimit, so the normal
                // wrapping must return.
                QTest::keyClick(&box, Qt::Key_Delete);
            },
            false },
        { "a long pasted line", [&](CwTextBox& box) { box.insertPaste(longest + longest, true); }, true },
        { "replaced by beacon lines", [&](CwTextBox& box) { box.insertPaste("HI HI 00\nHI HI 01", true); }, false },
    };
    CwTextBox box;
    // Read from the new box before any step, so the test does not depend on which mode is the
    // default.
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

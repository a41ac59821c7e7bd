// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowTestSupport.h"
#include "ui/main/Form2.h"
#include "ui/main/Form3.h"

#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>

namespace orvanedec::test {
namespace {

// Drives the decoder's main window as a user would and checks what it shows, logs, saves and
// complains about. Each test puts CW text in the box, which the window decodes on the change
// itself, then reads back the fields, bars, scroll bar and table, mostly after stepping with the
// arrow. A toolkit object records message boxes, beeps and program ends, and a temporary folder
// collects the files written. Fixture tests share one window throughout, while table-driven ones
// mostly build a new form per case so that no state carries over. The last tests pin control
// names, geometry, stacking and text fit.
const QString InvalidStartMessage = QStringLiteral("Input valid CW data");
const QString BadValueMessage = QStringLiteral("CW including a bad value!");
const QString InputCwMessage = QStringLiteral("Input CW in data box");

// Starts with the mark but ends before the first channel field.
const std::string ShortFirstLine = "HI HI 0A 1B";

// Takes the lines by value, so the caller's list stays whole. It rebuilds the whole line from the
// fields of that frame number and changes only the fifth field, so the start mark and the other
// ten channels give no other reason for refusal.
std::vector<std::string> withBadField(std::vector<std::string> lines, std::size_t line, const std::string& field)
{
    FieldTexts fields = FrameFields(static_cast<int>(line));
    fields[4] = field;
    lines[line] = CwLine(fields);
    return lines;
}

// What readings() returns when no frame is shown: one empty string per channel, not an empty list.
QStringList empties()
{
    return QStringList(FrameTable::ChannelCount, QString());
}

TEST_F(MainWindowTest, ThreeFramePasteShowsFrameOneAndStepsToFrameTwo)
{
    paste(GoodLines(3));
    EXPECT_EQ(form.frameNumber->text(), "1");
    EXPECT_EQ(form.frameTotal->text(), "3");
    EXPECT_EQ(readings(), Frame1Readings);

    // The bar counts from 0 and the frame number from 1, so three frames give a maximum of 2, and
    // value 1 shows frame 2.
    ClickArrow(form.frameScroll);
    EXPECT_EQ(form.frameScroll->value(), 1);
    EXPECT_EQ(form.frameScroll->max(), 2);
    EXPECT_EQ(form.frameNumber->text(), "2");
    EXPECT_EQ(form.frameTotal->text(), "3");
    EXPECT_EQ(readings(), Frame2Readings);

    ClickArrow(form.frameScroll);
    // The first of these two clicks reaches frame 3, and the second has nowhere to go, so the
    // value must stay at 2.
    ClickArrow(form.frameScroll);
    EXPECT_EQ(form.frameScroll->value(), 2) << "the last frame is as far as the arrow goes";
    EXPECT_EQ(readings(), Frame3Readings);

    // One paste is one change of the box and so one log; scrolling writes none.
    EXPECT_EQ(folder.all().size(), 1);
    EXPECT_TRUE(toolkit.messages.isEmpty());
    EXPECT_EQ(toolkit.beeps, 0);
}

// After a new paste the bar and the display may disagree: the bar still stands at 1 from the
// earlier click while frame 1 (index 0) is shown. The next move of the bar brings them together
// again.
TEST_F(MainWindowTest, NewPasteShowsFrameOneWhileTheScrollBarKeepsItsPlace)
{
    paste(GoodLines(3));
    ClickArrow(form.frameScroll);
    paste(GoodLines(2));
    EXPECT_EQ(readings(), Frame1Readings);
    EXPECT_EQ(form.frameNumber->text(), "1");
    EXPECT_EQ(form.frameTotal->text(), "2");
    EXPECT_EQ(form.frameScroll->value(), 1);
}

// The arrow click is what makes the shrunken range visible: its maximum is the frame count less
// one, so 0 for one frame and -1 for none. A later paste must widen the range again, or the next
// click would be held at 0 and frames 2 and 3 could not be reached.
TEST(MainWindowScrollBar, ALongerPasteCanBeSteppedAfterTheRangeShrank)
{
    // A click after these pastes leaves the bar with no room to move (Max 0 or -1).
    struct Case {
        const char* name;
        std::vector<std::string> before;
    };
    const Case cases[] = {
        { "one-frame paste", GoodLines(1) },
        { "paste without a frame", { ShortFirstLine } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        FakeToolkit toolkit;
        Form1 form(dir.path(), toolkit);
        form.cwText->setPlainText(JoinLines(c.before));
        ClickArrow(form.frameScroll);
        // Makes sure the range really shrank; without it the rest would pass without testing the
        // recovery.
        ASSERT_LE(form.frameScroll->max(), 0);

        form.cwText->setPlainText(JoinLines(GoodLines(3)));
        EXPECT_EQ(form.frameScroll->value(), 0) << "the paste does not move the bar";
        EXPECT_EQ(Readings(form), Frame1Readings);
        ClickArrow(form.frameScroll);
        EXPECT_EQ(form.frameScroll->value(), 1);
        EXPECT_EQ(form.frameNumber->text(), "2");
        EXPECT_EQ(Readings(form), Frame2Readings);
    }
}

// A wrong start mark is found before anything is decoded, so the table, the readings, the bars and
// the frame numbers stay as they were. This differs from a bad value further on, which clears them
// all.
TEST_F(MainWindowTest, StartTestFailureKeepsTheEarlierFrameAndEmptiesTheBox)
{
    paste(GoodLines(3));
    // Steps to frame 2 first, so that a display kept as it was can be told from one reset to frame
    // 1.
    ClickArrow(form.frameScroll);
    const std::vector<int> barsBefore = barPixels();
    // Returns the files that are new since the last call. The result is dropped here so that the
    // later call sees only the log of the rejected paste.
    folder.added();

    // The fields are good and only the mark is in mixed case, so the mark alone causes the
    // refusal.
    const std::string rejected = CwLine(FrameFields(7), "Hi Hi");
    paste({ rejected });

    EXPECT_EQ(toolkit.beeps, 1);
    EXPECT_EQ(toolkit.messages, QStringList { InvalidStartMessage });
    EXPECT_TRUE(form.cwText->toPlainText().isEmpty());
    EXPECT_EQ(readings(), Frame2Readings);
    EXPECT_EQ(form.frameNumber->text(), "2");
    EXPECT_EQ(form.frameTotal->text(), "3");
    EXPECT_EQ(barPixels(), barsBefore);

    const QStringList logs = folder.added();
    ASSERT_EQ(logs.size(), 1) << "the rejected paste is logged too";
    EXPECT_TRUE(logs[0].endsWith("_log.txt"));
    // The log holds the text as pasted, though the box has been emptied by now, so it must be
    // taken before the box is cleared.
    EXPECT_EQ(folder.bytes(logs[0]), QByteArray::fromStdString(rejected) + "\r\n");
}

// The mark must be all upper or all lower case, and the space inside it may be missing. A refused
// paste empties the box, beeps once and shows one message; an accepted one does none of these.
TEST(MainWindowStartMark, OnlyHiHiInOneCaseOpensAPaste)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool accepted;
    };
    const std::string good = CwLine(FrameFields(0));
    // In the last two cases a good line follows the bad first one. It must not rescue the paste,
    // because only the first line is looked at for the mark.
    const Case cases[] = {
        { "upper case with space", { CwLine(FrameFields(0), "HI HI") }, true },
        { "lower case with space", { CwLine(FrameFields(0), "hi hi") }, true },
        { "upper case without space", { CwLine(FrameFields(0), "HIHI") }, true },
        { "mixed case", { CwLine(FrameFields(0), "Hi Hi") }, false },
        { "upper then lower", { CwLine(FrameFields(0), "HI hi") }, false },
        { "empty first line", { "", good }, false },
        { "first line shorter than the mark", { "HI", good }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        FakeToolkit toolkit;
        Form1 form(dir.path(), toolkit);
        form.cwText->setPlainText(JoinLines(c.lines));
        // Each case has a new form, so a refused paste leaves the total empty rather than showing
        // a count from before.
        EXPECT_EQ(form.frameTotal->text(), c.accepted ? "1" : "");
        EXPECT_EQ(form.cwText->toPlainText().isEmpty(), !c.accepted);
        EXPECT_EQ(toolkit.beeps, c.accepted ? 0 : 1);
        EXPECT_EQ(toolkit.messages, c.accepted ? QStringList() : QStringList { InvalidStartMessage });
    }
}

// Lines are stored as they are read, so two frames are already in the table when the third line
// fails. The reset must take those back as well as the earlier paste's frames, the display, the
// status message and the bar's position.
TEST_F(MainWindowTest, BadValueOnTheThirdLineClearsEverything)
{
    // Neither text is a hex number, but 7G starts with a valid digit, so a check that stops at the
    // first character would let it through.
    for (const char* field : { "ZZ", "7G" }) {
        SCOPED_TRACE(field);
        // The fixture lives through both rounds, so the counts are set back by hand; otherwise the
        // second round would see two beeps.
        toolkit.messages.clear();
        toolkit.beeps = 0;
        paste(GoodLines(3));
        ClickArrow(form.frameScroll);
        form.saveAllButton->click(); // leaves a status message for the reset to clear
        ASSERT_FALSE(form.statusField->text().isEmpty());
        // Drops the first paste's log and the saved report, leaving only the rejected paste's log
        // to be counted below.
        folder.added();

        // Index 2 is the third line, so frames 1 and 2 are good and decoded before the bad field
        // is met.
        paste(withBadField(GoodLines(3), 2, field));

        EXPECT_EQ(toolkit.beeps, 1);
        EXPECT_EQ(toolkit.messages, QStringList { BadValueMessage });
        EXPECT_EQ(readings(), empties());
        EXPECT_EQ(barPixels(), std::vector<int>(FrameTable::ChannelCount, 0));
        EXPECT_TRUE(form.cwText->toPlainText().isEmpty());
        EXPECT_TRUE(form.statusField->text().isEmpty());
        EXPECT_TRUE(form.frameNumber->text().isEmpty());
        EXPECT_TRUE(form.frameTotal->text().isEmpty());
        EXPECT_EQ(form.frameScroll->value(), 0);
        for (int frame = 0; frame < 2; ++frame) // the two frames accepted before the bad line
            for (int c = 0; c < FrameTable::ChannelCount; ++c)
                EXPECT_TRUE(form.table().cell(frame, c).empty()) << "frame " << frame << " channel " << c;
        EXPECT_EQ(folder.added().size(), 1) << "the rejected paste is logged";
    }
}

// A line too short to hold a frame ends the reading but is no error: the frames before it count,
// the box keeps its text, and there is no beep or message. Lines after it are ignored even when
// they are good.
TEST(MainWindowPaste, ShortOrBlankLinesEndThePasteQuietly)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int frames;
    };
    std::vector<std::string> blankBetween = GoodLines(3);
    // Gives frame, frame, blank, frame. Reading stops at the blank, so the count is 2 and the last
    // good line is not used.
    blankBetween.insert(blankBetween.begin() + 2, "");
    std::vector<std::string> trailingBreak = GoodLines(3);
    trailingBreak.push_back("");
    std::vector<std::string> shortThird = GoodLines(4);
    // Four lines with the third cut short: the count is 2, not 3, because reading does not resume
    // at the fourth.
    shortThird[2] = ShortFirstLine;
    const Case cases[] = {
        { "blank line between frames", blankBetween, 2 },
        { "line break after the last frame", trailingBreak, 3 },
        { "short third line", shortThird, 2 },
        { "short first line", { ShortFirstLine, CwLine(FrameFields(1)) }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        FakeToolkit toolkit;
        Form1 form(dir.path(), toolkit);
        form.cwText->setPlainText(JoinLines(c.lines));
        EXPECT_EQ(form.table().FrameCount, c.frames);
        // With no frames the total is left empty and does not read 0.
        EXPECT_EQ(form.frameTotal->text(), c.frames > 0 ? QString::number(c.frames) : QString());
        EXPECT_FALSE(form.cwText->toPlainText().isEmpty());
        EXPECT_TRUE(toolkit.messages.isEmpty());
        EXPECT_EQ(toolkit.beeps, 0);
        if (c.frames > 0) {
            // Five clicks are more than the longest case needs (two steps for three frames), so
            // the bar must have come to rest at its end.
            for (int i = 0; i < 5; ++i)
                ClickArrow(form.frameScroll);
            EXPECT_EQ(form.frameScroll->value(), c.frames - 1) << "frames after the stop are not reachable";
            EXPECT_EQ(form.frameNumber->text(), QString::number(c.frames));
        }
    }
}

// The box is judged at every change, not when typing is done. A lone H is shorter than the start
// mark, so it is refused at once and CW data has to arrive in one piece by pasting.
TEST_F(MainWindowTest, TypingAFirstLetterClearsTheBoxAtOnce)
{
    form.cwText->setFocus();
    QTest::keyClicks(form.cwText, "H");
    EXPECT_TRUE(form.cwText->toPlainText().isEmpty());
    EXPECT_EQ(toolkit.beeps, 1);
    EXPECT_EQ(toolkit.messages, QStringList { InvalidStartMessage });
    const QStringList logs = folder.added();
    // Emptying the box is itself a change of its text, so the window has to tell it apart from
    // input to avoid a second, empty log.
    ASSERT_EQ(logs.size(), 1) << "the emptied box writes no log of its own";
    EXPECT_EQ(folder.bytes(logs[0]), "H\r\n");
}

// The log joins the lines with CR LF whatever breaks came in, and adds one more CR LF at the end.
// Text that already ends in a break therefore closes with two.
TEST_F(MainWindowTest, EveryChangeWritesALogOfTheBoxWithCrLfBreaks)
{
    const std::vector<std::string> lines = GoodLines(3);
    const QByteArray crLfText = QByteArray::fromStdString(lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2]);
    struct Case {
        const char* name;
        QString boxText;
        QByteArray log;
    };
    const Case cases[] = {
        { "LF between lines", JoinLines(lines), crLfText + "\r\n" },
        { "CR LF between lines", QString::fromLatin1(crLfText), crLfText + "\r\n" },
        { "break after the last line", JoinLines(lines) + "\n", crLfText + "\r\n\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.cwText->clear(); // the same text again would be no change
        form.cwText->setPlainText(c.boxText);
        const QStringList logs = folder.added();
        ASSERT_EQ(logs.size(), 1);
        EXPECT_EQ(folder.bytes(logs[0]), c.log);
        EXPECT_EQ(form.frameTotal->text(), "3");
    }

    // Deleting one character of an accepted paste logs and decodes it again.
    form.cwText->setPlainText(JoinLines(lines));
    folder.added();
    // Backspace deletes the character before the cursor, so the cursor has to be at the end to
    // shorten the last field of the third line.
    form.cwText->moveCursor(QTextCursor::End);
    QTest::keyClick(form.cwText, Qt::Key_Backspace);
    const QStringList logs = folder.added();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(folder.bytes(logs[0]), crLfText.chopped(1) + "\r\n");
    // Frame index 2, channel index 10 is the last field of the last line. With one of its digits
    // gone it is still a valid value, so nothing is refused.
    EXPECT_EQ(form.table().cell(2, 10), "1") << "the shortened last field was read again";
    EXPECT_TRUE(toolkit.messages.isEmpty());
}

// The report has two heading lines, then 13 lines per frame: the number, 11 channels and a blank.
// One more blank line closes it.
TEST_F(MainWindowTest, SaveAllWritesEveryFrameOfTheTable)
{
    paste(GoodLines(7));
    ClickArrow(form.frameScroll); // the report does not follow the frame shown
    form.saveAllButton->click();

    const QStringList saved = folder.added().filter("_all.txt");
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(form.statusField->text(), "Saved as  " + saved[0]);
    EXPECT_TRUE(toolkit.messages.isEmpty());

    const QByteArray bytes = folder.bytes(saved[0]);
    EXPECT_TRUE(bytes.endsWith("\r\n\r\n\r\n"));
    const QStringList lines = QString::fromLatin1(bytes).split("\r\n");
    // Splitting at CR LF gives an empty piece after the final break, so the closing blank line
    // counts as two: 2 + 7 x 13 + 2 = 95.
    ASSERT_EQ(lines.size(), 2 + 7 * 13 + 2);
    EXPECT_TRUE(QRegularExpression(R"(^YMD \d{4}\.\d{1,2}\.\d{1,2} all_data$)").match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], "");
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        // Frame i starts at 2 + 13 x i and its blank is 12 further on: for i = 1 these are indexes
        // 15 and 27.
        EXPECT_EQ(lines[2 + 13 * i], QStringLiteral("[#%1/7]").arg(i + 1));
        EXPECT_EQ(lines[2 + 13 * i + 12], "");
    }
    // Frame 1's number is at index 2, so its channels are at 3 to 13; frame 2's number is at 15,
    // so its channels are at 16 to 26.
    EXPECT_EQ(lines.mid(3, 11), ChannelLines(Frame1Readings));
    EXPECT_EQ(lines.mid(16, 11), ChannelLines(Frame2Readings));
    EXPECT_FALSE(bytes.contains("\r\r")) << "no CR doubled";
}

// Having no frames is not enough to make Save all ask for input: the box still holds text, so a
// report is written with the heading and no frame blocks.
TEST_F(MainWindowTest, SaveAllAfterAShortFirstLineWritesOnlyTheHeader)
{
    paste({ ShortFirstLine });
    form.saveAllButton->click();
    const QStringList saved = folder.added().filter("_all.txt");
    ASSERT_EQ(saved.size(), 1);
    const QString text = QString::fromLatin1(folder.bytes(saved[0]));
    EXPECT_TRUE(QRegularExpression(R"(^YMD \d{4}\.\d{1,2}\.\d{1,2} all_data\r\n\r\n\r\n$)").match(text).hasMatch())
        << text.toStdString();
    EXPECT_EQ(form.statusField->text(), "Saved as  " + saved[0]);
}

// Clear leaves an empty box, which makes Save all ask for input and write nothing. The request
// comes without a beep, unlike the refusal of a paste.
TEST_F(MainWindowTest, ClearThenSaveAllAsksForInput)
{
    paste(GoodLines(3));
    folder.added();
    form.clearButton->click();
    EXPECT_TRUE(form.cwText->toPlainText().isEmpty());
    EXPECT_EQ(readings(), empties());
    EXPECT_TRUE(form.frameNumber->text().isEmpty());
    EXPECT_TRUE(form.frameTotal->text().isEmpty());

    form.saveAllButton->click();
    EXPECT_EQ(toolkit.messages, QStringList { InputCwMessage });
    EXPECT_EQ(toolkit.beeps, 0);
    // Covers both clicks: neither the Clear nor the refused save may leave a file.
    EXPECT_TRUE(folder.added().isEmpty());

    form.clearButton->click();
    EXPECT_EQ(toolkit.messages.size(), 1) << "a second Clear does not complain";
    EXPECT_TRUE(form.cwText->toPlainText().isEmpty());
}

TEST_F(MainWindowTest, BarsFollowTheReadingAndNegativePowerHasNone)
{
    // Every other channel FF: bar = reading / full scale x 3135 twips, at 15 twips a pixel.
    const std::vector<int> others = { 261, 313, 286, 129, 261, -1, 72, 72, 72, 72, 72 };
    struct Case {
        const char* powerField;
        const char* reading;
        int powerPixels;
    };
    // The first three readings are below zero and must give no bar at all. The last, at 326 px, is
    // also longer than its 209 px track.
    const Case cases[] = {
        { "00", "-98.1", 0 },
        { "08", "-46.1", 0 },
        { "0F", "-.6", 0 },
        { "10", "5.9", 1 },
        { "FF", "1559.3", 326 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.powerField);
        FieldTexts fields = SameFields("FF");
        fields[5] = c.powerField;
        paste({ CwLine(fields) });
        EXPECT_EQ(form.valueFields[5]->text(), c.reading);
        std::vector<int> want = others;
        want[5] = c.powerPixels;
        EXPECT_EQ(barPixels(), want);
    }

    // A bar hidden for one frame comes back on the next.
    FieldTexts low = SameFields("FF");
    low[5] = "00";
    paste({ CwLine(low), CwLine(SameFields("FF")) });
    EXPECT_EQ(BarPixels(form.bars[5]), 0);
    ClickArrow(form.frameScroll);
    EXPECT_EQ(BarPixels(form.bars[5]), 326);
}

// The bar stands at 1 and the table is then emptied, so a click must not fetch the earlier paste's
// frame 2. The maximum becomes 0 - 1 = -1, while the value is held at 0.
TEST_F(MainWindowTest, ScrollingWithoutAnAcceptedFrameShowsNothingStale)
{
    paste(GoodLines(3));
    ClickArrow(form.frameScroll);
    paste({ ShortFirstLine });
    ASSERT_EQ(form.table().FrameCount, 0);

    // The second click starts from the -1 maximum that the first one left, and must change
    // nothing.
    for (int click = 0; click < 2; ++click) {
        SCOPED_TRACE(click);
        ClickArrow(form.frameScroll);
        EXPECT_EQ(form.frameScroll->value(), 0);
        EXPECT_EQ(form.frameScroll->max(), -1);
        EXPECT_EQ(readings(), empties());
        EXPECT_EQ(barPixels(), std::vector<int>(FrameTable::ChannelCount, 0));
        // Only the stale number is ruled out; the exact text of the field in this state is left
        // open.
        EXPECT_NE(form.frameNumber->text(), "2");
    }
    EXPECT_TRUE(toolkit.messages.isEmpty());
}

// The table takes 51 frames. Further lines are dropped without a beep or message box, and only the
// status field tells of it. The frames kept are the first ones, not the latest.
TEST(MainWindowPaste, KeepsTheFirst51FramesAndSaysSo)
{
    struct Case {
        const char* name;
        int goodLines;
        bool trailingBreak;
        bool cut;
    };
    // A final break makes an empty 52nd line, which is not a lost frame, so the notice must not
    // appear. With 52 real lines it must.
    const Case cases[] = {
        { "51 lines", 51, false, false },
        { "51 lines and a final break", 51, true, false },
        { "52 lines", 52, false, true },
        { "60 lines", 60, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        FakeToolkit toolkit;
        Form1 form(dir.path(), toolkit);
        form.cwText->setPlainText(JoinLines(GoodLines(c.goodLines)) + (c.trailingBreak ? "\n" : ""));
        EXPECT_EQ(form.table().FrameCount, 51);
        EXPECT_EQ(form.frameTotal->text(), "51");
        if (c.cut) {
            EXPECT_TRUE(form.statusField->text().contains("first 51 frames")) << form.statusField->text().toStdString();
        } else {
            EXPECT_TRUE(form.statusField->text().isEmpty()) << form.statusField->text().toStdString();
        }
        EXPECT_TRUE(toolkit.messages.isEmpty());

        // Goes to the end in one step: 51 frames counted from 0 end at 50.
        form.frameScroll->triggerAction(QAbstractSlider::SliderToMaximum);
        EXPECT_EQ(form.frameScroll->value(), 50);
        EXPECT_EQ(form.frameNumber->text(), "51");
        EXPECT_EQ(form.valueFields[0]->text(), "1470.6") << "frame 51 is the 51st line (field 96)";
    }
}

// Logging is secondary to decoding: if the log fails, the paste is still decoded and stays in the
// box. The failure goes to the status field, since a message box would come up again at every
// keystroke.
TEST(MainWindowFiles, PasteIsDecodedWhenItsLogCannotBeWritten)
{
    for (const FolderBreak& broken : FolderBreaks) {
        SCOPED_TRACE(broken.name);
        QTemporaryDir base;
        const QString folder = OutputFolder(base);
        // The folder is broken before the form exists, so no log can have been written even once.
        broken.apply(base);
        FakeToolkit toolkit;
        Form1 form(folder, toolkit);
        form.cwText->setPlainText(JoinLines(GoodLines(3)));
        EXPECT_EQ(form.frameTotal->text(), "3");
        EXPECT_EQ(form.cwText->toPlainText(), JoinLines(GoodLines(3)));
        ClickArrow(form.frameScroll);
        EXPECT_EQ(form.valueFields[0]->text(), Frame2Readings[0]);
        EXPECT_TRUE(form.statusField->text().contains("not saved")) << form.statusField->text().toStdString();

        form.cwText->moveCursor(QTextCursor::End);
        QTest::keyClick(form.cwText, Qt::Key_Backspace);
        EXPECT_EQ(form.frameTotal->text(), "3");
        EXPECT_TRUE(toolkit.messages.isEmpty()) << "no message box per keystroke";
        EXPECT_EQ(toolkit.beeps, 0);
    }
}

// The user asked for this save, so its failure gets a message box that names the file, unlike a
// failed log.
TEST(MainWindowFiles, SaveAllThatCannotWriteSaysWhichFile)
{
    for (const FolderBreak& broken : FolderBreaks) {
        SCOPED_TRACE(broken.name);
        QTemporaryDir base;
        FakeToolkit toolkit;
        Form1 form(OutputFolder(base), toolkit);
        form.cwText->setPlainText(JoinLines(GoodLines(3)));
        form.saveAllButton->click();
        // The first save has to succeed, so that there is an earlier success message which the
        // failed save must remove.
        ASSERT_TRUE(form.statusField->text().startsWith("Saved as  "));

        broken.apply(base);
        form.saveAllButton->click();
        ASSERT_EQ(toolkit.messages.size(), 1);
        EXPECT_TRUE(QRegularExpression(R"(orvanecw\d+_\d+_all\.txt)").match(toolkit.messages[0]).hasMatch())
            << toolkit.messages[0].toStdString();
        EXPECT_FALSE(form.statusField->text().contains("Saved as")) << "the earlier save's message is gone";
        EXPECT_EQ(toolkit.beeps, 0);
    }
}

// File names carry the time to the second. A second save within the same second must not overwrite
// the first, so it gets -2 before _all.txt.
TEST_F(MainWindowTest, SecondSaveInTheSameSecondTakesTheNextName)
{
    paste(GoodLines(2));
    QStringList saved;
    // The two clicks must fall in one second; the rare pair that straddles one is tried again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        form.saveAllButton->click();
        form.saveAllButton->click();
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        saved = folder.added().filter("_all.txt");
        // The clock is read on both sides of the clicks, so equal readings prove that both saves
        // fell in the same second.
        if (before == after)
            break;
        // Drops the pair that straddled two seconds; if every attempt does so, the size check
        // below fails instead of judging the wrong files.
        saved.clear();
    }
    ASSERT_EQ(saved.size(), 2);
    const QString second = saved.filter("-2_all.txt").value(0);
    ASSERT_FALSE(second.isEmpty()) << saved.join(' ').toStdString();
    // The ending -2_all.txt is 10 characters long, so cutting 10 leaves the common stem, to which
    // the plain ending is added.
    const QString first = second.chopped(10) + "_all.txt";
    EXPECT_TRUE(saved.contains(first)) << saved.join(' ').toStdString();
    EXPECT_EQ(form.statusField->text(), "Saved as  " + second);
    EXPECT_EQ(folder.bytes(first), folder.bytes(second)) << "the first file was kept whole";
}

// The toolkit only counts the requests to end, so the test goes on after the first. Closing the
// window must ask by itself and not rely on the Exit button.
TEST_F(MainWindowTest, ExitAndClosingTheWindowEndTheProgram)
{
    form.show();
    form.exitButton->click();
    EXPECT_EQ(toolkit.ends, 1);
    form.close();
    EXPECT_EQ(toolkit.ends, 2);
}

TEST_F(MainWindowTest, ControlsCarryTheirNames)
{
    const std::vector<std::pair<const char*, QWidget*>> controls = {
        { "Text1", form.cwText },
        { "Picture1", form.satellitePicture },
        { "VScroll1", form.frameScroll },
        { "Command1", form.clearButton },
        { "Command2", form.exitButton },
        { "Command3", form.listButton },
        { "Command4", form.saveAllButton },
        { "Label36", form.creditLabel },
        { "Label37", form.frameMark },
        { "Text13", form.statusField },
        { "Text15", form.frameSlash },
        { "Text21", form.frameNumber },
        { "Text22", form.frameTotal },
        { "Text2", form.valueFields[0] },
        { "Text12", form.valueFields[10] },
        { "Label5", form.tracks[0] },
        { "Label79", form.tracks[10] },
        { "Label15", form.bars[0] },
        { "Label89", form.bars[10] },
        { "Label25", form.channelCaptions[0] },
        { "Label35", form.channelCaptions[10] },
        { "Label3", form.chartTopLines[0] },
        { "Label20", form.chartLeftLines[3] },
        { "Label24", form.chartUnits[3] },
    };
    for (const auto& [name, widget] : controls) {
        SCOPED_TRACE(name);
        // Needed before the lookup: findChild returns null for an unknown name, which would match
        // a null member and pass.
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(form.findChild<QWidget*>(QString::fromLatin1(name)), widget);
    }
    EXPECT_EQ(form.clearButton->text(), "Clear");
    EXPECT_EQ(form.exitButton->text(), "Exit");
    EXPECT_EQ(form.listButton->text(), "List");
    EXPECT_EQ(form.saveAllButton->text(), "Save all");
}

// The places are listed row by row because they follow no regular step: captions start at 460, 480
// or 500 twips in the left column, and some right-hand bars start 15 twips (1 px) before their
// track.
TEST_F(MainWindowTest, EveryChannelRowKeepsItsNamesAndPlaces)
{
    // Twips of each row: top, caption left and width, field left, track left, bar left.
    struct Row {
        const char* caption;
        const char* field;
        const char* track;
        const char* bar;
        int top, captionLeft, captionWidth, fieldLeft, trackLeft, barLeft;
    };
    const Row rows[FrameTable::ChannelCount] = {
        { "Label25", "Text2", "Label5", "Label15", 2280, 500, 1575, 2160, 2880, 2880 },
        { "Label26", "Text3", "Label6", "Label16", 2640, 480, 1575, 2160, 2880, 2880 },
        { "Label27", "Text4", "Label7", "Label17", 3720, 480, 1575, 2160, 2880, 2880 },
        { "Label28", "Text5", "Label8", "Label18", 4080, 460, 1575, 2160, 2880, 2880 },
        { "Label29", "Text6", "Label9", "Label19", 4440, 500, 1575, 2160, 2880, 2880 },
        { "Label30", "Text7", "Label55", "Label65", 2280, 7060, 1350, 8520, 9240, 9240 },
        { "Label31", "Text8", "Label75", "Label85", 3720, 6840, 1575, 8520, 9240, 9225 },
        { "Label32", "Text9", "Label76", "Label86", 4080, 6840, 1575, 8520, 9240, 9225 },
        { "Label33", "Text10", "Label77", "Label87", 4440, 6840, 1575, 8520, 9240, 9240 },
        { "Label34", "Text11", "Label78", "Label88", 4800, 6840, 1575, 8520, 9240, 9225 },
        { "Label35", "Text12", "Label79", "Label89", 5160, 6830, 1575, 8520, 9240, 9225 },
    };
    // Rounds to the nearest pixel and does not cut off: 460 / 15 = 30.67 gives 31, and 500 / 15 =
    // 33.33 gives 33.
    const auto px = [](int twips) { return static_cast<int>(std::lround(twips / 15.0)); };
    for (std::size_t c = 0; c < std::size(rows); ++c) {
        const Row& row = rows[c];
        SCOPED_TRACE(row.caption);
        const struct {
            const char* name;
            QWidget* widget;
            QRect geometry;
        } controls[] = {
            { row.caption, form.channelCaptions[c], { px(row.captionLeft), px(row.top), px(row.captionWidth), 17 } },
            { row.field, form.valueFields[c], { px(row.fieldLeft), px(row.top), 41, 18 } },
            { row.track, form.tracks[c], { px(row.trackLeft), px(row.top), 209, 17 } },
            { row.bar, form.bars[c], { px(row.barLeft), px(row.top), 1, 17 } },
        };
        for (const auto& control : controls) {
            SCOPED_TRACE(control.name);
            EXPECT_EQ(form.findChild<QWidget*>(QString::fromLatin1(control.name)), control.widget);
            EXPECT_EQ(control.widget->geometry(), control.geometry);
        }
    }
}

// Checks sample controls of each kind against their twips divided by 15 and rounded: the box's
// left edge of 2120 gives 141.33, so 141.
TEST_F(MainWindowTest, LayoutIsTheTwipsTableAtFifteenTwipsAPixel)
{
    const std::vector<std::pair<QWidget*, QRect>> placed = {
        { form.cwText, { 141, 24, 625, 81 } }, // 2120, 360, 9375 x 1215
        { form.frameScroll, { 864, 320, 25, 57 } }, // 12960, 4800, 375 x 855
        { form.saveAllButton, { 552, 384, 73, 33 } }, // 8280, 5760, 1095 x 495
        { form.exitButton, { 768, 384, 73, 33 } }, // 11520, 5760
        { form.valueFields[5], { 568, 152, 41, 18 } }, // 8520, 2280, 615 x 270
        { form.tracks[10], { 616, 344, 209, 17 } }, // 9240, 5160, 3135 x 255
        { form.chartLeftLines[0], { 191, 144, 1, 65 } }, // 2865, 2160, 15 x 975
        { form.creditLabel, { 72, 400, 65, 17 } }, // 1080, 6000, 975 x 255
        { form.statusField, { 192, 400, 233, 33 } }, // 2880, 6000, 3495 x 495
    };
    for (const auto& [widget, rect] : placed) {
        SCOPED_TRACE(widget->objectName().toStdString());
        EXPECT_EQ(widget->geometry(), rect);
    }
    EXPECT_EQ(form.clientArea()->size(), QSize(924, 436));
    // The menu bar's height depends on the platform's style and font, so it is asked for and added
    // to the fixed client height.
    EXPECT_EQ(form.size(), QSize(924, 436 + form.menuBar()->sizeHint().height())) << "grown by the menu bar only";
    EXPECT_EQ(form.windowTitle(), "Orvane CW telemetry simple decoder Ver2.5");
    EXPECT_TRUE(HasFixedPitchAscii(form.cwText->font()));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
}

// What is centred is the window with its title bar and borders, not the client area alone. All
// three windows are opened before the loop, since its list copies their pointers once.
TEST_F(MainWindowTest, WindowsOpenWithTheirOuterFrameCentred)
{
    paste(GoodLines(2));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.listButton->click();
    form.menu(Form1::Menu::Help)->actions().constLast()->trigger();
    for (QWidget* window : { static_cast<QWidget*>(&form), static_cast<QWidget*>(form.listWindow()),
             static_cast<QWidget*>(form.aboutWindow()) }) {
        ASSERT_NE(window, nullptr);
        SCOPED_TRACE(window->objectName().toStdString());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QRect screen = window->screen()->geometry();
        // Without a frame the two sizes would be equal, and the test could not tell centring the
        // frame from centring the client area.
        ASSERT_NE(window->frameGeometry().size(), window->size()) << "the platform draws a frame";
        // Within a pixel: odd differences of size cannot be halved. The test
        // screen is narrower than the main window, which the platform then
        // keeps from going further left: only its height is centred.
        const bool fitsAcross = window->frameGeometry().width() <= screen.width();
        const auto offCentre = [&] {
            const QPoint off = window->frameGeometry().center() - screen.center();
            return std::abs(off.y()) + (fitsAcross ? std::abs(off.x()) : 0);
        };
        // The platform may place a window some time after it is exposed, so the position is polled
        // and not read once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return offCentre() <= 1; }))
            << "frame at " << window->frameGeometry().x() << ", " << window->frameGeometry().y();
    }
}

// The application has a focus widget only while one of its windows is active, hence the wait
// before asking.
TEST_F(MainWindowTest, TheCwBoxHasTheFocusWhenShown)
{
    form.show();
    ASSERT_TRUE(WaitUntilActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.cwText);
    EXPECT_EQ(form.focusWidget(), form.cwText);
}

// childAt returns the topmost visible child at a point, so each point picks one layer. The form
// must be shown first, or hidden children would be passed over.
TEST_F(MainWindowTest, ChartLinesLieOverBarsAndBarsOverTracks)
{
    FieldTexts fields = SameFields("00");
    fields[6] = "D0"; // 1.1 C: a bar a few pixels long
    paste({ CwLine(fields) });
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Row 6 starts at 248 px; its bar at 615 px, under the left line of the chart, its track at 616 px.
    ASSERT_EQ(form.bars[6]->geometry(), QRect(615, 248, 5, 17));
    // All three points are at y = 250, inside the row. 615 is shared by the line and the bar, 617
    // by the bar and the track, and 650 is past the bar's end at 619, where only the track is
    // left.
    EXPECT_EQ(form.clientArea()->childAt(615, 250), form.chartLeftLines[3]);
    EXPECT_EQ(form.clientArea()->childAt(617, 250), form.bars[6]);
    EXPECT_EQ(form.clientArea()->childAt(650, 250), form.tracks[6]);
}

// The stand-in faces run wider than the ones the layout was drawn for; the
// longest captions and six-character readings must still fit their boxes.
TEST_F(MainWindowTest, LongestCaptionsAndReadingsFitTheirBoxes)
{
    // The caption at index 5 has the narrowest box, 1350 twips or 90 px, against 105 px for the
    // others.
    for (QLabel* caption : { form.channelCaptions[5], form.channelCaptions[3], form.channelCaptions[10] }) {
        SCOPED_TRACE(caption->objectName().toStdString());
        EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), caption->width());
    }
    FieldTexts fields = SameFields("FF"); // 2500.0, 2998.0, ..., 1559.3
    paste({ CwLine(fields) });
    for (QLineEdit* field : { form.valueFields[0], form.valueFields[1], form.valueFields[5] }) {
        SCOPED_TRACE(field->objectName().toStdString());
        // Makes sure the reading has the full six characters, since a shorter one would fit
        // without proving anything.
        ASSERT_EQ(field->text().size(), 6);
        // A line edit keeps 2 px of its own on each side of the text.
        const QMargins margins = field->textMargins();
        // A field is 41 px wide, so 37 px are left for the text before its own margins are taken
        // off.
        const int room = field->width() - 4 - margins.left() - margins.right();
        EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()), room);
    }
}

} // namespace
} // namespace orvanedec::test

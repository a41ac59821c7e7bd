/*
 * Works the main window as a user would: CW text goes into Text1, arrows and buttons are clicked,
 * and the text fields, bar widths, files and recorded toolkit calls are checked. A change of the
 * box is logged to a file and decoded into form.table(); a good paste shows frame one, and
 * VScroll1 then picks the frame shown. Fixture tests share one form, toolkit and folder for their
 * whole length, while most table-driven ones build these anew for each case. folder.added() gives
 * the files that are new since it was last called, so a bare call sets the starting point for the
 * next check.
 */
#include "WindowTestSupport.h"

#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>

namespace orvanedec::test {
namespace {

const QString InvalidStartMessage = QStringLiteral("Input valid CW data");
const QString BadValueMessage = QStringLiteral("CW including a bad value!");
const QString InputCwMessage = QStringLiteral("Input CW in data box");

// Starts with the mark but ends before the first channel field.
const std::string ShortFirstLine = "HI HI 0A 1B";

// Rebuilds the line from FrameFields(line) with channel 4 replaced, so it suits lists from
// GoodLines(), where line i carries frame i. line must be below lines.size(). The list is taken by
// value, which leaves the caller's copy as it was.
std::vector<std::string> withBadField(std::vector<std::string> lines, std::size_t line, const std::string& field)
{
    FieldTexts fields = FrameFields(static_cast<int>(line));
    fields[4] = field;
    lines[line] = CwLine(fields);
    return lines;
}

// What readings() gives when no frame is shown: one empty text per channel.
QStringList empties()
{
    return QStringList(FrameTable::ChannelCount, QString());
}

TEST_F(MainWindowTest, ThreeFramePasteShowsFrameOneAndStepsToFrameTwo)
{
    paste(GoodLines(3));
    EXPECT_EQ(form.Text21->text(), "1");
    EXPECT_EQ(form.Text22->text(), "3");
    EXPECT_EQ(readings(), Frame1Readings);

    ClickArrow(form.VScroll1);
    // The bar counts from 0 and Text21 from 1, so value 1 is frame 2 and three frames give a
    // maximum of 2.
    EXPECT_EQ(form.VScroll1->value(), 1);
    EXPECT_EQ(form.VScroll1->max(), 2);
    EXPECT_EQ(form.Text21->text(), "2");
    EXPECT_EQ(form.Text22->text(), "3");
    EXPECT_EQ(readings(), Frame2Readings);

    // The first of these clicks goes from 1 to 2; the second has nowhere to go and must change
    // nothing.
    ClickArrow(form.VScroll1);
    ClickArrow(form.VScroll1);
    EXPECT_EQ(form.VScroll1->value(), 2) << "the last frame is as far as the arrow goes";
    EXPECT_EQ(readings(), Frame3Readings);

    // The single file is the log of the paste; stepping through frames writes none.
    EXPECT_EQ(folder.all().size(), 1);
    EXPECT_TRUE(toolkit.messages.isEmpty());
    EXPECT_EQ(toolkit.beeps, 0);
}

TEST_F(MainWindowTest, NewPasteShowsFrameOneWhileTheScrollBarKeepsItsPlace)
{
    paste(GoodLines(3));
    ClickArrow(form.VScroll1);
    paste(GoodLines(2));
    EXPECT_EQ(readings(), Frame1Readings);
    EXPECT_EQ(form.Text21->text(), "1");
    EXPECT_EQ(form.Text22->text(), "2");
    // After a paste the bar and the frame shown can disagree: the bar still stands at 1, where the
    // click left it, while the fields show frame one.
    EXPECT_EQ(form.VScroll1->value(), 1);
}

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
        form.Text1->setPlainText(JoinLines(c.before));
        ClickArrow(form.VScroll1);
        // Without this the case would prove nothing, as the bar would never have lost its room to
        // move.
        ASSERT_LE(form.VScroll1->max(), 0);

        form.Text1->setPlainText(JoinLines(GoodLines(3)));
        EXPECT_EQ(form.VScroll1->value(), 0) << "the paste does not move the bar";
        EXPECT_EQ(Readings(form), Frame1Readings);
        // By the time this click steps, the range must have grown back to fit three frames; with a
        // maximum still at 0 the value would be held there and frame 2 never reached.
        ClickArrow(form.VScroll1);
        EXPECT_EQ(form.VScroll1->value(), 1);
        EXPECT_EQ(form.Text21->text(), "2");
        EXPECT_EQ(Readings(form), Frame2Readings);
    }
}

TEST_F(MainWindowTest, StartTestFailureKeepsTheEarlierFrameAndEmptiesTheBox)
{
    paste(GoodLines(3));
    ClickArrow(form.VScroll1);
    const std::vector<int> barsBefore = barPixels();
    // Drops the log of the good paste from the count, so that only the rejected one is seen below.
    folder.added();

    // Frame 7 has other field values than the three frames pasted before, so a rejected line that
    // got into the table or the fields would show in the readings.
    const std::string rejected = CwLine(FrameFields(7), "Hi Hi");
    paste({ rejected });

    EXPECT_EQ(toolkit.beeps, 1);
    EXPECT_EQ(toolkit.messages, QStringList { InvalidStartMessage });
    EXPECT_TRUE(form.Text1->toPlainText().isEmpty());
    // A failed start mark leaves the decoded frames and the frame shown alone; a bad value, tested
    // further down, clears them.
    EXPECT_EQ(readings(), Frame2Readings);
    EXPECT_EQ(form.Text21->text(), "2");
    EXPECT_EQ(form.Text22->text(), "3");
    EXPECT_EQ(barPixels(), barsBefore);

    const QStringList logs = folder.added();
    ASSERT_EQ(logs.size(), 1) << "the rejected paste is logged too";
    EXPECT_TRUE(logs[0].endsWith("_log.txt"));
    // The log holds the text as pasted although the box is empty by now, with one CR LF added at
    // its end.
    EXPECT_EQ(folder.bytes(logs[0]), QByteArray::fromStdString(rejected) + "\r\n");
}

TEST(MainWindowStartMark, OnlyHiHiInOneCaseOpensAPaste)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool accepted;
    };
    // Stands second in the last two cases: a good line further down must not make up for a first
    // line without the mark.
    const std::string good = CwLine(FrameFields(0));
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
        form.Text1->setPlainText(JoinLines(c.lines));
        // Each accepted case has one good line, hence one frame; after a rejection the new form's
        // count field stays empty.
        EXPECT_EQ(form.Text22->text(), c.accepted ? "1" : "");
        EXPECT_EQ(form.Text1->toPlainText().isEmpty(), !c.accepted);
        EXPECT_EQ(toolkit.beeps, c.accepted ? 0 : 1);
        EXPECT_EQ(toolkit.messages, c.accepted ? QStringList() : QStringList { InvalidStartMessage });
    }
}

TEST_F(MainWindowTest, BadValueOnTheThirdLineClearsEverything)
{
    // "ZZ" has no hex digit at all, while "7G" starts with one, so a reader that stops at the
    // first wrong character would take it for 7.
    for (const char* field : { "ZZ", "7G" }) {
        SCOPED_TRACE(field);
        // Both rounds use the fixture's one toolkit, so the counts of the first must go before the
        // second.
        toolkit.messages.clear();
        toolkit.beeps = 0;
        paste(GoodLines(3));
        ClickArrow(form.VScroll1);
        form.Command4->click(); // leaves a status message for the reset to clear
        ASSERT_FALSE(form.Text13->text().isEmpty());
        folder.added();

        // The bad field is in the last of three lines, so two frames have been read before the
        // parser meets it, and the reset has something to take back.
        paste(withBadField(GoodLines(3), 2, field));

        EXPECT_EQ(toolkit.beeps, 1);
        EXPECT_EQ(toolkit.messages, QStringList { BadValueMessage });
        EXPECT_EQ(readings(), empties());
        EXPECT_EQ(barPixels(), std::vector<int>(FrameTable::ChannelCount, 0));
        EXPECT_TRUE(form.Text1->toPlainText().isEmpty());
        EXPECT_TRUE(form.Text13->text().isEmpty());
        EXPECT_TRUE(form.Text21->text().isEmpty());
        EXPECT_TRUE(form.Text22->text().isEmpty());
        // The bar goes back to 0 here, from the 1 that the click above set; an accepted paste
        // leaves it where it is.
        EXPECT_EQ(form.VScroll1->value(), 0);
        for (int frame = 0; frame < 2; ++frame) // the two frames accepted before the bad line
            for (int c = 0; c < FrameTable::ChannelCount; ++c)
                EXPECT_TRUE(form.table().cell(frame, c).empty()) << "frame " << frame << " channel " << c;
        EXPECT_EQ(folder.added().size(), 1) << "the rejected paste is logged";
    }
}

TEST(MainWindowPaste, ShortOrBlankLinesEndThePasteQuietly)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int frames;
    };
    std::vector<std::string> blankBetween = GoodLines(3);
    // Gives good, good, blank, good: reading ends at the blank, so the count is 2 and not 3.
    blankBetween.insert(blankBetween.begin() + 2, "");
    std::vector<std::string> trailingBreak = GoodLines(3);
    trailingBreak.push_back("");
    std::vector<std::string> shortThird = GoodLines(4);
    // The line after the short one is good again, which shows that reading stops there instead of
    // skipping the short line.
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
        form.Text1->setPlainText(JoinLines(c.lines));
        EXPECT_EQ(form.table().FrameCount, c.frames);
        EXPECT_EQ(form.Text22->text(), c.frames > 0 ? QString::number(c.frames) : QString());
        // Ending early is no error: the box keeps its text, including the lines that were not
        // read.
        EXPECT_FALSE(form.Text1->toPlainText().isEmpty());
        EXPECT_TRUE(toolkit.messages.isEmpty());
        EXPECT_EQ(toolkit.beeps, 0);
        if (c.frames > 0) {
            // Five clicks are more than the longest case needs, two for three frames, so the bar
            // is sure to be pushed against its end.
            for (int i = 0; i < 5; ++i)
                ClickArrow(form.VScroll1);
            EXPECT_EQ(form.VScroll1->value(), c.frames - 1) << "frames after the stop are not reachable";
            EXPECT_EQ(form.Text21->text(), QString::number(c.frames));
        }
    }
}

TEST_F(MainWindowTest, TypingAFirstLetterClearsTheBoxAtOnce)
{
    form.Text1->setFocus();
    // One letter is already a change of the text, and "H" is too short to hold the start mark, so
    // it is rejected like a wrong paste.
    QTest::keyClicks(form.Text1, "H");
    EXPECT_TRUE(form.Text1->toPlainText().isEmpty());
    EXPECT_EQ(toolkit.beeps, 1);
    EXPECT_EQ(toolkit.messages, QStringList { InvalidStartMessage });
    const QStringList logs = folder.added();
    // Emptying the box is itself a change of its text; it must not be logged or checked as a
    // paste, or one keystroke would leave two files.
    ASSERT_EQ(logs.size(), 1) << "the emptied box writes no log of its own";
    EXPECT_EQ(folder.bytes(logs[0]), "H\r\n");
}

TEST_F(MainWindowTest, EveryChangeWritesALogOfTheBoxWithCrLfBreaks)
{
    const std::vector<std::string> lines = GoodLines(3);
    // The expected text is the same for LF and CR LF input, since the box keeps line breaks and
    // not the characters they came from.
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
        form.Text1->clear(); // the same text again would be no change
        form.Text1->setPlainText(c.boxText);
        const QStringList logs = folder.added();
        // The clear() above adds no file, so the one log comes from setPlainText().
        ASSERT_EQ(logs.size(), 1);
        EXPECT_EQ(folder.bytes(logs[0]), c.log);
        EXPECT_EQ(form.Text22->text(), "3");
    }

    // Deleting one character of an accepted paste logs and decodes it again.
    form.Text1->setPlainText(JoinLines(lines));
    // Takes the log of the full paste out of the count before the key is pressed.
    folder.added();
    form.Text1->moveCursor(QTextCursor::End);
    QTest::keyClick(form.Text1, Qt::Key_Backspace);
    const QStringList logs = folder.added();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(folder.bytes(logs[0]), crLfText.chopped(1) + "\r\n");
    // Frame 2, channel 10 was 2 x 3 + 10 = 16, hex "10"; the backspace leaves "1", and a single
    // digit is still a good value.
    EXPECT_EQ(form.table().cell(2, 10), "1") << "the shortened last field was read again";
    EXPECT_TRUE(toolkit.messages.isEmpty());
}

TEST_F(MainWindowTest, SaveAllWritesEveryFrameOfTheTable)
{
    paste(GoodLines(7));
    ClickArrow(form.VScroll1); // the report does not follow the frame shown
    form.Command4->click();

    // The paste has left its own log in the folder; the filter keeps the report only.
    const QStringList saved = folder.added().filter("_all.txt");
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(form.Text13->text(), "Saved as  " + saved[0]);
    EXPECT_TRUE(toolkit.messages.isEmpty());

    const QByteArray bytes = folder.bytes(saved[0]);
    EXPECT_TRUE(bytes.endsWith("\r\n\r\n\r\n"));
    const QStringList lines = QString::fromLatin1(bytes).split("\r\n");
    // 95 pieces: the date line and a blank, 13 per frame (heading, 11 channels, blank), and two
    // empty ones from the breaks that end the file.
    ASSERT_EQ(lines.size(), 2 + 7 * 13 + 2);
    EXPECT_TRUE(QRegularExpression(R"(^YMD \d{4}\.\d{1,2}\.\d{1,2} all_data$)").match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], "");
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[2 + 13 * i], QStringLiteral("[#%1/7]").arg(i + 1));
        EXPECT_EQ(lines[2 + 13 * i + 12], "");
    }
    EXPECT_EQ(lines.mid(3, 11), ChannelLines(Frame1Readings));
    EXPECT_EQ(lines.mid(16, 11), ChannelLines(Frame2Readings));
    EXPECT_FALSE(bytes.contains("\r\r")) << "no CR doubled";
}

TEST_F(MainWindowTest, SaveAllAfterAShortFirstLineWritesOnlyTheHeader)
{
    paste({ ShortFirstLine });
    // A box with text but no frame can still be saved; only after Clear, as the next test shows,
    // does the button ask for input instead.
    form.Command4->click();
    const QStringList saved = folder.added().filter("_all.txt");
    ASSERT_EQ(saved.size(), 1);
    const QString text = QString::fromLatin1(folder.bytes(saved[0]));
    EXPECT_TRUE(QRegularExpression(R"(^YMD \d{4}\.\d{1,2}\.\d{1,2} all_data\r\n\r\n\r\n$)").match(text).hasMatch())
        << text.toStdString();
    EXPECT_EQ(form.Text13->text(), "Saved as  " + saved[0]);
}

TEST_F(MainWindowTest, ClearThenSaveAllAsksForInput)
{
    paste(GoodLines(3));
    // Takes the paste's log out of the count, so that the check for no new files below covers both
    // the Clear and the refused save.
    folder.added();
    form.Command1->click();
    EXPECT_TRUE(form.Text1->toPlainText().isEmpty());
    EXPECT_EQ(readings(), empties());
    EXPECT_TRUE(form.Text21->text().isEmpty());
    EXPECT_TRUE(form.Text22->text().isEmpty());

    form.Command4->click();
    // Asking for input is a message without a beep, unlike the rejection of a paste, and no report
    // file is started.
    EXPECT_EQ(toolkit.messages, QStringList { InputCwMessage });
    EXPECT_EQ(toolkit.beeps, 0);
    EXPECT_TRUE(folder.added().isEmpty());

    form.Command1->click();
    EXPECT_EQ(toolkit.messages.size(), 1) << "a second Clear does not complain";
    EXPECT_TRUE(form.Text1->toPlainText().isEmpty());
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
    // 0F and 10 are neighbours on either side of zero, -.6 and 5.9. A reading below zero gets no
    // bar at all, and one just above it gets a single pixel.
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
        EXPECT_EQ(form.Text7->text(), c.reading);
        // The -1 in others only holds the place of channel 5, the power, whose width comes from
        // the case. A full-scale bar is 3135 / 15 = 209 pixels, so the 326 for FF shows that bars
        // are not cut off at full scale.
        std::vector<int> want = others;
        want[5] = c.powerPixels;
        EXPECT_EQ(barPixels(), want);
    }

    // A bar hidden for one frame comes back on the next.
    FieldTexts low = SameFields("FF");
    low[5] = "00";
    paste({ CwLine(low), CwLine(SameFields("FF")) });
    EXPECT_EQ(BarPixels(form.Label65), 0);
    ClickArrow(form.VScroll1);
    EXPECT_EQ(BarPixels(form.Label65), 326);
}

TEST_F(MainWindowTest, ScrollingWithoutAnAcceptedFrameShowsNothingStale)
{
    paste(GoodLines(3));
    ClickArrow(form.VScroll1);
    paste({ ShortFirstLine });
    // The short line was accepted as a paste but left no frame, while the fields and the bar still
    // come from the paste before.
    ASSERT_EQ(form.table().FrameCount, 0);

    // The two clicks start differently: the first finds the bar at 1 from the earlier paste, the
    // second finds it at 0 with no room to move.
    for (int click = 0; click < 2; ++click) {
        SCOPED_TRACE(click);
        ClickArrow(form.VScroll1);
        EXPECT_EQ(form.VScroll1->value(), 0);
        // The maximum is the frame count less one, so -1 without frames; the value must still stop
        // at 0 and not follow it below.
        EXPECT_EQ(form.VScroll1->max(), -1);
        EXPECT_EQ(readings(), empties());
        EXPECT_EQ(barPixels(), std::vector<int>(FrameTable::ChannelCount, 0));
        EXPECT_NE(form.Text21->text(), "2");
    }
    EXPECT_TRUE(toolkit.messages.isEmpty());
}

TEST(MainWindowPaste, KeepsTheFirst51FramesAndSaysSo)
{
    struct Case {
        const char* name;
        int goodLines;
        bool trailingBreak;
        bool cut;
    };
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
        form.Text1->setPlainText(JoinLines(GoodLines(c.goodLines)) + (c.trailingBreak ? "\n" : ""));
        EXPECT_EQ(form.table().FrameCount, 51);
        EXPECT_EQ(form.Text22->text(), "51");
        if (c.cut) {
            EXPECT_TRUE(form.Text13->text().contains("first 51 frames")) << form.Text13->text().toStdString();
        } else {
            EXPECT_TRUE(form.Text13->text().isEmpty()) << form.Text13->text().toStdString();
        }
        EXPECT_TRUE(toolkit.messages.isEmpty());

        // Jumps to the end as a user's drag would; the value is 50, as the bar counts from 0.
        form.VScroll1->triggerAction(QAbstractSlider::SliderToMaximum);
        EXPECT_EQ(form.VScroll1->value(), 50);
        EXPECT_EQ(form.Text21->text(), "51");
        // The 51st line carries FrameFields(50), whose channel 0 is 50 x 3 = 150, hex 96. A table
        // that kept the last frames instead of the first would show another reading in the longer
        // cases.
        EXPECT_EQ(form.Text2->text(), "1470.6") << "frame 51 is the 51st line (field 96)";
    }
}

TEST(MainWindowFiles, PasteIsDecodedWhenItsLogCannotBeWritten)
{
    for (const FolderBreak& broken : FolderBreaks) {
        SCOPED_TRACE(broken.name);
        QTemporaryDir base;
        const QString folder = OutputFolder(base);
        // The folder is broken before the form exists, so even the first log fails.
        broken.apply(base);
        FakeToolkit toolkit;
        Form1 form(folder, toolkit);
        form.Text1->setPlainText(JoinLines(GoodLines(3)));
        EXPECT_EQ(form.Text22->text(), "3");
        EXPECT_EQ(form.Text1->toPlainText(), JoinLines(GoodLines(3)));
        ClickArrow(form.VScroll1);
        EXPECT_EQ(form.Text2->text(), Frame2Readings[0]);
        EXPECT_TRUE(form.Text13->text().contains("not saved")) << form.Text13->text().toStdString();

        form.Text1->moveCursor(QTextCursor::End);
        // A second change with a second failed log; the last field shrinks from "10" to "1", which
        // still reads, so three frames remain.
        QTest::keyClick(form.Text1, Qt::Key_Backspace);
        EXPECT_EQ(form.Text22->text(), "3");
        EXPECT_TRUE(toolkit.messages.isEmpty()) << "no message box per keystroke";
        EXPECT_EQ(toolkit.beeps, 0);
    }
}

TEST(MainWindowFiles, SaveAllThatCannotWriteSaysWhichFile)
{
    for (const FolderBreak& broken : FolderBreaks) {
        SCOPED_TRACE(broken.name);
        QTemporaryDir base;
        FakeToolkit toolkit;
        Form1 form(OutputFolder(base), toolkit);
        form.Text1->setPlainText(JoinLines(GoodLines(3)));
        form.Command4->click();
        // The first save has to work, so that its message stands in Text13 and the failed save has
        // something to remove.
        ASSERT_TRUE(form.Text13->text().startsWith("Saved as  "));

        broken.apply(base);
        form.Command4->click();
        ASSERT_EQ(toolkit.messages.size(), 1);
        // The name carries the time of the save, so the test matches its pattern and not a fixed
        // text.
        EXPECT_TRUE(QRegularExpression(R"(orvanecw\d+_\d+_all\.txt)").match(toolkit.messages[0]).hasMatch())
            << toolkit.messages[0].toStdString();
        EXPECT_FALSE(form.Text13->text().contains("Saved as")) << "the earlier save's message is gone";
        EXPECT_EQ(toolkit.beeps, 0);
    }
}

TEST_F(MainWindowTest, SecondSaveInTheSameSecondTakesTheNextName)
{
    paste(GoodLines(2));
    QStringList saved;
    // The two clicks must fall in one second; the rare pair that straddles one is tried again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        form.Command4->click();
        form.Command4->click();
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        saved = folder.added().filter("_all.txt");
        if (before == after)
            break;
        // Clears the pair that straddled two seconds; if that happens five times, the size check
        // below fails instead of judging such a pair.
        saved.clear();
    }
    ASSERT_EQ(saved.size(), 2);
    const QString second = saved.filter("-2_all.txt").value(0);
    ASSERT_FALSE(second.isEmpty()) << saved.join(' ').toStdString();
    // "-2_all.txt" is 10 characters long; cutting it off leaves the part that both names share.
    const QString first = second.chopped(10) + "_all.txt";
    EXPECT_TRUE(saved.contains(first)) << saved.join(' ').toStdString();
    EXPECT_EQ(form.Text13->text(), "Saved as  " + second);
    // The table did not change between the clicks, so the two reports must match; a first file
    // emptied or added to by the second save would differ.
    EXPECT_EQ(folder.bytes(first), folder.bytes(second)) << "the first file was kept whole";
}

TEST_F(MainWindowTest, ExitAndClosingTheWindowEndTheProgram)
{
    form.show();
    form.Command2->click();
    EXPECT_EQ(toolkit.ends, 1);
    // The fake endProgram() returns, so the window is still there after Exit and closing it asks a
    // second time.
    form.close();
    EXPECT_EQ(toolkit.ends, 2);
}

TEST_F(MainWindowTest, ControlsCarryTheirNames)
{
    const std::vector<std::pair<const char*, QWidget*>> controls = {
        { "Text1", form.Text1 },
        { "Picture1", form.Picture1 },
        { "VScroll1", form.VScroll1 },
        { "Command1", form.Command1 },
        { "Command2", form.Command2 },
        { "Command3", form.Command3 },
        { "Command4", form.Command4 },
        { "Label36", form.Label36 },
        { "Label37", form.Label37 },
        { "Text13", form.Text13 },
        { "Text15", form.Text15 },
        { "Text21", form.Text21 },
        { "Text22", form.Text22 },
        { "Text2", form.Text2 },
        { "Text12", form.Text12 },
        { "Label5", form.Label5 },
        { "Label79", form.Label79 },
        { "Label15", form.Label15 },
        { "Label89", form.Label89 },
        { "Label25", form.Label25 },
        { "Label35", form.Label35 },
        { "Label3", form.Label3 },
        { "Label20", form.Label20 },
        { "Label24", form.Label24 },
    };
    for (const auto& [name, widget] : controls) {
        SCOPED_TRACE(name);
        ASSERT_NE(widget, nullptr);
        // Looks the control up by its object name, which ties the name to the very widget that the
        // member points to.
        EXPECT_EQ(form.findChild<QWidget*>(QString::fromLatin1(name)), widget);
    }
    EXPECT_EQ(form.Command1->text(), "Clear");
    EXPECT_EQ(form.Command2->text(), "Exit");
    EXPECT_EQ(form.Command3->text(), "List");
    EXPECT_EQ(form.Command4->text(), "Save all");
}

TEST_F(MainWindowTest, LayoutIsTheTwipsTableAtFifteenTwipsAPixel)
{
    // Each pixel value is twips / 15. Only the left edge of Text1 does not divide evenly: 2120 /
    // 15 = 141.3, placed at 141.
    const std::vector<std::pair<QWidget*, QRect>> placed = {
        { form.Text1, { 141, 24, 625, 81 } }, // 2120, 360, 9375 x 1215
        { form.VScroll1, { 864, 320, 25, 57 } }, // 12960, 4800, 375 x 855
        { form.Command4, { 552, 384, 73, 33 } }, // 8280, 5760, 1095 x 495
        { form.Command2, { 768, 384, 73, 33 } }, // 11520, 5760
        { form.Text7, { 568, 152, 41, 18 } }, // 8520, 2280, 615 x 270
        { form.Label79, { 616, 344, 209, 17 } }, // 9240, 5160, 3135 x 255
        { form.Label12, { 191, 144, 1, 65 } }, // 2865, 2160, 15 x 975
        { form.Label36, { 72, 400, 65, 17 } }, // 1080, 6000, 975 x 255
        { form.Text13, { 192, 400, 233, 33 } }, // 2880, 6000, 3495 x 495
    };
    for (const auto& [widget, rect] : placed) {
        SCOPED_TRACE(widget->objectName().toStdString());
        EXPECT_EQ(widget->geometry(), rect);
    }
    EXPECT_EQ(form.clientArea()->size(), QSize(924, 436));
    EXPECT_EQ(form.size(), QSize(924, 436 + form.menuBar()->sizeHint().height())) << "grown by the menu bar only";
    EXPECT_EQ(form.windowTitle(), "Orvane CW telemetry simple decoder Ver2.5");
    EXPECT_TRUE(HasFixedPitchAscii(form.Text1->font()));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST_F(MainWindowTest, TheCwBoxHasTheFocusWhenShown)
{
    form.show();
    // QApplication::focusWidget() is null while no window is active, so the check has to wait for
    // the window system.
    ASSERT_TRUE(WaitUntilActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.Text1);
    EXPECT_EQ(form.focusWidget(), form.Text1);
}

TEST_F(MainWindowTest, ChartLinesLieOverBarsAndBarsOverTracks)
{
    FieldTexts fields = SameFields("00");
    fields[6] = "D0"; // 1.1 C: a bar a few pixels long
    paste({ CwLine(fields) });
    form.show();
    // Waits until the window is on screen, so the labels are visible when childAt() looks for
    // them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Row 6 starts at 248 px; its bar at 615 px, under the left line of the chart, its track at 616 px.
    ASSERT_EQ(form.Label85->geometry(), QRect(615, 248, 5, 17));
    // childAt() gives the topmost widget at a point. The bar covers 615 to 619: at 615 the chart
    // line lies over it, at 617 it lies over its track, and 650 is past its end, where the track
    // shows.
    EXPECT_EQ(form.clientArea()->childAt(615, 250), form.Label20);
    EXPECT_EQ(form.clientArea()->childAt(617, 250), form.Label85);
    EXPECT_EQ(form.clientArea()->childAt(650, 250), form.Label75);
}

// The stand-in faces run wider than the ones the layout was drawn for; the
// longest captions and six-character readings must still fit their boxes.
TEST_F(MainWindowTest, LongestCaptionsAndReadingsFitTheirBoxes)
{
    for (QLabel* caption : { form.Label30, form.Label28, form.Label35 }) {
        SCOPED_TRACE(caption->objectName().toStdString());
        EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), caption->width());
    }
    FieldTexts fields = SameFields("FF"); // 2500.0, 2998.0, ..., 1559.3
    paste({ CwLine(fields) });
    for (QLineEdit* field : { form.Text2, form.Text3, form.Text7 }) {
        SCOPED_TRACE(field->objectName().toStdString());
        // Makes sure the readings have the full six characters, such as 2500.0; shorter ones would
        // fit and prove nothing.
        ASSERT_EQ(field->text().size(), 6);
        // A line edit keeps 2 px of its own on each side of the text.
        const QMargins margins = field->textMargins();
        const int room = field->width() - 4 - margins.left() - margins.right();
        EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()), room);
    }
}

} // namespace
} // namespace orvanedec::test

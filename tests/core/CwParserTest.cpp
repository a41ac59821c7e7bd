// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CwParser.h"

#include "support/CwLines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orvanedec {
namespace {

using test::CwLine;
using test::FieldTexts;
using test::FrameFields;
using test::GoodLines;
using test::SameFields;

// Drives the parser with lists of text lines and checks three results together: the outcome it
// returns, the rows and counters it leaves in the FrameTable, and how often it notifies. ParseRun
// carries the outcome and the notification count out of parse, while the table stays with the
// caller, so a test can parse twice into one table and see what survives. The expected order for a
// line is to remove spaces, store the fields, test completeness, then test the values, with the
// start mark tested ahead of these on the first line only. The closing tests cover the line limit
// and the checks for characters that shift fields.
struct ParseRun {
    ParseOutcome outcome = ParseOutcome::Complete;
    int notified = 0;
};

ParseRun parse(const std::vector<std::string>& lines, FrameTable& table)
{
    ParseRun run;
    // The callback counts calls, which lets tests show that a frame is announced once when
    // accepted and not at all when refused.
    run.outcome = ParseCwText(lines, table, [&] { ++run.notified; });
    return run;
}

FieldTexts rowOf(const FrameTable& table, int frame)
{
    // Reads the row whether or not FrameCount includes it, which is how tests see refused or
    // left-over rows. The frame must lie inside the grid.
    FieldTexts row;
    for (int c = 0; c < FrameTable::ChannelCount; ++c)
        row[static_cast<std::size_t>(c)] = table.cell(frame, c);
    return row;
}

// The line with its last n characters cut off; every test line ends in ASCII.
std::string cutShort(std::string line, std::size_t n)
{
    // Counts bytes, not characters, and n must not exceed the line's length, or the subtraction
    // wraps around.
    line.resize(line.size() - n);
    return line;
}

// frameCount is checked against both the table's counter and the number of notifications, as the
// two must agree after a parse.
struct LineCase {
    const char* name;
    std::string line;
    ParseOutcome want;
    int frameCount;
};

void expectFirstLine(const std::vector<LineCase>& cases)
{
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh table for each case, so no row or count carries over from the one before.
        FrameTable table;
        const ParseRun run = parse({ c.line }, table);
        EXPECT_EQ(run.outcome, c.want);
        EXPECT_EQ(table.FrameCount, c.frameCount);
        EXPECT_EQ(run.notified, c.frameCount);
    }
}

TEST(CwParserTest, StartMark)
{
    const FieldTexts f = SameFields("00");
    // Spaces are removed before the mark is compared, so any spacing of HIHI or hihi passes, but
    // the four letters must share one case. A tab is not removed and takes up one of the four
    // positions.
    expectFirstLine({
        { "upper case with space", CwLine(f, "HI HI"), ParseOutcome::Complete, 1 },
        { "lower case with space", CwLine(f, "hi hi"), ParseOutcome::Complete, 1 },
        { "upper case without space", CwLine(f, "HIHI"), ParseOutcome::Complete, 1 },
        { "lower case without space", CwLine(f, "hihi"), ParseOutcome::Complete, 1 },
        { "spaces before the mark", CwLine(f, "  H I H I"), ParseOutcome::Complete, 1 },
        { "ideographic space in the mark", CwLine(f, "HI\u3000HI"), ParseOutcome::Complete, 1 },
        { "mixed case", CwLine(f, "Hi Hi"), ParseOutcome::InvalidStart, 0 },
        { "upper then lower", CwLine(f, "HI hi"), ParseOutcome::InvalidStart, 0 },
        { "full-width letters", CwLine(f, "ＨＩＨＩ"), ParseOutcome::InvalidStart, 0 },
        { "tab before the mark", CwLine(f, "\tHIH"), ParseOutcome::InvalidStart, 0 },
        { "empty first line", "", ParseOutcome::InvalidStart, 0 },
        { "three characters", "HI H", ParseOutcome::InvalidStart, 0 },
    });
}

TEST(CwParserTest, StartTestComesBeforeCompletenessTest)
{
    // "Hi Hi 0A 1B" fails both tests and must report the mark. With a good mark, the same short
    // line only stops the parse.
    expectFirstLine({
        { "short line with the mark", "HI HI 0A 1B", ParseOutcome::Stopped, 0 },
        { "mark alone", "HI HI", ParseOutcome::Stopped, 0 },
        { "short line without the mark", "Hi Hi 0A 1B", ParseOutcome::InvalidStart, 0 },
    });
}

TEST(CwParserTest, LineLength)
{
    const std::string full = CwLine(SameFields("12")); // 50 characters once spaces are gone
    // Without spaces, the eleven two-character fields fill positions 28 to 49, counted from 0. At
    // 49 characters the last field still has one digit and the line counts; at 48 it is empty and
    // the line is incomplete. That test comes before the hexadecimal one, so a short line of ZZ
    // fields is Stopped, not BadValue. Each field is written with a space before it, so cutting 11
    // * 3 characters removes them all and leaves 28.
    expectFirstLine({
        { "50 characters", full, ParseOutcome::Complete, 1 },
        { "49 characters", cutShort(full, 1), ParseOutcome::Complete, 1 },
        { "48 characters", cutShort(full, 2), ParseOutcome::Stopped, 0 },
        { "28 characters", cutShort(full, 11 * 3), ParseOutcome::Stopped, 0 },
        { "anything after character 50 is not read", full + " ZZ GG end of beacon", ParseOutcome::Complete, 1 },
        { "short line with non-hex fields", cutShort(CwLine(SameFields("ZZ")), 2), ParseOutcome::Stopped, 0 },
        { "one-character field that is not hex", cutShort(full, 2) + "G", ParseOutcome::BadValue, 0 },
    });
}

TEST(CwParserTest, FortyNineCharactersGiveChannel10OneCharacter)
{
    FrameTable table;
    FieldTexts fields = FrameFields(0);
    fields[10] = "a";
    ASSERT_EQ(parse({ CwLine(fields) }, table).outcome, ParseOutcome::Complete);
    // The single digit is stored as it came, without padding to two characters.
    EXPECT_EQ(rowOf(table, 0), fields);
}

TEST(CwParserTest, ShortLineStoresItsFieldsBeforeStopping)
{
    FrameTable table;
    ASSERT_EQ(parse({ cutShort(CwLine(FrameFields(0)), 2) }, table).outcome, ParseOutcome::Stopped);
    // Storing comes before the completeness test, so a refused line still changes its row. Only
    // FrameCount tells whether a row is valid.
    EXPECT_EQ(table.cell(0, 9), "09");
    EXPECT_EQ(table.cell(0, 10), "");
}

struct FieldCase {
    const char* name;
    std::string field;
    ParseOutcome want;
    std::string stored;
};

TEST(CwParserTest, FieldValues)
{
    // Only hexadecimal digits pass, so signs that a number parser might accept are refused. The
    // stored text is the field as read even when the outcome is BadValue. Positions count
    // characters, not bytes: the full-width letter takes one place, and the ideographic space
    // disappears before fields are cut.
    const std::vector<FieldCase> cases = {
        { "digit then letter past F", "7G", ParseOutcome::BadValue, "7G" },
        { "letter past F first", "G7", ParseOutcome::BadValue, "G7" },
        { "plus sign", "+1", ParseOutcome::BadValue, "+1" },
        { "minus sign", "-1", ParseOutcome::BadValue, "-1" },
        { "tab is not removed", "1\t", ParseOutcome::BadValue, "1\t" },
        { "full-width letter is one character", "Ｆ1", ParseOutcome::BadValue, "Ｆ1" },
        { "lower case", "ff", ParseOutcome::Complete, "ff" },
        { "mixed case", "aB", ParseOutcome::Complete, "aB" },
        { "ideographic space inside a field", "1\u30002", ParseOutcome::Complete, "12" },
    };
    for (const FieldCase& c : cases) {
        // The first, a middle and the last channel, so that both ends of the field area are
        // covered.
        for (int channel : { 0, 5, 10 }) {
            SCOPED_TRACE(std::string(c.name) + ", channel " + std::to_string(channel));
            FieldTexts fields = FrameFields(1);
            fields[static_cast<std::size_t>(channel)] = c.field;
            FrameTable table;
            EXPECT_EQ(parse({ CwLine(fields) }, table).outcome, c.want);
            EXPECT_EQ(table.cell(0, channel), c.stored);
            // The fields around it stay where they belong.
            if (channel > 0) {
                EXPECT_EQ(table.cell(0, channel - 1), fields[static_cast<std::size_t>(channel - 1)]);
            }
            if (channel < 10) {
                EXPECT_EQ(table.cell(0, channel + 1), fields[static_cast<std::size_t>(channel + 1)]);
            }
        }
    }
}

TEST(CwParserTest, BadValueOnALaterLineKeepsTheFramesBeforeIt)
{
    std::vector<std::string> lines = GoodLines(4);
    FieldTexts bad = FrameFields(2);
    bad[4] = "7G";
    lines[2] = CwLine(bad);
    FrameTable table;
    const ParseRun run = parse(lines, table);
    EXPECT_EQ(run.outcome, ParseOutcome::BadValue);
    EXPECT_EQ(table.FrameCount, 2);
    EXPECT_EQ(run.notified, 2);
    EXPECT_EQ(rowOf(table, 2), bad);
}

TEST(CwParserTest, IdeographicSpacesAreRemovedLikeSpaces)
{
    std::string line;
    // Goes byte by byte, which works because the generated line is plain ASCII here.
    for (char ch : CwLine(FrameFields(3)))
        line += ch == ' ' ? std::string("\u3000") : std::string(1, ch);
    FrameTable table;
    ASSERT_EQ(parse({ line }, table).outcome, ParseOutcome::Complete);
    EXPECT_EQ(rowOf(table, 0), FrameFields(3));
}

TEST(CwParserTest, WithoutSpacesRemovesBothSpacesAndReplacesEachMalformedByte)
{
    struct Case {
        const char* name;
        std::string line;
        std::string want;
    };
    // Each byte that cannot be part of valid UTF-8 becomes one U+FFFD, so a truncated three-byte
    // space yields two and an encoded surrogate three. This keeps later positions predictable. The
    // NUL case passes explicit lengths because a plain literal would end at the NUL.
    const Case cases[] = {
        { "spaces", " HI HI 4F  ", "HIHI4F" },
        { "ideographic spaces", "\u3000HI\u3000HI\u3000", "HIHI" },
        { "other characters kept", "\u00e9 \uff11\t\u200b\U0001F4E1\ufffd", "\u00e9\uff11\t\u200b\U0001F4E1\ufffd" },
        { "NUL kept", std::string("A\0 B", 4), std::string("A\0B", 3) },
        { "stray continuation", "A\x80 B", "A\ufffdB" },
        { "ideographic space cut short", "A\xe3\x80 B", "A\ufffd\ufffdB" },
        { "sequence cut off at the end", "A \xe3\x80", "A\ufffd\ufffd" },
        { "overlong space", "A\xc0\xa0Z", "A\ufffd\ufffdZ" },
        { "encoded surrogate", "\xed\xa0\x80", "\ufffd\ufffd\ufffd" },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WithoutSpaces(c.line), c.want);
    }
}

TEST(CwParserTest, TabsStayAndMoveTheFields)
{
    std::string line = CwLine(FrameFields(0));
    // find returns the first match, which is in the filler; channel 10 of this frame also holds
    // 0A.
    line.insert(line.find("0A"), "\t"); // between the start mark and the filler
    FrameTable table;
    ASSERT_EQ(parse({ line }, table).outcome, ParseOutcome::Complete);
    // Everything moves one character on: the filler's last "F" joins channel 0.
    EXPECT_EQ(table.cell(0, 0), "F0");
    // Channel 1 now takes the last digit of 00 and the first of 01. Channel 10 takes the 9 of 09
    // and the 0 of 0A, and the final A falls beyond character 50 and is lost.
    EXPECT_EQ(table.cell(0, 1), "00");
    EXPECT_EQ(table.cell(0, 10), "90");
}

TEST(CwParserTest, FullWidthCharacterCountsAsOnePosition)
{
    std::string line = CwLine(FrameFields(0));
    // Both replacements swap two characters for two, so the fields must not move although the byte
    // count grows. They also show that the filler is not checked for hexadecimal digits.
    line.replace(line.find("0A"), 2, "0Ａ"); // three bytes in UTF-8, one character
    line.replace(line.find("3D"), 2, "ｈ\u3042");
    FrameTable table;
    ASSERT_EQ(parse({ line }, table).outcome, ParseOutcome::Complete);
    EXPECT_EQ(rowOf(table, 0), FrameFields(0));
}

TEST(CwParserTest, LaterLinesNeedNoStartMark)
{
    FrameTable table;
    // The mark is compared on the first line only, but later lines still need four characters in
    // its place, or their fields would move.
    const ParseRun run
        = parse({ CwLine(FrameFields(0)), CwLine(FrameFields(1), "Hi Hi"), CwLine(FrameFields(2), "0000") }, table);
    EXPECT_EQ(run.outcome, ParseOutcome::Complete);
    EXPECT_EQ(table.FrameCount, 3);
}

TEST(CwParserTest, ShortLineEndsTheParse)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int frameCount;
    };
    const std::string shortLine = cutShort(CwLine(FrameFields(9)), 2);
    // Lines after the short one are not read, even if they are complete. An empty line at the very
    // end also turns the outcome from Complete into Stopped, while the frames before it remain
    // counted.
    const std::vector<Case> cases = {
        { "blank line between frames", { CwLine(FrameFields(0)), CwLine(FrameFields(1)), "", CwLine(FrameFields(2)) },
            2 },
        { "trailing empty line", { CwLine(FrameFields(0)), CwLine(FrameFields(1)), "" }, 2 },
        { "short second line", { CwLine(FrameFields(0)), shortLine, CwLine(FrameFields(2)) }, 1 },
        { "line of spaces", { CwLine(FrameFields(0)), "   \u3000  " }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameTable table;
        const ParseRun run = parse(c.lines, table);
        EXPECT_EQ(run.outcome, ParseOutcome::Stopped);
        EXPECT_EQ(table.FrameCount, c.frameCount);
        EXPECT_EQ(run.notified, c.frameCount);
    }
}

TEST(CwParserTest, BlankLineOverwritesItsRowWithEmptyFields)
{
    FrameTable table;
    parse(GoodLines(5), table);
    const ParseRun run
        = parse({ CwLine(SameFields("EE")), CwLine(SameFields("EE")), "", CwLine(SameFields("EE")) }, table);
    EXPECT_EQ(run.outcome, ParseOutcome::Stopped);
    // The blank line is the third, so row 2 loses the fields of the earlier parse. Row 3 keeps
    // them, because the fourth line is not reached.
    EXPECT_EQ(rowOf(table, 2), SameFields(""));
    EXPECT_EQ(rowOf(table, 3), FrameFields(3));
}

TEST(CwParserTest, NotificationSeesTheAcceptedFrame)
{
    FrameTable table;
    // Stale counters, set so the test can see them replaced before the first notification.
    table.FrameCount = 9;
    table.CurrentFrame = 7;
    std::vector<std::pair<int, int>> seen; // FrameCount, CurrentFrame
    std::vector<std::string> newest;
    const ParseOutcome outcome = ParseCwText(GoodLines(3), table, [&] {
        seen.emplace_back(table.FrameCount, table.CurrentFrame);
        // Works only if the row is stored and FrameCount raised before the callback runs;
        // otherwise the index would be -1 on the first call or name an older row.
        newest.push_back(table.cell(table.FrameCount - 1, 0));
    });
    EXPECT_EQ(outcome, ParseOutcome::Complete);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>> { { 1, 0 }, { 2, 0 }, { 3, 0 } }));
    EXPECT_EQ(newest, (std::vector<std::string> { "00", "03", "06" }));
}

TEST(CwParserTest, RunsWithoutNotification)
{
    FrameTable table;
    EXPECT_EQ(ParseCwText(GoodLines(2), table), ParseOutcome::Complete);
    EXPECT_EQ(table.FrameCount, 2);
}

TEST(CwParserTest, NewPasteOverwritesFromRowZeroAndKeepsTheRest)
{
    FrameTable table;
    ASSERT_EQ(parse(GoodLines(5), table).outcome, ParseOutcome::Complete);
    const std::vector<std::string> second
        = { CwLine(FrameFields(20)), CwLine(FrameFields(21)), CwLine(FrameFields(22)) };
    ASSERT_EQ(parse(second, table).outcome, ParseOutcome::Complete);
    EXPECT_EQ(table.FrameCount, 3);
    EXPECT_EQ(rowOf(table, 0), FrameFields(20));
    EXPECT_EQ(rowOf(table, 2), FrameFields(22));
    // Old rows are not cleared, so after a shorter paste rows 3 and 4 still hold frames of the
    // previous one. Readers must stop at FrameCount.
    EXPECT_EQ(rowOf(table, 3), FrameFields(3));
    EXPECT_EQ(rowOf(table, 4), FrameFields(4));
}

TEST(CwParserTest, RejectedPasteResetsTheCount)
{
    FrameTable table;
    parse(GoodLines(5), table);
    table.CurrentFrame = 4;
    const ParseRun run = parse({ "H" }, table);
    EXPECT_EQ(run.outcome, ParseOutcome::InvalidStart);
    EXPECT_EQ(run.notified, 0);
    // A refused start mark empties the count but leaves CurrentFrame and the old rows alone.
    // CurrentFrame can therefore be beyond FrameCount after such a paste.
    EXPECT_EQ(table.FrameCount, 0);
    EXPECT_EQ(table.CurrentFrame, 4);
    EXPECT_EQ(rowOf(table, 1), FrameFields(1));
}

TEST(CwParserTest, NoLinesIsComplete)
{
    FrameTable table;
    table.FrameCount = 4;
    const ParseRun run = parse({}, table);
    // With no first line there is no mark to test, so the outcome is Complete rather than
    // InvalidStart, and the old count is still reset.
    EXPECT_EQ(run.outcome, ParseOutcome::Complete);
    EXPECT_EQ(table.FrameCount, 0);
}

TEST(CwParserTest, MoreThanFiftyOneFrames)
{
    struct Case {
        const char* name;
        std::vector<std::string> extra; // after 51 good lines
        ParseOutcome want;
    };
    FieldTexts bad = FrameFields(51);
    bad[3] = "ZZ";
    // With the table full, one more line is still tested for completeness. A complete one gives
    // TooManyFrames before its values are looked at, so a bad field in it does not matter; an
    // incomplete one gives Stopped, as it would earlier.
    const std::vector<Case> cases = {
        { "exactly 51", {}, ParseOutcome::Complete },
        { "a 52nd complete line", { CwLine(FrameFields(51)) }, ParseOutcome::TooManyFrames },
        { "many more lines", GoodLines(20), ParseOutcome::TooManyFrames },
        { "a 52nd complete line with a bad field", { CwLine(bad) }, ParseOutcome::TooManyFrames },
        { "then an empty line", { "" }, ParseOutcome::Stopped },
        { "then a short line", { cutShort(CwLine(FrameFields(51)), 2) }, ParseOutcome::Stopped },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = GoodLines(FrameTable::MaxFrames);
        lines.insert(lines.end(), c.extra.begin(), c.extra.end());
        FrameTable table;
        // Declared outside the macro so the checks below can use it. If parse threw, notified
        // would still be 0 and those checks would fail too.
        ParseRun run;
        // A write outside the grid would throw.
        EXPECT_NO_THROW(run = parse(lines, table));
        EXPECT_EQ(run.outcome, c.want);
        EXPECT_EQ(table.FrameCount, FrameTable::MaxFrames);
        EXPECT_EQ(run.notified, FrameTable::MaxFrames);
        EXPECT_EQ(rowOf(table, 0), FrameFields(0));
        EXPECT_EQ(rowOf(table, 50), FrameFields(50));
    }
}

TEST(CwParserTest, NothingPastTheReachableLinesChangesTheResult)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
    std::vector<std::string> badAfterFull = GoodLines(52);
    badAfterFull.push_back(CwLine(SameFields("ZZ")));
    std::vector<std::string> shortAfterFull = GoodLines(51);
    shortAfterFull.push_back("HI HI 0A");
    shortAfterFull.push_back(CwLine(SameFields("ZZ")));
    // Every case needs at least MaxParsedLines lines, because the head copied below runs that far
    // from begin().
    const Case cases[] = {
        { "sixty good lines", GoodLines(60) },
        { "bad value after the 52nd line", badAfterFull },
        { "short 52nd line, bad value after it", shortAfterFull },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameTable all;
        FrameTable reachable;
        const ParseOutcome outcome = ParseCwText(c.lines, all);
        const std::vector<std::string> head(c.lines.begin(), c.lines.begin() + MaxParsedLines);
        EXPECT_EQ(ParseCwText(head, reachable), outcome);
        EXPECT_EQ(reachable.FrameCount, all.FrameCount);
        // Compares all rows, not only the counted ones, so a write by an unreachable line would
        // show up.
        for (int frame = 0; frame < FrameTable::MaxFrames; ++frame)
            EXPECT_EQ(rowOf(reachable, frame), rowOf(all, frame)) << "frame " << frame;
    }
}

TEST(CwParserTest, InvisibleCharactersBeforeTheLastFieldMayShiftTheFields)
{
    const std::string good = CwLine(FrameFields(1));
    // The offset counts bytes, which equals characters here because the unmodified line is ASCII.
    const auto withAt
        = [&](std::size_t at, const std::string& what) { return good.substr(0, at) + what + good.substr(at); };
    struct Case {
        const char* name;
        std::string line;
        bool shifted;
    };
    // Only characters a reader cannot see count, and only up to the end of the last field. A
    // full-width digit moves the fields too but is visible, so it is not reported. Ideographic
    // spaces are removed before fields are cut and shift nothing. The NUL is built with an
    // explicit length, since a literal would give an empty string.
    const Case cases[] = {
        { "plain line", good, false },
        { "zero-width space in the mark", withAt(2, "\u200b"), true },
        { "byte-order mark first", "\xef\xbb\xbf" + good, true },
        { "NUL in the filler", withAt(10, std::string(1, '\0')), true },
        { "control character before the last field", withAt(good.size() - 2, "\x01"), true },
        { "DEL", withAt(7, "\x7f"), true },
        { "soft hyphen", withAt(7, "\u00ad"), true },
        { "invalid byte", withAt(7, "\xff"), true },
        { "tab, which has its own message", withAt(7, "\t"), false },
        { "ideographic space", withAt(7, "\u3000"), false },
        { "full-width digit", withAt(7, "\uff11"), false },
        { "zero-width space after the last field", good + "\u200b 14 02", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FieldsMayBeShifted(c.line), c.shifted);
    }
    // The tab's own test: where it shifts the fields, and past them where it does not.
    EXPECT_TRUE(FieldsHoldTab(withAt(7, "\t")));
    EXPECT_TRUE(FieldsHoldTab(withAt(good.size() - 2, "\t")));
    // This tab comes after character 50, where the parser no longer reads, so it cannot move a
    // field.
    EXPECT_FALSE(FieldsHoldTab(good + "\t14"));
    EXPECT_FALSE(FieldsHoldTab(good));
}

} // namespace
} // namespace orvanedec

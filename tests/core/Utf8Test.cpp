// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanedec {
namespace {

TEST(Utf8Test, DecodesOneCodePointPerCharacter)
{
    struct Case {
        const char* name;
        std::string text;
        std::u32string want;
    };
    const Case cases[] = {
        { "ASCII", "HI HI", U"HI HI" },
        { "two bytes", "\u00e9", U"\u00e9" },
        { "ideographic space", "HI\u3000HI", U"HI\u3000HI" },
        { "full-width letters", "ＨＩ", U"ＨＩ" },
        { "four bytes", "\U0001F4E1", U"\U0001F4E1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeUtf8(c.text), c.want);
        // The same pairs run backwards, so each text must survive the round trip unchanged.
        EXPECT_EQ(EncodeUtf8(c.want), c.text);
    }
}

TEST(Utf8Test, MalformedBytesBecomeOneReplacementEach)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::u32string want;
    };
    // Two literals are split because "\x80B" would be read as one longer hex escape. The count
    // follows the bytes, not the shape of the sequence: ed a0 80 looks like one three-byte
    // character but gives three replacements, and a cut-off e3 80 gives two while the A after it
    // survives.
    const Case cases[] = {
        { "stray continuation",
            "A\x80"
            "B",
            U"A\uFFFDB" },
        { "invalid lead", "\xff\xfe", U"\uFFFD\uFFFD" },
        { "overlong slash", "\xc0\xaf", U"\uFFFD\uFFFD" },
        { "surrogate", "\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD" },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD" },
        { "cut off at the end", "A\xe3\x80", U"A\uFFFD\uFFFD" },
        { "cut off before ASCII",
            "\xe3\x80"
            "A",
            U"\uFFFD\uFFFDA" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeUtf8(c.bytes), c.want);
        // Read one code point at a time, as the parser reads a line's head.
        std::u32string stepped;
        // NextCodePoint moves `at` itself, so the loop has no step of its own. It has to advance
        // on malformed bytes too, or the loop would not end.
        for (std::size_t at = 0; at < c.bytes.size();)
            stepped.push_back(NextCodePoint(c.bytes, at));
        EXPECT_EQ(stepped, c.want);
    }
}

TEST(Utf8Test, EncodeReplacesWhatIsNoCharacter)
{
    // A surrogate and the first number past U+10FFFF, given as integers because a U"" literal
    // cannot name either.
    EXPECT_EQ(EncodeUtf8(std::u32string { 0xD800 }), "\uFFFD");
    EXPECT_EQ(EncodeUtf8(std::u32string { 0x110000 }), "\uFFFD");
}

} // namespace
} // namespace orvanedec

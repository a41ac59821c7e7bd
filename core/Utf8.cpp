// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Utf8.h"

#include <utf8cpp/utf8.h>

#include <algorithm>
#include <iterator>

namespace orvanedec {

namespace {

bool isCharacter(char32_t cp)
{
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

} // namespace

std::u32string DecodeUtf8(std::string_view text)
{
    // utfcpp's own replace_invalid puts one U+FFFD for a whole malformed
    // sequence; stored logs were cut with one per byte, so only the valid
    // stretches go through utfcpp and each bad byte is replaced alone.
    std::u32string out;
    out.reserve(text.size());
    auto at = text.begin();
    while (at != text.end()) {
        const auto bad = utf8::find_invalid(at, text.end());
        utf8::unchecked::utf8to32(at, bad, std::back_inserter(out));
        if (bad == text.end())
            break;
        out.push_back(ReplacementCharacter);
        at = std::next(bad);
    }
    return out;
}

char32_t NextCodePoint(std::string_view text, std::size_t& at)
{
    // No valid sequence is longer than four bytes, so a window of four
    // decides the first one as a scan of the whole text would.
    const auto begin = text.begin() + static_cast<std::ptrdiff_t>(at);
    const auto window = begin + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4, text.size() - at));
    if (utf8::find_invalid(begin, window) == begin) {
        ++at;
        return ReplacementCharacter;
    }
    auto next = begin;
    const char32_t cp = utf8::unchecked::next(next);
    at = static_cast<std::size_t>(next - text.begin());
    return cp;
}

std::string EncodeUtf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    auto sink = std::back_inserter(out);
    for (const char32_t cp : text)
        sink = utf8::unchecked::append(isCharacter(cp) ? cp : ReplacementCharacter, sink);
    return out;
}

} // namespace orvanedec

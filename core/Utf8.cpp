#include "core/Utf8.h"

#include <utf8cpp/utf8.h>

#include <iterator>

namespace orvanedec {

namespace {

constexpr char32_t Replacement = 0xFFFD;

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
        out.push_back(Replacement);
        at = std::next(bad);
    }
    return out;
}

std::string EncodeUtf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    auto sink = std::back_inserter(out);
    for (const char32_t cp : text)
        sink = utf8::unchecked::append(isCharacter(cp) ? cp : Replacement, sink);
    return out;
}

} // namespace orvanedec

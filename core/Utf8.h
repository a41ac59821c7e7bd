// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 to code points and back, so that field positions count characters
// as a user sees them rather than bytes.
#pragma once

#include <string>
#include <string_view>

namespace orvanedec {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;

// Malformed bytes become U+FFFD, one per byte, so arbitrary input is safe.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);

// The code point at byte at, which moves past it, read exactly as
// DecodeUtf8 reads the whole text; at must lie before the end.
char32_t NextCodePoint(std::string_view text, std::size_t& at);

} // namespace orvanedec

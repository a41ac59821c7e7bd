// SPDX-License-Identifier: GPL-3.0-or-later
// The Morse alphabet the receiver knows: letters, digits, common punctuation.
#pragma once

#include <span>
#include <string_view>

namespace orvanedec::cw {

struct MorseSymbol {
    std::string_view text; // what is printed, e.g. "A", "?", "<SK>"
    std::string_view code; // dots and dashes, e.g. ".-"
};

std::span<const MorseSymbol> morseAlphabet();

// The code of one printed symbol, empty when there is none.
std::string_view morseCode(std::string_view text);

} // namespace orvanedec::cw

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/MorseCode.h"

#include <array>

namespace orvanedec::cw {

namespace {

// Keeps the Morse table as constant data and serves it two ways: whole, as a view whose positions
// serve as symbol indices in the grammar's states, so reordering rows renumbers them, and by a
// search from printed text to code. The array's size must follow its rows: a larger number would
// compile and leave entries with empty text and code at the end.
constexpr std::array<MorseSymbol, 53> alphabet { {
    { "A", ".-" },
    { "B", "-..." },
    { "C", "-.-." },
    { "D", "-.." },
    { "E", "." },
    { "F", "..-." },
    { "G", "--." },
    { "H", "...." },
    { "I", ".." },
    { "J", ".---" },
    { "K", "-.-" },
    { "L", ".-.." },
    { "M", "--" },
    { "N", "-." },
    { "O", "---" },
    { "P", ".--." },
    { "Q", "--.-" },
    { "R", ".-." },
    { "S", "..." },
    { "T", "-" },
    { "U", "..-" },
    { "V", "...-" },
    { "W", ".--" },
    { "X", "-..-" },
    { "Y", "-.--" },
    { "Z", "--.." },
    { "0", "-----" },
    { "1", ".----" },
    { "2", "..---" },
    { "3", "...--" },
    { "4", "....-" },
    { "5", "....." },
    { "6", "-...." },
    { "7", "--..." },
    { "8", "---.." },
    { "9", "----." },
    { ".", ".-.-.-" },
    { ",", "--..--" },
    { "?", "..--.." },
    { "'", ".----." },
    { "!", "-.-.--" },
    { "/", "-..-." },
    { "(", "-.--." },
    { ")", "-.--.-" },
    { "&", ".-..." },
    { ":", "---..." },
    { ";", "-.-.-." },
    { "=", "-...-" },
    { "+", ".-.-." },
    { "-", "-....-" },
    { "\"", ".-..-." },
    { "@", ".--.-." },
    { "<SK>", "...-.-" },
} };

} // namespace

// The view points at static storage, so it stays valid after the call.
std::span<const MorseSymbol> morseAlphabet()
{
    return alphabet;
}

std::string_view morseCode(std::string_view text)
{
    for (const MorseSymbol& symbol : alphabet) {
        // Compared whole and by exact case: "<SK>" gives "...-.-", while "a" or "SK" matches no
        // row and ends in the empty result.
        if (symbol.text == text) {
            return symbol.code;
        }
    }
    return {};
}

} // namespace orvanedec::cw

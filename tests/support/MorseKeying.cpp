// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/MorseKeying.h"

#include "cw/MorseCode.h"

#include <string>

namespace orvanedec::testsupport {

// Walks the text once, turning each character or bracketed prosign into its code and moving t past
// gaps and key-downs. With length(u) = u, "E T" keys 0 to 1, then 8 to 11.
double keyMorse(std::string_view text, double t, const std::function<double(double)>& length,
    const std::function<void(double, double)>& element)
{
    bool first = true;
    bool wordStart = true;
    for (std::size_t c = 0; c < text.size(); ++c) {
        if (text[c] == ' ') {
            wordStart = true;
            continue;
        }
        std::string symbol(1, text[c]);
        if (text[c] == '<') {
            const std::size_t close = text.find('>', c);
            if (close == std::string_view::npos) {
                // Only the unclosed bracket is dropped; the characters after it are keyed singly.
                continue;
            }
            symbol = std::string(text.substr(c, close - c + 1));
            c = close;
        }
        const std::string_view code = cw::morseCode(symbol);
        if (code.empty()) {
            // Leaves first and wordStart alone, so the next keyed character still gets the right
            // gap, 7 units if a space came before.
            continue;
        }
        if (!first) {
            t += length(wordStart ? 7.0 : 3.0);
        }
        first = wordStart = false;
        for (std::size_t e = 0; e < code.size(); ++e) {
            if (e > 0) {
                t += length(1.0);
            }
            const double on = length(code[e] == '-' ? 3.0 : 1.0);
            element(t, t + on);
            t += on;
        }
    }
    return t;
}

} // namespace orvanedec::testsupport

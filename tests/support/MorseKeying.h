// SPDX-License-Identifier: GPL-3.0-or-later
// Keys text as Morse code: the key-down times of its elements. Shared by the
// test audio and the whole-pass simulator, so both key the same code.
#pragma once

#include <functional>
#include <string_view>

namespace orvanedec::testsupport {

// Keys `text` from time `t` (seconds): words apart by 7 units, characters by
// 3, elements by 1; a dash is 3 units, a dot 1. `length(units)` gives the
// seconds a nominal length lasts (each call may draw its own timing error, in
// the order keyed); `element(on, off)` takes each key-down. Prosigns go in
// angle brackets ("<AR>"); characters Morse has no code for are left out, and
// no gap goes before the first character keyed. Returns the time after the
// last element.
double keyMorse(std::string_view text, double t, const std::function<double(double)>& length,
    const std::function<void(double, double)>& element);

} // namespace orvanedec::testsupport

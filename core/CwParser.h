// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the lines of one paste into rows of the frame table.
#pragma once

#include "core/FrameTable.h"

#include <functional>
#include <span>
#include <string>

namespace orvanedec {

enum class ParseOutcome {
    Complete, // every line was accepted
    Stopped, // a short line ended the parse quietly
    InvalidStart, // the first line lacks the "HIHI" / "hihi" start mark
    BadValue, // a field of the current line is not hexadecimal
    TooManyFrames // a complete line came after the table was full; the first 51 frames stay
};

// The line as the fields are cut from it: spaces, also full-width ones, removed.
std::string WithoutSpaces(const std::string& line);

// Whether an invisible character takes one of the positions up to the last
// field, so that the fields were cut from other characters than a user sees.
bool FieldsMayBeShifted(const std::string& line);

// Whether a tab takes one of those positions: it looks like the spaces the
// parser removes, but it stays and shifts the fields after it.
bool FieldsHoldTab(const std::string& line);

// The parser never looks past this many lines: the table's rows, and one more
// to tell whether frames were left out.
inline constexpr int MaxParsedLines = FrameTable::MaxFrames + 1;

// Lines are UTF-8 without their terminators. onAccepted runs after each
// accepted line, once FrameCount and CurrentFrame describe it.
ParseOutcome ParseCwText(
    std::span<const std::string> lines, FrameTable& table, const std::function<void()>& onAccepted = {});

} // namespace orvanedec

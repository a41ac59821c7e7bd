// SPDX-License-Identifier: GPL-3.0-or-later
// Beacon lines built field by field, so that a test names only what it varies.
#pragma once

#include "core/CwParser.h"
#include "core/FrameTable.h"

#include <array>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace orvanedec::test {

using FieldTexts = std::array<std::string, FrameTable::ChannelCount>;

// Characters 5 to 28 once the spaces are gone: twelve groups that the parser skips.
inline constexpr std::string_view Filler = "0A 1B 2C 3D 4E 5F 6A 7B 8C 9D AE BF";

// The start mark, the filler, then the eleven fields, each group after a space.
inline std::string CwLine(const FieldTexts& fields, std::string_view start = "HI HI")
{
    std::string line(start);
    line += ' ';
    line += Filler;
    for (const std::string& field : fields) {
        line += ' ';
        line += field;
    }
    return line;
}

inline FieldTexts SameFields(const std::string& field)
{
    FieldTexts fields;
    fields.fill(field);
    return fields;
}

// Fields that tell frame n apart from every other frame of a paste.
inline FieldTexts FrameFields(int n)
{
    FieldTexts fields;
    for (std::size_t c = 0; c < fields.size(); ++c) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(n * 3 + static_cast<int>(c)) % 256);
        fields[c] = hex;
    }
    return fields;
}

// n good lines, frame i carrying FrameFields(i).
inline std::vector<std::string> GoodLines(int n)
{
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i)
        lines.push_back(CwLine(FrameFields(i)));
    return lines;
}

} // namespace orvanedec::test

namespace orvanedec {

// Failure messages name the outcome instead of printing its number.
inline void PrintTo(ParseOutcome outcome, std::ostream* os)
{
    switch (outcome) {
    case ParseOutcome::Complete:
        *os << "Complete";
        return;
    case ParseOutcome::Stopped:
        *os << "Stopped";
        return;
    case ParseOutcome::InvalidStart:
        *os << "InvalidStart";
        return;
    case ParseOutcome::BadValue:
        *os << "BadValue";
        return;
    case ParseOutcome::TooManyFrames:
        *os << "TooManyFrames";
        return;
    }
    *os << "ParseOutcome(" << static_cast<int>(outcome) << ')';
}

} // namespace orvanedec

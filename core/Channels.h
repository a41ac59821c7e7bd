// SPDX-License-Identifier: GPL-3.0-or-later
// The eleven analog channels: what they measure, their units, their
// conversions and how a reading becomes a bar.
#pragma once

#include "core/FrameTable.h"

#include <array>
#include <string>
#include <string_view>

namespace orvanedec {

struct ChannelSpec {
    int index;
    std::string_view label; // always 21 characters, padded with spaces
    std::string_view suffix; // written after a value in listings and reports
    // value = scale * r + offset, then its magnitude when absolute is set
    double scale;
    double offset;
    bool absolute;
    double barFullScale; // the value whose bar is as long as its track
    bool barUsesMagnitude; // false: the bar follows the signed reading
};

extern const std::array<ChannelSpec, FrameTable::ChannelCount> Channels;

// The field read as a hexadecimal number r (characters after the hex digits
// are ignored, an empty field reads as 0), converted in double precision.
double ChannelValue(int channel, const RawField& field);

// The value written with the picture "####.0": 15 significant digits first,
// then one decimal, halves away from zero; no leading zero ("-.6", ".0").
std::string FormatReading(double value, std::string_view decimalSeparator = ".");

// The same reading with its leading zero ("-0.6", "0.0"), as the later
// windows, the exports and the command line write it; the seed's windows and
// report files keep FormatReading's.
std::string FormatReadingWithZero(double value, std::string_view decimalSeparator = ".");

// Bar length in the units of trackWidth. The reading is read back with the
// separator that wrote it, so the bar matches the displayed value.
double BarLength(int channel, std::string_view reading, double trackWidth, std::string_view decimalSeparator = ".");

} // namespace orvanedec

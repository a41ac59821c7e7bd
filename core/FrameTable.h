// SPDX-License-Identifier: GPL-3.0-or-later
// The raw channel fields of every frame of the current paste.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvanedec {

// The characters cut out for one channel of one frame (UTF-8), normally two
// hexadecimal digits.
using RawField = std::string;

class FrameTable {
public:
    static constexpr int MaxFrames = 51;
    static constexpr int ChannelCount = 11;

    // Both indices must lie inside the grid; anything else throws
    // std::out_of_range rather than touching memory outside it.
    const RawField& cell(int frame, int channel) const;
    void setCell(int frame, int channel, RawField field);

    // Empties every cell of frames 0 to n - 1 (n is clamped to the grid);
    // FrameCount and CurrentFrame stay as they are.
    void clearRows(int n);

    std::int16_t FrameCount = 0;
    std::int16_t CurrentFrame = 0;

private:
    static std::size_t index(int frame, int channel);

    std::array<RawField, MaxFrames * ChannelCount> cells_ {};
};

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FrameTable.h"

#include <algorithm>
#include <stdexcept>

namespace orvanedec {

// Keeps the grid row by row in one flat array; reads, writes and clearing all reach it through
// this bounds check.
std::size_t FrameTable::index(int frame, int channel)
{
    if (frame < 0 || frame >= MaxFrames || channel < 0 || channel >= ChannelCount)
        throw std::out_of_range("frame table cell outside the grid");
    // Frame 2, channel 3 gives 2 * 11 + 3 = 25.
    return static_cast<std::size_t>(frame) * ChannelCount + static_cast<std::size_t>(channel);
}

const RawField& FrameTable::cell(int frame, int channel) const
{
    return cells_[index(frame, channel)];
}

void FrameTable::setCell(int frame, int channel, RawField field)
{
    cells_[index(frame, channel)] = std::move(field);
}

void FrameTable::clearRows(int n)
{
    // A negative n clears nothing and 60 clears 51 rows, so index cannot throw here.
    const int rows = std::clamp(n, 0, MaxFrames);
    for (int frame = 0; frame < rows; ++frame)
        for (int channel = 0; channel < ChannelCount; ++channel)
            cells_[index(frame, channel)].clear();
}

} // namespace orvanedec

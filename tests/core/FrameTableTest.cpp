// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FrameTable.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace orvanedec {
namespace {

// Every cell holds a text naming its place, so a cleared or moved cell shows.
class FilledTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int f = 0; f < FrameTable::MaxFrames; ++f)
            for (int c = 0; c < FrameTable::ChannelCount; ++c)
                table.setCell(f, c, name(f, c));
        // Both values differ from the zeros of a fresh table, so a clearRows that also reset the
        // counters would show up.
        table.FrameCount = 7;
        table.CurrentFrame = 3;
    }

    static std::string name(int frame, int channel) { return std::to_string(frame) + ":" + std::to_string(channel); }

    // Each empty() result adds 0 or 1. SetUp fills the whole grid, so the sum is exactly the
    // number of cells a test has cleared.
    int emptyCells() const
    {
        int n = 0;
        for (int f = 0; f < FrameTable::MaxFrames; ++f)
            for (int c = 0; c < FrameTable::ChannelCount; ++c)
                n += table.cell(f, c).empty();
        return n;
    }

    FrameTable table;
};

TEST(FrameTableTest, StartsEmpty)
{
    const FrameTable table;
    EXPECT_EQ(table.FrameCount, 0);
    EXPECT_EQ(table.CurrentFrame, 0);
    EXPECT_EQ(table.cell(0, 0), "");
    // Frame 50 and channel 10 are the last valid indices; 51 and 11 throw.
    EXPECT_EQ(table.cell(50, 10), "");
}

TEST_F(FilledTable, CellsAreAddressedByFrameAndChannel)
{
    EXPECT_EQ(table.cell(0, 0), "0:0");
    EXPECT_EQ(table.cell(0, 10), "0:10");
    EXPECT_EQ(table.cell(1, 0), "1:0");
    EXPECT_EQ(table.cell(50, 10), "50:10");
}

TEST_F(FilledTable, ClearRowsEmptiesOnlyTheFirstRows)
{
    table.clearRows(3);
    // Rows 2 and 3 lie on either side of the border: clearRows(3) takes rows 0 to 2 and must leave
    // row 3 alone.
    for (int c = 0; c < FrameTable::ChannelCount; ++c) {
        EXPECT_EQ(table.cell(2, c), "");
        EXPECT_EQ(table.cell(3, c), name(3, c));
    }
    EXPECT_EQ(emptyCells(), 3 * FrameTable::ChannelCount);
    EXPECT_EQ(table.FrameCount, 7);
    EXPECT_EQ(table.CurrentFrame, 3);
}

TEST_F(FilledTable, ClearRowsOfNothingChangesNothing)
{
    table.clearRows(0);
    EXPECT_EQ(emptyCells(), 0);
    // A negative count means no rows, the same as zero.
    table.clearRows(-5);
    EXPECT_EQ(emptyCells(), 0);
}

TEST_F(FilledTable, ClearRowsStopsAtTheGrid)
{
    // A count ten rows too large must end at the last row without throwing.
    table.clearRows(FrameTable::MaxFrames + 10);
    EXPECT_EQ(emptyCells(), FrameTable::MaxFrames * FrameTable::ChannelCount);
}

TEST(FrameTableTest, IndicesOutsideTheGridThrow)
{
    struct Case {
        int frame;
        int channel;
    };
    FrameTable table;
    // The pair { 0, 11 } matters most: with eleven channels to a row, an unchecked flat index of 0
    // * 11 + 11 would land on cell 1:0 instead of failing.
    for (const Case& c :
        { Case { -1, 0 }, Case { 51, 0 }, Case { 1000, 0 }, Case { 0, -1 }, Case { 0, 11 }, Case { 51, 11 } }) {
        SCOPED_TRACE("frame " + std::to_string(c.frame) + ", channel " + std::to_string(c.channel));
        EXPECT_THROW(table.cell(c.frame, c.channel), std::out_of_range);
        EXPECT_THROW(table.setCell(c.frame, c.channel, "00"), std::out_of_range);
    }
    EXPECT_NO_THROW(table.setCell(50, 10, "FF"));
    EXPECT_EQ(table.cell(50, 10), "FF");
}

} // namespace
} // namespace orvanedec

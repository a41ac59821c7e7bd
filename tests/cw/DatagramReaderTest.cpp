// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/DatagramReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace orvanedec::cw {
namespace {

constexpr double Rate = 48000.0;
constexpr std::size_t Block = 480; // samples a datagram: 10 ms

std::vector<std::uint8_t> Samples(std::size_t count, std::int16_t value = 1000)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint16_t>(value);
        bytes.push_back(static_cast<std::uint8_t>(v & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
}

TEST(DatagramReader, ReadsLittleEndianSamples)
{
    DatagramReader reader;
    const std::vector<std::uint8_t> bytes { 0x00, 0x80, 0xff, 0x7f, 0x00, 0x40, 0xff, 0xff };
    std::vector<float> out;
    ASSERT_EQ(reader.take(bytes.data(), bytes.size(), 5.0, out), DatagramOutcome::Accepted);
    EXPECT_EQ(out, (std::vector<float> { -1.0f, 32767.0f / 32768.0f, 0.5f, -1.0f / 32768.0f }));
    EXPECT_DOUBLE_EQ(reader.anchor(), 5.0 - 4.0 / 48000.0);
}

// Datagrams of Block samples sent every 10 ms; each row changes what arrives.
struct Arrival {
    std::size_t bytes;
    double at; // seconds
    DatagramOutcome want;
};
struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    double wantSeconds; // position() after them
    DatagramCounts want;
};

TEST(DatagramReader, KeepsTheStreamOnTheClock)
{
    const std::size_t b = 2 * Block;
    const auto A = DatagramOutcome::Accepted;
    const Case cases[] = {
        { "steady", { { b, 0.01, A }, { b, 0.02, A }, { b, 0.03, A } }, 0.03, { 3, 0, 0, 0, 0, 0.0 } },
        { "jitter within the tolerance is no gap", { { b, 0.01, A }, { b, 0.09, A }, { b, 0.095, A }, { b, 0.096, A } },
            0.04, { 4, 0, 0, 0, 0, 0.0 } },
        // 20 datagrams (0.2 s) lost: the next one's audio starts 0.2 s later, not at once.
        { "lost datagrams are silence of their length", { { b, 0.01, A }, { b, 0.02, A }, { b, 0.23, A } }, 0.23,
            { 3, 0, 0, 1, 0, 0.2 } },
        { "an odd datagram is dropped and the clock fills its place",
            { { b, 0.01, A }, { b - 1, 0.02, DatagramOutcome::OddSize }, { b, 0.25, A } }, 0.25,
            { 2, 1, 0, 1, 0, 0.23 } },
        { "empty datagrams are nothing", { { b, 0.01, A }, { 0, 0.015, DatagramOutcome::Empty } }, 0.01,
            { 1, 0, 0, 0, 0, 0.0 } },
        // Three seconds of audio within a few milliseconds: two seconds' lead are taken, then no more.
        { "a flood is cut at the lead", {}, 2.01, { 201, 0, 99, 0, 0, 0.0 } },
        { "a long silence starts a new stream", { { b, 0.01, A }, { b, 100.0, DatagramOutcome::Restarted } }, 0.01,
            { 2, 0, 0, 0, 1, 0.0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Arrival> arrivals = c.arrivals;
        if (arrivals.empty())
            for (int i = 0; i < 300; ++i)
                arrivals.push_back({ b, 0.01 + 0.00001 * i, i <= 200 ? A : DatagramOutcome::TooFast });
        DatagramReader reader;
        std::vector<float> out;
        for (const Arrival& a : arrivals) {
            const std::vector<std::uint8_t> bytes = Samples(a.bytes / 2 + 1);
            EXPECT_EQ(reader.take(bytes.data(), a.bytes, a.at, out), a.want) << "at " << a.at;
        }
        EXPECT_NEAR(reader.position(), c.wantSeconds, 1e-9);
        if (c.want.restarts == 0) {
            EXPECT_EQ(out.size(), static_cast<std::size_t>(std::llround(c.wantSeconds * Rate)));
        }
        const DatagramCounts& got = reader.counts();
        EXPECT_EQ(got.accepted, c.want.accepted);
        EXPECT_EQ(got.oddSize, c.want.oddSize);
        EXPECT_EQ(got.tooFast, c.want.tooFast);
        EXPECT_EQ(got.gaps, c.want.gaps);
        EXPECT_EQ(got.restarts, c.want.restarts);
        EXPECT_NEAR(got.gapSeconds, c.want.gapSeconds, 1e-9);
    }
}

TEST(DatagramReader, PutsSilenceWhereTheLostAudioWas)
{
    DatagramReader reader;
    std::vector<float> out;
    const std::vector<std::uint8_t> bytes = Samples(Block, 16384);
    reader.take(bytes.data(), bytes.size(), 0.01, out);
    reader.take(bytes.data(), bytes.size(), 0.51, out); // 49 datagrams lost between them
    ASSERT_EQ(out.size(), 51 * Block);
    EXPECT_EQ(out[Block - 1], 0.5f);
    EXPECT_EQ(out[Block], 0.0f);
    EXPECT_EQ(out[50 * Block - 1], 0.0f);
    EXPECT_EQ(out[50 * Block], 0.5f);
}

// A sender that sends half a second at once had it captured before: the
// start moves back, and audio lost later is still seen for what it is.
TEST(DatagramReader, ABurstMovesTheStartBack)
{
    DatagramReader reader;
    std::vector<float> out;
    const std::vector<std::uint8_t> bytes = Samples(Block);
    for (int i = 0; i < 50; ++i)
        reader.take(bytes.data(), bytes.size(), 1.0, out);
    EXPECT_NEAR(reader.anchor(), 0.5, 1e-9);
    for (int i = 0; i < 10; ++i)
        reader.take(bytes.data(), bytes.size(), 1.01 + 0.01 * i, out);
    reader.take(bytes.data(), bytes.size(), 1.31, out); // 0.2 s lost
    EXPECT_EQ(reader.counts().gaps, 1u);
    EXPECT_NEAR(reader.counts().gapSeconds, 0.2, 1e-9);
    EXPECT_NEAR(reader.anchor(), 0.5, 1e-9);
}

TEST(DatagramReader, TakesTheRateItIsGiven)
{
    DatagramOptions options;
    options.sampleRate = 8000.0;
    DatagramReader reader(options);
    std::vector<float> out;
    const std::vector<std::uint8_t> bytes = Samples(80);
    reader.take(bytes.data(), bytes.size(), 0.01, out);
    reader.take(bytes.data(), bytes.size(), 0.02, out);
    EXPECT_DOUBLE_EQ(reader.position(), 0.02);
    EXPECT_EQ(reader.counts().gaps, 0u);
}

} // namespace
} // namespace orvanedec::cw

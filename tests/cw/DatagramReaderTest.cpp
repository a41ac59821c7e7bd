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
    EXPECT_TRUE(out.empty()); // held until the datagrams after it have had their say
    reader.flush(out);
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

constexpr std::size_t Bytes = 2 * Block;

// count datagrams on time, the first at `from`.
std::vector<Arrival> Steady(double from, int count)
{
    std::vector<Arrival> arrivals;
    for (int i = 0; i < count; ++i)
        arrivals.push_back({ Bytes, from + 0.01 * i, DatagramOutcome::Accepted });
    return arrivals;
}

// count datagrams arriving at once at `at`.
std::vector<Arrival> Burst(double at, int count)
{
    return std::vector<Arrival>(static_cast<std::size_t>(count), { Bytes, at, DatagramOutcome::Accepted });
}

std::vector<Arrival> Cut(std::vector<Arrival> arrivals)
{
    for (Arrival& a : arrivals)
        a.want = DatagramOutcome::TooFast;
    return arrivals;
}

std::vector<Arrival> Restarting(std::vector<Arrival> arrivals, std::size_t at)
{
    arrivals[at].want = DatagramOutcome::Restarted;
    return arrivals;
}

std::vector<Arrival> operator+(std::vector<Arrival> a, const std::vector<Arrival>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DatagramReader, KeepsTheStreamOnTheClock)
{
    const auto A = DatagramOutcome::Accepted;
    const Case cases[] = {
        { "steady", Steady(0.01, 30), 0.30, { 30, 0, 0, 0, 0, 0.0 } },
        // One datagram 80 ms late, the next ones on time: nothing was lost.
        { "jitter is no gap",
            Steady(0.01, 10) + std::vector<Arrival> { { Bytes, 0.19, A }, { Bytes, 0.191, A } } + Steady(0.13, 30),
            0.42, { 42, 0, 0, 0, 0, 0.0 } },
        // One datagram lost: the ones after it come 10 ms late for good.
        { "one lost datagram is its length of silence", Steady(0.01, 10) + Steady(0.12, 30), 0.41,
            { 40, 0, 0, 1, 0, 0.01 } },
        // 20 datagrams (0.2 s) lost: the next one's audio starts 0.2 s later, not at once.
        { "lost datagrams are silence of their length", Steady(0.01, 2) + Steady(0.23, 30), 0.52,
            { 32, 0, 0, 1, 0, 0.2 } },
        // One lost, and soon after two sent at once: the second is the sender catching up, not the lost one.
        { "a sender catching up after a loss loses nothing more",
            Steady(0.01, 10) + Steady(0.12, 30) + Burst(0.43, 2) + Steady(0.44, 10), 0.53, { 52, 0, 0, 1, 0, 0.01 } },
        { "an odd datagram is dropped and the clock fills its place",
            Steady(0.01, 5) + std::vector<Arrival> { { Bytes - 1, 0.06, DatagramOutcome::OddSize } } + Steady(0.07, 30),
            0.36, { 35, 1, 0, 1, 0, 0.01 } },
        { "empty datagrams are nothing",
            Steady(0.01, 1) + std::vector<Arrival> { { 0, 0.015, DatagramOutcome::Empty } }, 0.01,
            { 1, 0, 0, 0, 0, 0.0 } },
        // Three seconds of audio within a few milliseconds: two seconds' lead are taken, then no more.
        { "a flood is cut at the lead", {}, 2.01, { 201, 0, 99, 0, 0, 0.0 } },
        // Said once the audio after it has been held its time and has not caught up.
        { "a long silence starts a new stream", Steady(0.01, 1) + Restarting(Steady(100.0, 30), 20), 0.30,
            { 31, 0, 0, 0, 1, 0.0 } },
        // The sender stalled half a second and sent what it had at once: late, not lost.
        { "a burst that catches up is no gap", Steady(0.01, 10) + Burst(0.6, 50) + Steady(0.61, 30), 0.90,
            { 90, 0, 0, 0, 0, 0.0 } },
        { "a stall longer than a new stream's silence, made up in a burst, is the same stream",
            Steady(0.01, 5) + Burst(31.05, 3100) + Steady(31.06, 30), 31.35, { 3135, 0, 0, 0, 0, 0.0 } },
        // Held at once, more than the longest gap and lead is a flood, whatever its lateness.
        { "a burst beyond the longest gap is cut", Steady(0.01, 5) + Burst(40.05, 3200) + Cut(Burst(40.05, 100)), 32.05,
            { 3205, 0, 100, 0, 0, 0.0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Arrival> arrivals = c.arrivals;
        if (arrivals.empty())
            for (int i = 0; i < 300; ++i)
                arrivals.push_back({ Bytes, 0.01 + 0.00001 * i, i <= 200 ? A : DatagramOutcome::TooFast });
        DatagramReader reader;
        std::vector<float> out;
        for (const Arrival& a : arrivals) {
            const std::vector<std::uint8_t> bytes = Samples(a.bytes / 2 + 1);
            EXPECT_EQ(reader.take(bytes.data(), a.bytes, a.at, out), a.want) << "at " << a.at;
        }
        EXPECT_NEAR(reader.position(), c.wantSeconds, 1e-9);
        reader.flush(out);
        if (c.want.restarts == 0) {
            EXPECT_EQ(out.size(), static_cast<std::size_t>(std::llround(c.wantSeconds * Rate)));
        }
        const DatagramCounts& got = reader.counts();
        EXPECT_EQ(got.accepted, c.want.accepted);
        EXPECT_EQ(got.oddSize, c.want.oddSize);
        EXPECT_EQ(got.tooFast, c.want.tooFast);
        EXPECT_EQ(got.gaps, c.want.gaps);
        EXPECT_EQ(got.restarts, c.want.restarts);
        EXPECT_EQ(got.reordered, c.want.reordered);
        EXPECT_EQ(got.late, c.want.late);
        EXPECT_NEAR(got.gapSeconds, c.want.gapSeconds, 1e-9);
    }
}

TEST(DatagramReader, PutsSilenceWhereTheLostAudioWas)
{
    DatagramReader reader;
    std::vector<float> out;
    const std::vector<std::uint8_t> bytes = Samples(Block, 16384);
    reader.take(bytes.data(), bytes.size(), 0.01, out);
    for (int i = 0; i < 30; ++i) // 49 datagrams lost before these
        reader.take(bytes.data(), bytes.size(), 0.51 + 0.01 * i, out);
    reader.flush(out);
    ASSERT_EQ(out.size(), 80 * Block);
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
    for (int i = 0; i < 30; ++i) // 0.2 s lost before these
        reader.take(bytes.data(), bytes.size(), 1.31 + 0.01 * i, out);
    EXPECT_EQ(reader.counts().gaps, 1u);
    EXPECT_NEAR(reader.counts().gapSeconds, 0.2, 1e-9);
    EXPECT_NEAR(reader.anchor(), 0.5, 1e-9);
}

// Each datagram's samples hold its number, so the order handed out shows.
// Datagram 10 of 40 sent every 10 ms arrives `delay` late: within the hold
// it is put back where it belongs; later, its place is silence and it is
// left out.
TEST(DatagramReader, PutsAnOvertakenDatagramBackWhileItIsHeld)
{
    struct Row {
        const char* name;
        double delay;
        std::vector<std::int16_t> want; // the numbers handed out, 0 for silence
        DatagramCounts counts;
    };
    std::vector<std::int16_t> inOrder;
    for (std::int16_t i = 1; i <= 40; ++i)
        inOrder.push_back(i);
    std::vector<std::int16_t> filled = inOrder;
    filled[9] = 0;
    const Row rows[] = {
        { "overtaken by four", 0.045, inOrder, { 40, 0, 0, 0, 0, 0.0, 1, 0 } },
        { "overtaken by fifteen", 0.155, inOrder, { 40, 0, 0, 0, 0, 0.0, 1, 0 } },
        { "later than the hold", 0.302, filled, { 39, 0, 0, 1, 0, 0.01, 0, 1 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<double, std::int16_t>> arrivals;
        for (std::int16_t i = 1; i <= 40; ++i)
            arrivals.push_back({ 0.01 * i + (i == 10 ? row.delay : 0.0), i });
        std::stable_sort(arrivals.begin(), arrivals.end());
        DatagramReader reader;
        std::vector<float> out;
        for (const auto& [at, number] : arrivals) {
            const std::vector<std::uint8_t> bytes = Samples(Block, number);
            reader.take(bytes.data(), bytes.size(), at, out);
        }
        reader.flush(out);
        ASSERT_EQ(out.size(), 40 * Block);
        std::vector<std::int16_t> got;
        for (std::size_t i = 0; i < 40; ++i)
            got.push_back(static_cast<std::int16_t>(std::lround(out[i * Block] * 32768.0f)));
        EXPECT_EQ(got, row.want);
        EXPECT_EQ(reader.counts().accepted, row.counts.accepted);
        EXPECT_EQ(reader.counts().gaps, row.counts.gaps);
        EXPECT_EQ(reader.counts().reordered, row.counts.reordered);
        EXPECT_EQ(reader.counts().late, row.counts.late);
    }
}

// The sender stopped: what it sent last is let out when its hold is over,
// though nothing comes after it.
TEST(DatagramReader, LetsOutWhatIsHeldWhenNothingMoreComes)
{
    DatagramReader reader;
    std::vector<float> out;
    const std::vector<std::uint8_t> bytes = Samples(Block);
    for (int i = 1; i <= 10; ++i)
        reader.take(bytes.data(), bytes.size(), 0.01 * i, out);
    EXPECT_LT(out.size(), 10 * Block);
    EXPECT_FALSE(reader.expire(0.2, out));
    EXPECT_LT(out.size(), 10 * Block);
    EXPECT_FALSE(reader.expire(0.31, out));
    EXPECT_EQ(out.size(), 10 * Block);
    EXPECT_EQ(reader.counts().gaps, 0u);
    EXPECT_DOUBLE_EQ(reader.lastArrival(), 0.1);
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

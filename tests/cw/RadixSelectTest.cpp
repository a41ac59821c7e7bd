// SPDX-License-Identifier: GPL-3.0-or-later
// The tone search's median: the same value std::nth_element gives, for every rank.
#include "cw/RadixSelect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

using namespace orvanedec;

namespace {

// The seed alone sets the draws, so a failing case comes back with the same values on the next
// run.
std::vector<float> exponential(std::size_t n, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::exponential_distribution<float> power(1.0f);
    std::vector<float> values(n);
    for (float& v : values)
        v = power(random);
    return values;
}

TEST(RadixSelect, EveryRankAsNthElementGivesIt)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<float> values;
    };
    // 1.0f, 1.0000001f and 1.0000002f are 0x3F800000, 0x3F800001 and 0x3F800002, told apart by the
    // lowest byte alone.
    std::vector<Case> cases {
        { "one value", { 3.5f } },
        { "two", { 2.0f, 1.0f } },
        { "all equal", std::vector<float>(9, 0.25f) },
        { "ties sharing their high bytes", { 1.0f, 1.0000001f, 1.0000002f, 1.0f, 1.0000001f, 0.9999999f } },
        { "zeros of both signs, negatives, infinities", { 0.0f, -0.0f, -2.0f, 5.0f, inf, -inf, 1e-38f, -1e-45f } },
        { "a spectrum of noise", exponential(341, 1) },
        { "a long one", exponential(2048, 2) },
    };
    // Noise with a few strong bins, as a keyed tone gives.
    cases.push_back({ "noise with a tone", exponential(340, 3) });
    // Four equal values far above the noise take ranks 336 to 339; the loop below steps by 7 and
    // lands on 336.
    for (int b = 100; b < 104; ++b)
        cases.back().values[static_cast<std::size_t>(b)] = 1e4f;

    // Shared by all calls, so each must cope with what a case of another length left.
    std::vector<std::uint32_t> scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t n = c.values.size();
        for (std::size_t k = 0; k<n; k += n> 64 ? 7 : 1) {
            // A fresh copy for each rank, as nth_element reorders its input.
            std::vector<float> sorted = c.values;
            std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(k), sorted.end());
            // 0.0f equals -0.0f here, so either zero passes at a rank they share.
            ASSERT_EQ(cw::selectNth(c.values, k, scratch), sorted[k]) << "rank " << k;
        }
    }
}

} // namespace

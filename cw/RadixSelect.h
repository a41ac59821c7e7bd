// SPDX-License-Identifier: GPL-3.0-or-later
// The k-th smallest of a set of floats, found by its bits a byte at a time:
// the same value std::nth_element finds, at a fraction of its cost on the few
// hundred spectrum bins a tone search takes the median of.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvanedec::cw {

// values must be free of NaN; k < values.size(). scratch is reused between calls.
inline float selectNth(std::span<const float> values, std::size_t k, std::vector<std::uint32_t>& scratch)
{
    // Flipping the sign bit of positives and every bit of negatives makes the
    // unsigned order of the bits the order of the floats.
    auto key = [](float v) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
    };
    scratch.resize(values.size());
    std::size_t count = values.size();
    // Bits every key shares say nothing: the first digit ends at the highest
    // bit that differs. A spectrum's powers share their sign and the top of
    // their exponent, and two digits from there mostly leave one.
    std::uint32_t any = 0, all = ~0u;
    for (std::size_t i = 0; i < count; ++i) {
        scratch[i] = key(values[i]);
        any |= scratch[i];
        all &= scratch[i];
    }
    const std::uint32_t differ = any ^ all;
    int shift = differ == 0 ? 0 : std::max(31 - std::countl_zero(differ) - 7, 0);
    std::array<std::uint32_t, 256> histogram;
    while (differ != 0) {
        histogram.fill(0);
        for (std::size_t i = 0; i < count; ++i)
            ++histogram[(scratch[i] >> shift) & 0xFFu];
        std::uint32_t digit = 0;
        while (k >= histogram[digit]) {
            k -= histogram[digit];
            ++digit;
        }
        if (histogram[digit] < count) {
            std::size_t kept = 0;
            for (std::size_t i = 0; i < count; ++i)
                if (((scratch[i] >> shift) & 0xFFu) == digit)
                    scratch[kept++] = scratch[i];
            count = kept;
        }
        // What is left agrees on every bit looked at so far.
        if (count == 1 || shift == 0)
            break;
        // The last digit may overlap the one before: those bits agree by now.
        shift = std::max(shift - 8, 0);
    }
    const std::uint32_t found = scratch[0];
    return std::bit_cast<float>(found & 0x80000000u ? found & 0x7FFFFFFFu : ~found);
}

} // namespace orvanedec::cw

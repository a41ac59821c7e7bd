// SPDX-License-Identifier: GPL-3.0-or-later
// The k-th smallest of a set of floats, found by its bits a byte at a time:
// the same value std::nth_element finds, at a fraction of its cost on the few
// hundred spectrum bins a tone search takes the median of.
#pragma once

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
    std::array<std::uint32_t, 256> histogram {};
    for (std::size_t i = 0; i < count; ++i) {
        scratch[i] = key(values[i]);
        ++histogram[scratch[i] >> 24];
    }
    for (int shift = 24;; shift -= 8) {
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
        histogram.fill(0);
        for (std::size_t i = 0; i < count; ++i)
            ++histogram[(scratch[i] >> (shift - 8)) & 0xFFu];
    }
    const std::uint32_t found = scratch[0];
    return std::bit_cast<float>(found & 0x80000000u ? found & 0x7FFFFFFFu : ~found);
}

} // namespace orvanedec::cw

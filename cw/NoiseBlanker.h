// SPDX-License-Identifier: GPL-3.0-or-later
// Takes impulses (clicks, the start of static crashes) out of the wideband
// audio before any narrowband filter spreads them over milliseconds.
#pragma once

#include <cstddef>
#include <vector>

namespace orvanedec::cw {

class NoiseBlanker {
public:
    explicit NoiseBlanker(double rate);

    // Samples far over the recent envelope are set to zero. Returns `samples`
    // where none is, or `blanked`, filled with the mended copy.
    const float* run(const float* samples, std::size_t count, std::vector<float>& blanked);

private:
    std::size_t blockSamples;
    float attack_; // per block
    float release_;
    float envelope_; // of the blocks' mean magnitude
    std::size_t filled_ = 0; // samples of the block under way
    float peak_ = 0.0f;
    float sum_ = 0.0f;
};

} // namespace orvanedec::cw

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
    double attack_;
    double release_;
    double envelope_;
    std::size_t hold_ = 0; // samples still blanked after an impulse
    std::size_t holdSamples_;
};

} // namespace orvanedec::cw

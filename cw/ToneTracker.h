// SPDX-License-Identifier: GPL-3.0-or-later
// Follows the tone through the spectra: the best ridge under a bounded drift,
// decided a fixed number of hops late so the whole neighbourhood has been seen.
#pragma once

#include "cw/ToneSearch.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace orvanedec::cw {

struct TonePoint {
    double hz = 0.0;
    double weight = 0.0; // how much tone power backs the estimate
    double carrierHz = 0.0; // a steady carrier near the tone, which never keys; 0 if none
    double noiseScale = 1.0; // the noise at the tone over the band's median
};

class ToneTracker {
public:
    ToneTracker(std::size_t firstBin, std::size_t binCount, double binHz, std::size_t lagHops);

    // Bins outside [first, last] may carry no tone from the next push on.
    void allow(std::size_t first, std::size_t last);

    // Takes the next hop's spectrum; once more than lagHops have arrived, the
    // point for the hop lagHops back is appended to `decided`.
    void push(const Spectrum& spectrum, std::vector<TonePoint>& decided);
    // The rest, at the end of the audio.
    void finish(std::vector<TonePoint>& decided);

private:
    void closeBlock();
    void follow(std::vector<TonePoint>& decided);
    void step(const float* raw);
    TonePoint pointAt(std::size_t hop, std::size_t bin) const;
    void traceBack(std::size_t fromHop, std::size_t toHop, std::vector<std::size_t>& bins) const;
    std::size_t tracedBin(); // the ridge's bin at hop emitted_, traced back from the newest
    std::deque<std::size_t> path_; // the last path traced, bin by hop from pathFirst_ on
    std::size_t pathFirst_ = 0;
    std::vector<std::size_t> fresh_;

    std::size_t firstBin_;
    std::size_t binCount_;
    double binHz_;
    std::size_t lag_;
    std::size_t ring_;
    std::size_t hops_ = 0; // spectra taken so far
    std::size_t emitted_ = 0; // hops decided so far
    std::vector<double> score_;
    std::vector<double> nextScore_;
    std::vector<std::int8_t> step_; // ring of [hop][bin]: the bin step that led here
    std::vector<float> ratio_; // ring of [hop][bin]: power over the noise floor, steady carriers taken out
    std::size_t seen_ = 0; // spectra pushed
    std::vector<float> pending_; // [hop][bin]: power over the noise floor, not yet followed
    std::size_t pendingHops_ = 0;
    std::vector<float> blockLeast_; // per bin: the least ratio in the block under way
    std::vector<float> blocksLeast_; // [block][bin]: the same for the last blocks
    std::vector<float> steady_; // per bin: the least over those blocks
    std::vector<std::uint8_t> carrier_; // per bin: a steady carrier's, not followed (bytes: read every hop)
    std::vector<float> noiseLevel_; // per bin: its noise over the band's median
    mutable std::vector<float> scratch_;
    std::size_t allowedFirst_ = 0; // the bins the tone may be in
    std::size_t allowedLast_;
};

} // namespace orvanedec::cw

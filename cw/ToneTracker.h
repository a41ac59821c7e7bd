// SPDX-License-Identifier: GPL-3.0-or-later
// Follows the tone through the spectra: the best ridge under a bounded drift,
// decided a fixed number of hops late so the whole neighbourhood has been seen.
#pragma once

#include "cw/ToneSearch.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanedec::cw {

struct TonePoint {
    double hz = 0.0;
    double weight = 0.0; // how much tone power backs the estimate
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
    TonePoint pointAt(std::size_t hop, std::size_t bin) const;
    void traceBack(std::size_t fromHop, std::size_t toHop, std::vector<std::size_t>& bins) const;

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
    std::vector<float> ratio_; // ring of [hop][bin]: power over the noise floor
    std::size_t allowedFirst_ = 0; // the bins the tone may be in
    std::size_t allowedLast_;
};

} // namespace orvanedec::cw

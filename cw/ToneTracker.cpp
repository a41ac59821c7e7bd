// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/ToneTracker.h"

#include <algorithm>
#include <cmath>

namespace orvanedec::cw {

namespace {

constexpr double stepPenalty = 2.0; // in noise standard deviations: noise alone does not pull the ridge
constexpr std::size_t interpolationHops = 2; // either side, for the fine frequency
// Per hop, for a bin the tone may not be in: far more than any tone gains, so
// the ridge leaves such bins within a hop, yet finite, so it can come back.
constexpr double disallowedPenalty = 100.0;

} // namespace

ToneTracker::ToneTracker(std::size_t firstBin, std::size_t binCount, double binHz, std::size_t lagHops)
    : firstBin_(firstBin)
    , binCount_(binCount)
    , binHz_(binHz)
    , lag_(lagHops)
    , ring_(lagHops + 2 * interpolationHops + 2)
    , score_(binCount, 0.0)
    , nextScore_(binCount, 0.0)
    , step_(ring_ * binCount, 0)
    , ratio_(ring_ * binCount, 0.0f)
    , allowedLast_(binCount - 1)
{
}

void ToneTracker::allow(std::size_t first, std::size_t last)
{
    allowedLast_ = std::min(last, binCount_ - 1);
    allowedFirst_ = std::min(first, allowedLast_);
}

void ToneTracker::push(const Spectrum& spectrum, std::vector<TonePoint>& decided)
{
    const std::size_t row = (hops_ % ring_) * binCount_;
    for (std::size_t b = 0; b < binCount_; ++b) {
        float r = spectrum.power[b] / spectrum.noiseFloor;
        r = std::isfinite(r) ? r : 0.0f;
        ratio_[row + b] = r;
        // Linear while weak, where it is the best detector; logarithmic when
        // strong, so one loud hop does not drag the ridge and the peak stays sharp.
        const double gain = b < allowedFirst_ || b > allowedLast_ ? -disallowedPenalty
            : r < 10.0f                                           ? r - 1.0
                                                                  : 9.0 + 10.0 * std::log(r / 10.0);
        double best = score_[b];
        std::int8_t step = 0;
        if (b > 0 && score_[b - 1] - stepPenalty > best) {
            best = score_[b - 1] - stepPenalty;
            step = -1;
        }
        if (b + 1 < binCount_ && score_[b + 1] - stepPenalty > best) {
            best = score_[b + 1] - stepPenalty;
            step = 1;
        }
        nextScore_[b] = best + gain;
        step_[row + b] = step;
    }
    score_.swap(nextScore_);
    // Keep the scores near zero: only their differences matter.
    const double top = *std::max_element(score_.begin(), score_.end());
    for (double& s : score_) {
        s -= top;
    }
    ++hops_;
    // A point needs its interpolation neighbours after it as well.
    while (hops_ > lag_ + interpolationHops && emitted_ + lag_ + interpolationHops < hops_) {
        std::vector<std::size_t> bins;
        traceBack(hops_ - 1, emitted_, bins);
        decided.push_back(pointAt(emitted_, bins.back()));
        ++emitted_;
    }
}

void ToneTracker::finish(std::vector<TonePoint>& decided)
{
    if (hops_ == 0) {
        return;
    }
    const std::size_t from = std::max(emitted_, hops_ > ring_ - 1 ? hops_ - (ring_ - 1) : 0);
    std::vector<std::size_t> bins;
    traceBack(hops_ - 1, from, bins); // bins[0] is the last hop
    for (; emitted_ < hops_; ++emitted_) {
        decided.push_back(pointAt(emitted_, bins[hops_ - 1 - emitted_]));
    }
}

void ToneTracker::traceBack(std::size_t fromHop, std::size_t toHop, std::vector<std::size_t>& bins) const
{
    std::size_t bin = static_cast<std::size_t>(std::max_element(score_.begin(), score_.end()) - score_.begin());
    bins.assign(1, bin);
    for (std::size_t hop = fromHop; hop > toHop; --hop) {
        const int step = step_[(hop % ring_) * binCount_ + bin];
        bin = static_cast<std::size_t>(static_cast<int>(bin) + step);
        bins.push_back(bin);
    }
}

TonePoint ToneTracker::pointAt(std::size_t hop, std::size_t bin) const
{
    // Power around the ridge bin, summed over the neighbouring hops still in the ring.
    double around[3] = { 0.0, 0.0, 0.0 };
    double weight = 0.0;
    const std::size_t first = hop >= interpolationHops ? hop - interpolationHops : 0;
    const std::size_t oldest = hops_ > ring_ ? hops_ - ring_ : 0;
    for (std::size_t h = std::max(first, oldest); h <= hop + interpolationHops && h < hops_; ++h) {
        const float* row = &ratio_[(h % ring_) * binCount_];
        for (int k = -1; k <= 1; ++k) {
            const auto b = static_cast<std::ptrdiff_t>(bin) + k;
            if (b >= 0 && b < static_cast<std::ptrdiff_t>(binCount_)) {
                around[k + 1] += std::max(0.0f, row[b] - 1.0f);
            }
        }
        if (h == hop) {
            weight = std::max(0.0f, row[bin] - 1.0f);
        }
    }
    double offset = 0.0;
    const double denominator = around[0] - 2.0 * around[1] + around[2];
    if (around[1] > 0.0 && denominator < 0.0) {
        // On the logarithm the main lobe of the taper is close to a parabola.
        const double l0 = std::log(around[0] + 1e-3), l1 = std::log(around[1] + 1e-3), l2 = std::log(around[2] + 1e-3);
        const double curvature = l0 - 2.0 * l1 + l2;
        if (curvature < 0.0) {
            offset = std::clamp(0.5 * (l0 - l2) / curvature, -0.5, 0.5);
        }
    }
    return { (static_cast<double>(firstBin_ + bin) + offset) * binHz_, weight };
}

} // namespace orvanedec::cw

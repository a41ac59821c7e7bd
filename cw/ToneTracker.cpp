// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/ToneTracker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orvanedec::cw {

namespace {

constexpr double stepPenalty = 2.0; // in noise standard deviations: noise alone does not pull the ridge
constexpr std::size_t interpolationHops = 2; // either side, for the fine frequency
// A steady carrier is judged by the least power of its bin over the last
// blocks: keying leaves a bin near the noise in the gaps between characters
// (2.5 s hold the longest character, a zero, at 10 WPM), a carrier never.
constexpr std::size_t steadyBlockHops = 16;
constexpr std::size_t steadyBlocks = 6;
// The ridge starts once this many blocks are seen, so a carrier there from the
// start does not lead it for the first seconds.
constexpr std::size_t primeBlocks = 2;
// What a bin holds beyond twice its steady least counts: a carrier's power
// wanders less than that and counts for little, noise (whose least is near
// zero) for what it did.
constexpr float steadyExcess = 2.0f;
// A carrier this far over the noise, this near the tone, is notched out of the
// baseband: the frame filter would pass it.
constexpr float leastCarrierRatio = 1.0f; // noise alone: its least over seconds stays far under
constexpr double carrierReachHz = 600.0; // past the frame filter's stop band
constexpr std::size_t carrierLobeBins = 2; // either side: the taper's main lobe
// The noise is not flat: a receiver's filter takes the band's edges down, so
// the median over the band is not the noise at the tone. Each bin's own level
// is followed over some seconds (what stands far over it is keying or a
// carrier, left out), and the noise at the tone is told from its neighbours.
constexpr float noiseMemory = 1.0f / 256.0f; // per hop: 8 s
constexpr float noiseClip = 4.0f; // over the level: not noise
constexpr float clippedMean = 0.9254f; // of unit exponential noise under that clip: (1 - 5 e^-4) / (1 - e^-4)
constexpr std::size_t noiseNeighbours = 48; // either side: some 400 Hz
constexpr std::size_t noiseSkipped = 3;
constexpr float skirtNoise = 2.0f; // a bin's noise from half the median down counts as the median
constexpr float deepestSkirt = 0.01f; // 20 dB: further down a brick-wall filter leaves little but rounding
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
    , blockLeast_(binCount, std::numeric_limits<float>::infinity())
    , blocksLeast_(steadyBlocks * binCount, 0.0f)
    , steady_(binCount, 0.0f)
    , carrier_(binCount, false)
    , noiseLevel_(binCount, 1.0f / std::numbers::ln2_v<float>)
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
    pending_.resize((pendingHops_ + 1) * binCount_);
    float* row = &pending_[pendingHops_ * binCount_];
    ++pendingHops_;
    for (std::size_t b = 0; b < binCount_; ++b) {
        float r = spectrum.power[b] / spectrum.noiseFloor;
        r = std::isfinite(r) ? r : 0.0f;
        if (r < noiseClip * noiseLevel_[b]) {
            noiseLevel_[b] += noiseMemory * (r / clippedMean - noiseLevel_[b]);
        }
        // Where a receiver's filter takes the noise far under the band's
        // median, a tone there stands over its own noise as well as in the
        // band, though far under the median: it is counted over that noise,
        // doubled, so the ridge takes it as soon as it keys, yet does not
        // wander there in a pause more than in the band.
        const float skirt = std::max(skirtNoise * noiseLevel_[b] * std::numbers::ln2_v<float>, deepestSkirt);
        r = skirt < 1.0f ? r / skirt : r;
        row[b] = r;
        blockLeast_[b] = std::min(blockLeast_[b], r);
    }
    ++seen_;
    if (seen_ % steadyBlockHops == 0) {
        closeBlock();
    }
    if (seen_ >= primeBlocks * steadyBlockHops) {
        follow(decided);
    }
}

void ToneTracker::closeBlock()
{
    const std::size_t blocks = seen_ / steadyBlockHops;
    std::copy(blockLeast_.begin(), blockLeast_.end(),
        blocksLeast_.begin() + static_cast<std::ptrdiff_t>(((blocks - 1) % steadyBlocks) * binCount_));
    std::fill(blockLeast_.begin(), blockLeast_.end(), std::numeric_limits<float>::infinity());
    if (blocks < primeBlocks) {
        return;
    }
    const std::size_t kept = std::min(blocks, steadyBlocks);
    for (std::size_t b = 0; b < binCount_; ++b) {
        float least = blocksLeast_[b];
        for (std::size_t k = 1; k < kept; ++k) {
            least = std::min(least, blocksLeast_[k * binCount_ + b]);
        }
        steady_[b] = least;
    }
    // A carrier's bin and its main lobe are left out of the ridge altogether:
    // even a weak one would hold it through every pause.
    std::fill(carrier_.begin(), carrier_.end(), false);
    for (std::size_t b = 0; b < binCount_; ++b) {
        if (steady_[b] >= leastCarrierRatio) {
            for (std::size_t k = b > carrierLobeBins ? b - carrierLobeBins : 0;
                 k < std::min(binCount_, b + carrierLobeBins + 1); ++k) {
                carrier_[k] = true;
            }
        }
    }
}

void ToneTracker::follow(std::vector<TonePoint>& decided)
{
    for (std::size_t h = 0; h < pendingHops_; ++h) {
        step(&pending_[h * binCount_]);
        // A point needs its interpolation neighbours after it as well.
        while (hops_ > lag_ + interpolationHops && emitted_ + lag_ + interpolationHops < hops_) {
            decided.push_back(pointAt(emitted_, tracedBin()));
            ++emitted_;
        }
    }
    pendingHops_ = 0;
}

void ToneTracker::step(const float* raw)
{
    const std::size_t row = (hops_ % ring_) * binCount_;
    for (std::size_t b = 0; b < binCount_; ++b) {
        // A carrier that never keys is notched out of what the ridge follows.
        const float r = carrier_[b] ? 0.0f : std::max(0.0f, raw[b] - steadyExcess * steady_[b]);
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
}

void ToneTracker::finish(std::vector<TonePoint>& decided)
{
    follow(decided);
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

std::size_t ToneTracker::tracedBin()
{
    // As traceBack from the newest hop to emitted_, but a path that meets
    // the last one traced goes on as that did: where it came from is the
    // same from there on, and paths meet within a few hops.
    const std::size_t top = hops_ - 1;
    std::size_t bin = static_cast<std::size_t>(std::max_element(score_.begin(), score_.end()) - score_.begin());
    fresh_.assign(1, bin);
    std::size_t hop = top;
    const auto traced = [&](std::size_t h) { return h >= pathFirst_ && h < pathFirst_ + path_.size(); };
    while (hop > emitted_ && !(traced(hop) && path_[hop - pathFirst_] == bin)) {
        bin = static_cast<std::size_t>(static_cast<int>(bin) + step_[(hop % ring_) * binCount_ + bin]);
        --hop;
        fresh_.push_back(bin);
    }
    // fresh_ holds hops top down to hop; below it, the old path holds.
    if (!traced(hop) || hop < emitted_) {
        path_.clear();
        pathFirst_ = hop;
    }
    path_.resize(top + 1 - pathFirst_);
    for (std::size_t i = 0; i < fresh_.size(); ++i) {
        path_[top - i - pathFirst_] = fresh_[i];
    }
    while (pathFirst_ < emitted_ && !path_.empty()) {
        path_.pop_front();
        ++pathFirst_;
    }
    return path_[emitted_ - pathFirst_];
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
    // The noise at the tone: the median level of the bins around it, leaving
    // out the tone's own and those its keying splatters into most. Noise over
    // the band's median averages 1 / ln 2 where the band is flat.
    std::vector<float>& levels = scratch_;
    levels.clear();
    for (std::size_t b = bin > noiseNeighbours ? bin - noiseNeighbours : 0;
         b < std::min(binCount_, bin + noiseNeighbours + 1); ++b) {
        if (b + noiseSkipped < bin || b > bin + noiseSkipped) {
            levels.push_back(noiseLevel_[b]);
        }
    }
    double noiseScale = 1.0;
    if (!levels.empty()) {
        std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2), levels.end());
        noiseScale = levels[levels.size() / 2] * std::numbers::ln2;
    }
    TonePoint point { (static_cast<double>(firstBin_ + bin) + offset) * binHz_, weight, 0.0, noiseScale };
    const auto reach = static_cast<std::ptrdiff_t>(carrierReachHz / binHz_);
    std::ptrdiff_t strongest = -1;
    for (std::ptrdiff_t b = std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(bin) - reach);
         b < std::min(static_cast<std::ptrdiff_t>(binCount_), static_cast<std::ptrdiff_t>(bin) + reach + 1); ++b) {
        if (std::abs(b - static_cast<std::ptrdiff_t>(bin)) > 1
            && steady_[static_cast<std::size_t>(b)] >= leastCarrierRatio
            && (strongest < 0 || steady_[static_cast<std::size_t>(b)] > steady_[static_cast<std::size_t>(strongest)])) {
            strongest = b;
        }
    }
    if (strongest > 0 && strongest + 1 < static_cast<std::ptrdiff_t>(binCount_)) {
        const auto k = static_cast<std::size_t>(strongest);
        const double l0 = std::log(steady_[k - 1] + 1e-3), l1 = std::log(steady_[k] + 1e-3),
                     l2 = std::log(steady_[k + 1] + 1e-3);
        const double curvature = l0 - 2.0 * l1 + l2;
        const double shift = curvature < 0.0 ? std::clamp(0.5 * (l0 - l2) / curvature, -0.5, 0.5) : 0.0;
        point.carrierHz = (static_cast<double>(firstBin_ + k) + shift) * binHz_;
    }
    return point;
}

} // namespace orvanedec::cw

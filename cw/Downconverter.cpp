// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/Downconverter.h"

#include "cw/ComplexProduct.h"

#include <complex>
// After <complex>: liquid then takes std::complex<float> for its complex type.
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvanedec::cw {

namespace {

// Hops either side over which the track is fitted by a weighted straight line:
// it smooths the bin-wise ridge without lagging a linear drift.
constexpr std::size_t fitHops = 32;
// The frame filter: passes the keyed tone and a few tens of hertz of error,
// stops the mixing image at twice the tone (600 Hz and up) and what would fold
// onto the pass band at the frame rate.
constexpr double passHz = 100.0;
// Ridge power over the noise, less one: the ridge is the largest of some
// hundreds of bins, and noise alone lifts it about this far.
constexpr double keyDownRatio = 5.0;
constexpr double stopHz = 450.0;
constexpr float stopDb = 60.0f;
// A steady carrier beside the tone is notched out this wide: the track puts it
// to a few hertz, and it wanders slowly; a keyed tone 50 Hz off loses 0.5 dB.
constexpr double notchHz = 12.0;
// From the past alone (live), the line through the last hops is extrapolated
// to the newest. Its slope leans on the slope over a longer past while the
// keyed hops it rests on span less than about a second (the first marks of a
// transmission): a slope fitted on those is mostly noise, and the drift
// changes slowly. Without a longer past it leans on no drift.
constexpr std::size_t pastFitHops = 2 * fitHops;
constexpr std::size_t pastSlopeHops = 8 * fitHops;
constexpr double leanSpreadHops = 8.0; // the hops' standard deviation at which both count alike
// In a pause the ridge follows noise, jumps about and may cross a carrier;
// the beacon's tone does not jump meanwhile. Where no hop around stands a
// fifth as far over noise as the keyed hops of the last seconds did on
// average, the line also rests on those, so the tone is held through the
// pause along the last keyed tone. Only keying that stood far out is held
// so: a weak frame's dots stand little over noise, and a pause is not told
// from them.
constexpr double clearlyKeyed = 2.0 * keyDownRatio;
constexpr std::size_t heldKeyedHops = 32; // at least, over the last seconds
constexpr double heldKeyedLevel = 10.0 * clearlyKeyed; // their mean weight, at least
constexpr double pauseLevel = 0.2; // of that mean: the most a hop around may stand
constexpr std::size_t holdHops = 16 * fitHops; // some 16 s: past the pauses between frames
constexpr std::size_t maxBlockHops = 16; // hops to a block whose highest weight is kept

// Weighted sums for a straight line through tone points; x in hops from the one wanted.
struct LineSums {
    double w = 0.0, wx = 0.0, wxx = 0.0, wy = 0.0, wxy = 0.0;

    void add(const TonePoint& p, double x, double expectedHz = 0.0)
    {
        // Hops with the key down carry the frequency, by how far they stand over
        // what noise alone gives; the others hardly count. Where the keying
        // stops, noise hops would otherwise pull the line off the tone.
        const double over = p.weight - keyDownRatio;
        const double weight = over > 0.0 ? over * over : 1e-3;
        w += weight;
        wx += weight * x;
        wxx += weight * x * x;
        const double y = p.hz - expectedHz;
        wy += weight * y;
        wxy += weight * x * y;
    }
    // w^2 times the weighted variance of x, and times the covariance of x and the frequency.
    double spread() const { return w * wxx - wx * wx; }
    double covariance() const { return w * wxy - wx * wy; }
};

} // namespace

Downconverter::Downconverter(double rate, std::size_t frameSamples, std::size_t hopSamples, std::size_t firstCentre,
    bool pastOnly, bool holdPauses)
    : rate_(rate)
    , frameSamples_(frameSamples)
    , hopSamples_(hopSamples)
    , firstCentre_(firstCentre)
    , pastOnly_(pastOnly)
    , holdPauses_(holdPauses)
    , keptBehind_(pastOnly ? pastSlopeHops : holdHops)
    , mixed_(frameSamples)
{
    notchGain_ = 1.0 - std::exp(-2.0 * std::numbers::pi * notchHz / rate);
    const float transition = static_cast<float>((stopHz - passHz) / rate);
    unsigned length = estimate_req_filter_len(std::min(std::max(transition, 0.01f), 0.45f), stopDb);
    length = std::max<unsigned>(length, static_cast<unsigned>(frameSamples) + 1);
    std::vector<float> taps(length);
    liquid_firdes_kaiser(
        length, static_cast<float>(std::min(0.5 * (passHz + stopHz) / rate, 0.45)), stopDb, 0.0f, taps.data());
    // The same gain at 0 Hz as a plain sum over the frame.
    double sum = 0.0;
    for (float tap : taps) {
        sum += tap;
    }
    for (float& tap : taps) {
        tap = static_cast<float>(tap * static_cast<double>(frameSamples) / sum);
    }
    if (frameSamples >= 2) {
        filter_ = firdecim_crcf_create(static_cast<unsigned>(frameSamples), taps.data(), length);
        // A frame's gain on the tone is its filter's over the samples' gains.
        gainTaps_.resize(length);
        for (unsigned k = 0; k < length; ++k) {
            gainTaps_[k] = static_cast<float>(taps[k] / static_cast<double>(frameSamples));
        }
    } else {
        gainTaps_.assign(1, 1.0f);
    }
    recentGains_.assign(gainTaps_.size(), 1.0f);
    sinceBlanked_ = gainTaps_.size();
}

Downconverter::~Downconverter()
{
    if (filter_) {
        firdecim_crcf_destroy(static_cast<firdecim_crcf>(filter_));
    }
}

void Downconverter::pushSamples(const float* samples, std::size_t count, const float* gains)
{
    samples_.insert(samples_.end(), samples, samples + count);
    if (gains) {
        gains_.insert(gains_.end(), gains, gains + count);
    } else {
        gains_.insert(gains_.end(), count, 1.0f);
    }
}

void Downconverter::pushTone(const TonePoint& point, double noisePerSample)
{
    points_.push_back(point);
    noise_.push_back(noisePerSample);
    const std::size_t hop = firstPoint_ + points_.size() - 1;
    expectedAt_.push_back(expected(hop));
    const std::size_t block = hop / maxBlockHops;
    if (blockMax_.empty()) {
        firstBlock_ = block;
    }
    if (block >= firstBlock_ + blockMax_.size()) {
        blockMax_.push_back(point.weight);
    } else {
        blockMax_.back() = std::max(blockMax_.back(), point.weight);
    }
}

double Downconverter::highestWeight(std::size_t from, std::size_t to) const
{
    double highest = 0.0;
    for (std::size_t h = from; h < to;) {
        if (h % maxBlockHops == 0 && h + maxBlockHops <= to) {
            highest = std::max(highest, blockMax_[h / maxBlockHops - firstBlock_]);
            h += maxBlockHops;
        } else {
            highest = std::max(highest, points_[h - firstPoint_].weight);
            ++h;
        }
    }
    return highest;
}

double Downconverter::expected(std::size_t hop) const
{
    return expectedHz_ ? expectedHz_(hop) : 0.0;
}

double Downconverter::smoothedHz(std::size_t hop, bool atEnd, bool& known, double* weight) const
{
    if (pastOnly_) {
        return pastHz(hop, known);
    }
    const std::size_t available = firstPoint_ + points_.size();
    known = hop + fitHops < available || (atEnd && hop < available);
    if (!known) {
        return 0.0;
    }
    const std::size_t from = std::max(firstPoint_, hop >= fitHops ? hop - fitHops : 0);
    const std::size_t to = std::min(available, hop + fitHops + 1);
    LineSums line;
    double highest = 0.0;
    for (std::size_t h = from; h < to; ++h) {
        const TonePoint& p = points_[h - firstPoint_];
        line.add(p, static_cast<double>(h) - static_cast<double>(hop), expectedAt_[h - firstPoint_]);
        highest = std::max(highest, p.weight);
    }
    if (weight) {
        // What backs the track here, a held tone not counted: the line's
        // certainty at this hop, not the keyed hops' sum. Where they all lie
        // to one side (a frame's first or last second) the line is
        // extrapolated through noise hops, hundreds of hertz off, and must
        // not weigh as much as where keying surrounds the hop.
        *weight = line.wxx > 0.0 ? std::max(0.0, line.spread()) / line.wxx : line.w;
    }
    std::size_t pastKeyed = 0;
    double pastKeyedWeight = 0.0;
    const std::size_t pastFrom = std::max(firstPoint_, hop >= holdHops ? hop - holdHops : 0);
    // The keyed hops' mean cannot pass their highest: where even that could
    // not hold the tone, they need not be counted (most hops are so).
    const double pastHighest = holdPauses_ ? highestWeight(pastFrom, from) * (1.0 + 1e-9) : 0.0;
    if (holdPauses_ && pastHighest >= heldKeyedLevel && highest < pauseLevel * pastHighest) {
        for (std::size_t h = pastFrom; h < from; ++h) {
            const TonePoint& p = points_[h - firstPoint_];
            if (p.weight > clearlyKeyed) {
                ++pastKeyed;
                pastKeyedWeight += p.weight;
            }
        }
    }
    const double pastLevel = pastKeyed > 0 ? pastKeyedWeight / static_cast<double>(pastKeyed) : 0.0;
    if (holdPauses_ && pastKeyed >= heldKeyedHops && pastLevel >= heldKeyedLevel && highest < pauseLevel * pastLevel) {
        // The past's line is summed only where it is held: most hops are not.
        LineSums past;
        for (std::size_t h = pastFrom; h < from; ++h) {
            past.add(points_[h - firstPoint_], static_cast<double>(h) - static_cast<double>(hop),
                expectedAt_[h - firstPoint_]);
        }
        line.w += past.w;
        line.wx += past.wx;
        line.wxx += past.wxx;
        line.wy += past.wy;
        line.wxy += past.wxy;
    }
    const double determinant = line.spread();
    const double expectedHere = expectedAt_[hop - firstPoint_];
    if (determinant <= 1e-9 * line.w * line.w) {
        return expectedHere + line.wy / line.w;
    }
    // The fitted line's value at x = 0.
    return expectedHere + (line.wy * line.wxx - line.wx * line.wxy) / determinant;
}

double Downconverter::pastHz(std::size_t hop, bool& known) const
{
    known = hop < firstPoint_ + points_.size();
    if (!known) {
        return 0.0;
    }
    LineSums recent;
    LineSums longer;
    const std::size_t from = std::max(firstPoint_, hop >= pastSlopeHops ? hop - pastSlopeHops : 0);
    for (std::size_t h = from; h <= hop; ++h) {
        const TonePoint& p = points_[h - firstPoint_];
        const double x = static_cast<double>(h) - static_cast<double>(hop);
        const double expectedThere = expectedAt_[h - firstPoint_];
        longer.add(p, x, expectedThere);
        if (h + pastFitHops >= hop) {
            recent.add(p, x, expectedThere);
        }
    }
    // The longer past's slope, held to none while its hops span little.
    const double lean = leanSpreadHops * leanSpreadHops;
    const double longSlope = longer.covariance() / (longer.spread() + lean * longer.w * longer.w);
    const double leaning = lean * recent.w * recent.w;
    const double slope = (recent.covariance() + leaning * longSlope) / (recent.spread() + leaning);
    // The line's value at x = 0.
    return expectedAt_[hop - firstPoint_] + (recent.wy - slope * recent.wx) / recent.w;
}

double Downconverter::lineAt(std::size_t hop, bool atEnd, bool& known, double& weight)
{
    // Points are only added after the last and dropped before the first, so
    // a line all of whose points were in stays what it was while the first holds.
    if (!pastOnly_ && knownLine_.hop == hop && knownLine_.firstPoint == firstPoint_) {
        known = true;
        weight = knownLine_.weight;
        return knownLine_.hz;
    }
    const double hz = smoothedHz(hop, atEnd, known, &weight);
    if (!pastOnly_ && known && hop + fitHops < firstPoint_ + points_.size()) {
        knownLine_ = { hop, firstPoint_, hz, weight };
    }
    return hz;
}

void Downconverter::run(std::vector<BasebandFrame>& frames, bool atEnd)
{
    while (readIndex_ < samples_.size()) {
        // The hops whose centres bracket the next sample: the tone is interpolated between them.
        const std::size_t n = consumed_;
        const std::size_t hop = n < firstCentre_ ? 0 : (n - firstCentre_) / hopSamples_;
        bool knownHere = false;
        bool knownNext = false;
        double weight = 0.0;
        double weightNext = 0.0;
        const double hzHere = lineAt(hop, atEnd, knownHere, weight);
        double hzNext = lineAt(hop + 1, atEnd, knownNext, weightNext);
        if (!knownHere || !knownNext) {
            if (!atEnd) {
                break;
            }
            hzNext = knownHere ? hzHere : 0.0;
        }
        const std::size_t runEnd = n < firstCentre_ ? firstCentre_ : firstCentre_ + (hop + 1) * hopSamples_;
        const std::size_t count = std::min(runEnd - n, samples_.size() - readIndex_);
        const double hzPerSample = n < firstCentre_ ? 0.0 : (hzNext - hzHere) / static_cast<double>(hopSamples_);
        const double hzStart = n < firstCentre_
            ? (knownHere ? hzHere : 0.0)
            : hzHere + hzPerSample * static_cast<double>(n - firstCentre_ - hop * hopSamples_);
        const double noise
            = noise_.empty() ? 0.0 : noise_[std::min(hop - std::min(hop, firstPoint_), noise_.size() - 1)];

        std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * hzStart / rate_);
        const std::complex<double> chirp = std::polar(1.0, -2.0 * std::numbers::pi * hzPerSample / rate_);
        const std::size_t pointIndex = hop - std::min(hop, firstPoint_);
        const double carrierHz = pointIndex < points_.size() && knownHere ? points_[pointIndex].carrierHz : 0.0;
        // The carrier turns at its offset from the tone; its mean, turned to rest, is taken out.
        std::complex<double> notchStep = std::polar(1.0, 2.0 * std::numbers::pi * (carrierHz - hzStart) / rate_);
        const std::complex<double> notchChirp = std::conj(chirp);
        for (std::size_t i = 0; i < count; ++i) {
            std::complex<double> mixed = static_cast<double>(samples_[readIndex_ + i]) * oscillator_;
            if (carrierHz > 0.0) {
                // Two sections: the notch stays deep a few hertz off the carrier.
                const std::complex<double> atRest = times(mixed, std::conj(notchTurn_));
                notchMean_ += notchGain_ * (atRest - notchMean_);
                notchMean2_ += notchGain_ * ((atRest - notchMean_) - notchMean2_);
                mixed = times(atRest - notchMean_ - notchMean2_, notchTurn_);
                notchTurn_ = times(notchTurn_, notchStep);
                notchStep = times(notchStep, notchChirp);
            }
            mixed_[inFrame_] = std::complex<float>(mixed);
            const float gain = gains_[readIndex_ + i];
            recentGains_[recentGain_] = gain;
            recentGain_ = recentGain_ + 1 == recentGains_.size() ? 0 : recentGain_ + 1;
            sinceBlanked_ = gain != 1.0f ? 0 : sinceBlanked_ + 1;
            oscillator_ = times(oscillator_, step);
            step = times(step, chirp);
            if (++inFrame_ == frameSamples_) {
                oscillator_ /= std::abs(oscillator_);
                notchTurn_ /= std::abs(notchTurn_);
                std::complex<float> value = mixed_[0];
                if (filter_) {
                    firdecim_crcf_execute(static_cast<firdecim_crcf>(filter_), mixed_.data(), &value);
                }
                const double hz = hzStart + hzPerSample * static_cast<double>(i);
                float gain = 1.0f;
                if (sinceBlanked_ < recentGains_.size()) {
                    // Oldest first; the taps are symmetric, so either way round.
                    gain = 0.0f;
                    const std::size_t n = recentGains_.size();
                    for (std::size_t k = 0; k < n; ++k) {
                        gain += gainTaps_[k] * recentGains_[(recentGain_ + k) % n];
                    }
                }
                frames.push_back({ value, static_cast<float>(noise * frameSamples_), static_cast<float>(hz),
                    static_cast<float>(weight), gain });
                inFrame_ = 0;
            }
        }
        readIndex_ += count;
        consumed_ += count;
        // Points no sample can need again.
        while (points_.size() > keptBehind_ + fitHops + 2 && firstPoint_ + keptBehind_ + 1 < hop) {
            points_.pop_front();
            noise_.pop_front();
            expectedAt_.pop_front();
            ++firstPoint_;
            while (!blockMax_.empty() && (firstBlock_ + 1) * maxBlockHops <= firstPoint_) {
                blockMax_.pop_front();
                ++firstBlock_;
            }
        }
    }
    if (readIndex_ > 65536) {
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(readIndex_));
        gains_.erase(gains_.begin(), gains_.begin() + static_cast<std::ptrdiff_t>(readIndex_));
        readIndex_ = 0;
    }
}

} // namespace orvanedec::cw

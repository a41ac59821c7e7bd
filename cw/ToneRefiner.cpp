// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/ToneRefiner.h"

#include "cw/ComplexProduct.h"
#include "cw/FftwPlanner.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <optional>

namespace orvanedec::cw {

namespace {

constexpr double blockSeconds = 4.0; // long enough to resolve a fraction of a hertz at -15 dB
constexpr std::size_t hopsPerBlock = 8;
constexpr std::size_t pooling = 4; // frames to a sample of the spectrum: the band searched is narrow
constexpr std::size_t padding = 4; // the spectrum is sampled this much finer than its resolution
constexpr double searchHz = 12.0; // either side of the line: the most the track's fit is off by
// Peaks are weighed by how near the line they lie, as a prior of this spread:
// the first dots of a frame ("HI HI") key sidebands half a dot rate off the
// tone, and in a block mostly pause one can stand as high as the tone itself.
// The line is rarely more than a few hertz off, so the nearer peak is the tone.
constexpr double nearnessHz = 6.0;
// Where the track stands further than this off the line first fitted through
// it, it is drawn by noise, not by the tone.
constexpr double trackOutlierHz = 6.0;
constexpr int slopeSteps = 6; // slopes tried either side of the line's, a hertz a second apart
constexpr double slopeStepHzPerSecond = 1.0;
// The peak over what noise alone puts in a bin: noise's largest of the some
// thousand bins and slopes tried stays under about 8 times it.
constexpr double leastPeakOverNoise = 12.0;
constexpr double leastFirstPeakOverNoise = 20.0;
constexpr double clearPeakOverNoise = 50.0; // a sideband taken for the tone never stands out this far
// How far an estimate's slope may stand from the line of those before it: a
// fixed dial's sweep turns a few hertz a second in the seconds they span.
constexpr double steepestTurnHzPerSecond = 5.0;
constexpr std::size_t estimatesKept = 2 * hopsPerBlock + 2;

} // namespace

std::size_t ToneRefiner::blockFrames(double frameRate)
{
    return std::bit_ceil(static_cast<std::size_t>(std::max(64.0, blockSeconds * frameRate)));
}

ToneRefiner::ToneRefiner(double frameRate, std::size_t lookaheadFrames)
    : frameRate_(frameRate)
    , block_(blockFrames(frameRate))
    , hop_(block_ / hopsPerBlock)
    , padded_(block_ / pooling * padding)
    , lookahead_(std::min(lookaheadFrames, block_))
{
    // The taper and each slope's chirp over a whole block, made once.
    const std::size_t samples = block_ / pooling;
    const double rate = frameRate_ / static_cast<double>(pooling);
    chirps_.resize(static_cast<std::size_t>(2 * slopeSteps + 1) * samples);
    for (int k = -slopeSteps; k <= slopeSteps; ++k) {
        for (std::size_t j = 0; j < samples; ++j) {
            const double taper = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (j + 0.5) / samples);
            const double t = (static_cast<double>(j) + 0.5 - 0.5 * static_cast<double>(samples)) / rate;
            chirps_[static_cast<std::size_t>(k + slopeSteps) * samples + j]
                = std::polar(taper, -std::numbers::pi * slopeStepHzPerSecond * k * t * t);
        }
    }
    auto* buffer = fftwf_alloc_complex(padded_);
    buffer_ = buffer;
    std::fill(buffer[0], buffer[padded_], 0.0f);
    auto* spectrum = fftwf_alloc_complex(padded_);
    spectrum_ = spectrum;
    const std::lock_guard guard(fftwPlannerLock());
    // Out of place, so the padding stays zero from block to block.
    plan_ = fftwf_plan_dft_1d(static_cast<int>(padded_), buffer, spectrum, FFTW_FORWARD, FFTW_ESTIMATE);
}

ToneRefiner::~ToneRefiner()
{
    const std::lock_guard guard(fftwPlannerLock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    fftwf_free(buffer_);
    fftwf_free(spectrum_);
}

bool ToneRefiner::chain(std::size_t frame, bool before, Line& line) const
{
    // The line through the estimates that stood out on one side of `frame`,
    // at most a block away: it carries the tone on where the track, following
    // noise past a frame's end, does not.
    double w = 0.0, wx = 0.0, wxx = 0.0, wy = 0.0, wxy = 0.0;
    int count = 0;
    const Estimate* nearest = nullptr;
    for (const Estimate& e : estimates_) {
        const bool side = before ? e.centre <= frame : e.centre > frame;
        const std::size_t distance = before ? frame - e.centre : e.centre - frame;
        if (!std::isfinite(e.hz) || !side || distance > block_) {
            continue;
        }
        if (!nearest || (before ? e.centre > nearest->centre : e.centre < nearest->centre)) {
            nearest = &e;
        }
        const double x = static_cast<double>(e.centre) - static_cast<double>(frame);
        const double s = e.strength;
        w += s;
        wx += s * x;
        wxx += s * x * x;
        wy += s * e.hz;
        wxy += s * x * e.hz;
        ++count;
    }
    if (!nearest) {
        return false;
    }
    const double determinant = w * wxx - wx * wx;
    if (count < 3 || determinant <= 1e-9 * w * w) {
        line.slope = nearest->slope;
        line.hz = nearest->hz + nearest->slope * (static_cast<double>(frame) - static_cast<double>(nearest->centre));
    } else {
        line.slope = (w * wxy - wx * wy) / determinant;
        line.hz = (wy * wxx - wx * wxy) / determinant;
    }
    line.reach = before ? frame - nearest->centre : nearest->centre - frame;
    line.strength = nearest->strength;
    return true;
}

ToneRefiner::Estimate ToneRefiner::search(std::size_t start, std::size_t count, const Line& reference) const
{
    // The frames turned onto the reference line (given at the block's centre
    // frame), so the spectrum's peak is the tone's offset from it; the line may
    // be off in slope where the track wavers, so a few slopes are tried.
    const std::size_t base = start - first_;
    const double centreK = 0.5 * static_cast<double>(count);
    const std::size_t samples = (count + pooling - 1) / pooling;
    turned_.assign(samples, {});
    double turned = 0.0;
    std::complex<double> turn { 1.0, 0.0 };
    // Beside a neighbour, pooled by a triangle over 7 frames, not a plain sum
    // of 4: the sum has only a single null at the pooled rate off the line,
    // and a louder neighbour 113 to 137 Hz off the line came through it some
    // 20 dB down, folded into the searched band as a clear peak that drew the
    // tone off through the pause. Alone in the band the sum stays: in the
    // band both weigh the tone and the noise alike.
    static_assert(pooling == 4);
    const bool triangle = std::isfinite(strayHz_);
    noisePooled_.assign(samples, 0.0);
    const auto pool = [&](std::size_t i, const std::complex<double>& x, double noise) {
        // Frame i's share of the pooled samples centred on frames 4j + 2 within 3 of it.
        const std::size_t at = i % pooling;
        const std::size_t j = i / pooling;
        const double here = triangle ? static_cast<double>(pooling - (at > 2 ? at - 2 : 2 - at)) / pooling : 1.0;
        turned_[j] += here * x;
        noisePooled_[j] += here * noise;
        const double rest = 1.0 - here;
        if (rest > 0.0) {
            const std::size_t other = at < 2 ? j - 1 : j + 1;
            if (at < 2 ? j > 0 : other < samples) {
                turned_[other] += rest * x;
                noisePooled_[other] += rest * noise;
            }
        }
    };
    for (std::size_t i = 0; i < count; ++i) {
        const BasebandFrame& frame = frames_[base + i];
        const double line = reference.hz + reference.slope * (static_cast<double>(i) - centreK);
        const double step = 2.0 * std::numbers::pi * (frame.toneHz - line) / frameRate_;
        turned += step;
        // Exact every pooled sample and wherever the track is far off the line;
        // between, a second-order step, close enough for a small turn.
        turn = i % pooling == 0 || std::abs(step) > 0.2
            ? std::polar(1.0, turned)
            : times(turn, std::complex<double>(1.0 - 0.5 * step * step, step));
        pool(i, times(std::complex<double>(frame.value), turn), frame.noise);
    }
    const double rate = frameRate_ / static_cast<double>(pooling);
    const double centre = 0.5 * static_cast<double>(samples);
    if (taper_.size() != samples) {
        // Made again only for a block of another length (the last, at the end).
        taper_.resize(samples);
        for (std::size_t j = 0; j < samples; ++j) {
            taper_[j] = 0.5
                - 0.5
                    * std::cos(2.0 * std::numbers::pi * (static_cast<double>(j) + 0.5) / static_cast<double>(samples));
        }
    }
    double noise = 0.0;
    for (std::size_t j = 0; j < samples; ++j) {
        noise += taper_[j] * taper_[j] * noisePooled_[j];
    }

    auto* buffer = static_cast<fftwf_complex*>(buffer_);
    const auto* spectrum = static_cast<const fftwf_complex*>(spectrum_);
    const auto reach = static_cast<std::ptrdiff_t>(std::lround(searchHz * static_cast<double>(padded_) / rate));
    if (nearness_.size() != static_cast<std::size_t>(2 * reach + 1)) {
        nearness_.resize(static_cast<std::size_t>(2 * reach + 1));
        for (std::ptrdiff_t m = -reach; m <= reach; ++m) {
            const double off = static_cast<double>(m) * rate / static_cast<double>(padded_) / nearnessHz;
            nearness_[static_cast<std::size_t>(m + reach)] = std::exp(-0.5 * off * off);
        }
    }
    auto power = [&](std::ptrdiff_t m) {
        const fftwf_complex& x
            = spectrum[static_cast<std::size_t>(m < 0 ? m + static_cast<std::ptrdiff_t>(padded_) : m)];
        return double(x[0]) * x[0] + double(x[1]) * x[1];
    };
    double top = -1.0;
    double best = -1.0;
    double bestOffset = 0.0;
    double bestSlope = 0.0;
    bool inside = false;
    for (int k = -slopeSteps; k <= slopeSteps; ++k) {
        const double extra = slopeStepHzPerSecond * k;
        const bool whole = samples * pooling == block_;
        const std::complex<double>* chirp = &chirps_[static_cast<std::size_t>(k + slopeSteps) * (block_ / pooling)];
        if (whole) {
            // Apart from the rarer short block, so this one runs as vectors.
            for (std::size_t j = 0; j < samples; ++j) {
                const std::complex<double> u = times(turned_[j], chirp[j]);
                buffer[j][0] = static_cast<float>(u.real());
                buffer[j][1] = static_cast<float>(u.imag());
            }
        } else {
            for (std::size_t j = 0; j < samples; ++j) {
                const double t = (static_cast<double>(j) + 0.5 - centre) / rate;
                const std::complex<double> u
                    = times(turned_[j], std::polar(taper_[j], -std::numbers::pi * extra * t * t));
                buffer[j][0] = static_cast<float>(u.real());
                buffer[j][1] = static_cast<float>(u.imag());
            }
        }
        if (written_ > samples) {
            std::fill(buffer[samples], buffer[written_], 0.0f);
        }
        written_ = samples;
        fftwf_execute(static_cast<fftwf_plan>(plan_));
        std::ptrdiff_t peak = 0;
        double likeliest = -1.0;
        for (std::ptrdiff_t m = -reach; m <= reach; ++m) {
            const double score = power(m) * nearness_[static_cast<std::size_t>(m + reach)];
            if (score > likeliest) {
                likeliest = score;
                peak = m;
            }
        }
        // On to the top of the peak the weighting leant off.
        while (peak < reach && power(peak + 1) > power(peak)) {
            ++peak;
        }
        while (peak > -reach && power(peak - 1) > power(peak)) {
            --peak;
        }
        const double highest = power(peak);
        if (likeliest <= best) {
            continue;
        }
        best = likeliest;
        top = highest;
        bestSlope = extra / frameRate_;
        inside = peak > -reach && peak < reach;
        // Between bins, from the parabola through the peak and its neighbours.
        const double below = power(peak - 1), above = power(peak + 1);
        const double curvature = below - 2.0 * highest + above;
        const double shift = curvature < 0.0 ? 0.5 * (below - above) / curvature : 0.0;
        bestOffset = (static_cast<double>(peak) + shift) * rate / static_cast<double>(padded_);
    }
    Estimate estimate { start + count / 2, std::nan(""), reference.slope + bestSlope, top / noise };
    if (top > leastPeakOverNoise * noise && inside) {
        estimate.hz = reference.hz + bestOffset;
    }
    return estimate;
}

ToneRefiner::Line ToneRefiner::trackLine(std::size_t start, std::size_t count) const
{
    // The track as a straight line over the block, weighted by the keyed tone
    // behind it: past a frame's end it follows noise. Given at the block's centre.
    // Where a frame starts or ends within the block, the track beside its
    // first or last second is drawn on from it, pulled by the ridge over
    // noise in the pause: it can stand tens of hertz off and yet be backed
    // well, and tilted the line by tens of hertz a second. So a first line
    // is fitted with the backing counted squared, which the best backed
    // frames hold, and the line is fitted again without what stands far off it.
    // The block's tones and backings, read once out of the deque: each pass reads them twice.
    const std::size_t base = start - first_;
    lineHz_.resize(count);
    lineWeight_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const BasebandFrame& f = frames_[base + i];
        lineHz_[i] = f.toneHz;
        lineWeight_[i] = f.trackWeight;
    }
    std::vector<double>& backing = lineBacking_;
    backing.resize(count);
    Line track;
    for (int pass = 0; pass < 2; ++pass) {
        const Line first = track;
        for (std::size_t i = 0; i < count; ++i) {
            const double offCentre = static_cast<double>(i) - 0.5 * static_cast<double>(count);
            if (pass > 0 && std::abs(lineHz_[i] - (first.hz + first.slope * offCentre)) > trackOutlierHz) {
                backing[i] = 1e-6;
            } else {
                backing[i] = (pass == 0 ? lineWeight_[i] * lineWeight_[i] : lineWeight_[i]) + 1e-6;
            }
        }
        double w = 0.0, meanK = 0.0, meanHz = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            w += backing[i];
            meanK += backing[i] * static_cast<double>(i);
            meanHz += backing[i] * lineHz_[i];
        }
        meanK /= w;
        meanHz /= w;
        double kk = 0.0, khz = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            const double dk = static_cast<double>(i) - meanK;
            kk += backing[i] * dk * dk;
            khz += backing[i] * dk * (lineHz_[i] - meanHz);
        }
        track.slope = kk > 0.0 ? khz / kk : 0.0;
        track.hz = meanHz + track.slope * (0.5 * static_cast<double>(count) - meanK);
    }
    return track;
}

void ToneRefiner::estimate(std::size_t start, std::size_t count)
{
    // Along the estimates before it where there are some, and along the
    // track: the clearer peak holds. The estimates alone could follow a
    // keying sideband once one was taken for the tone; a peak that stands
    // out as far as no sideband does needs no second look.
    Line along;
    Estimate found { start + count / 2, std::nan(""), 0.0, 0.0 };
    bool chained = chain(found.centre, true, along);
    std::optional<Line> track;
    const auto tracked = [&]() -> const Line& {
        if (!track) {
            track = trackLine(start, count);
        }
        return *track;
    };
    if (chained && std::isfinite(strayHz_)) {
        chained = !(std::abs(along.hz - tracked().hz) > strayHz_);
    }
    // Past a frame's end the tone fills only a block's first part, where a
    // line's slope and its place trade off freely: a slope the tone cannot
    // have turned to since the estimates before makes the tone at the block's
    // middle hertz off, and it would pull the last characters' tone with it.
    auto turnable = [&](const Estimate& e) {
        return !chained || e.strength >= clearPeakOverNoise
            || std::abs(e.slope - along.slope) * frameRate_ <= steepestTurnHzPerSecond;
    };
    if (chained) {
        found = search(start, count, along);
        if (!turnable(found)) {
            found.hz = std::nan("");
        }
    }
    if (!std::isfinite(found.hz) || found.strength < clearPeakOverNoise) {
        Estimate own = search(start, count, tracked());
        if (!turnable(own)) {
            own.hz = std::nan("");
        }
        // A first estimate must stand out further: in a block that is half
        // noise a keying sideband can rise over the threshold.
        const bool enough = chained || own.strength >= leastFirstPeakOverNoise;
        if (enough && std::isfinite(own.hz) && (!std::isfinite(found.hz) || own.strength > found.strength)) {
            found = own;
        }
    }
    estimates_.push_back(found);
    if (estimates_.size() > estimatesKept) {
        estimates_.erase(estimates_.begin());
    }
}

double ToneRefiner::refinedHz(std::size_t frame, double trackedHz) const
{
    // Between the nearest estimates that stood out, across any that did not;
    // beyond them, along their line for at most half a block.
    Line before, after;
    const bool hasBefore = chain(frame, true, before);
    const bool hasAfter = chain(frame, false, after);
    if (hasBefore && hasAfter) {
        // Each side's line at `frame`, the nearer and the clearer counting more.
        const double b = before.strength / static_cast<double>(before.reach + hop_);
        const double a = after.strength / static_cast<double>(after.reach + hop_);
        return (b * before.hz + a * after.hz) / (a + b);
    }
    const Line* one = hasBefore ? &before : hasAfter ? &after : nullptr;
    if (one && one->reach <= block_ / 2) {
        return one->hz;
    }
    return trackedHz;
}

void ToneRefiner::emit(std::size_t upTo, std::vector<BasebandFrame>& out)
{
    for (; emitted_ < upTo; ++emitted_) {
        BasebandFrame frame = frames_[emitted_ - first_];
        const double hz = refinedHz(emitted_, frame.toneHz);
        phase_ = std::fmod(phase_ + 2.0 * std::numbers::pi * (hz - frame.toneHz) / frameRate_, 2.0 * std::numbers::pi);
        frame.value = std::complex<float>(std::complex<double>(frame.value) * std::polar(1.0, -phase_));
        frame.toneHz = static_cast<float>(hz);
        out.push_back(frame);
    }
    // Frames no block to come reaches, and that are out.
    while (first_ < std::min(emitted_, nextBlock_)) {
        frames_.pop_front();
        ++first_;
    }
}

void ToneRefiner::push(const std::vector<BasebandFrame>& frames, std::vector<BasebandFrame>& out)
{
    // Frame by frame, so what a frame is refined with does not depend on how
    // the audio came in blocks.
    for (const BasebandFrame& frame : frames) {
        frames_.push_back(frame);
        ++received_;
        if (nextBlock_ + block_ == received_) {
            estimate(nextBlock_, block_);
            nextBlock_ += hop_;
        }
        if (!estimates_.empty() && received_ > lookahead_) {
            emit(received_ - lookahead_, out);
        }
    }
}

void ToneRefiner::finish(std::vector<BasebandFrame>& out)
{
    // The last frames, or audio shorter than a block: one more block ending at the end.
    const std::size_t covered = estimates_.empty() ? 0 : estimates_.back().centre + block_ / 2;
    if (received_ > covered && received_ > first_) {
        const std::size_t count = std::min(block_, received_ - first_);
        if (count >= 4 * pooling) {
            estimate(received_ - count, count);
        }
    }
    nextBlock_ = received_;
    emit(received_, out);
}

} // namespace orvanedec::cw

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/KeyedTones.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvanedec::cw {

namespace {

// Over the band's median power: noise reaches this about once a minute in any
// one bin, a beacon at -6 dB in 2500 Hz stands some four times over it.
constexpr float leastKeyedRatio = 20.0f;
// Key-up at least this far under key-down, twice within the block: keying,
// not a carrier (whose power, with the noise on it, dips that far once in a while).
constexpr float keyingDepth = 8.0f;
// A tone is narrow: the bins some way off hold far less at their most. A
// crash or a click raises the whole band at once.
constexpr float overNeighbours = 4.0f;
constexpr std::size_t neighboursFrom = 4;
constexpr std::size_t neighboursTo = 10;
// Keying splatters into the bins beside a strong tone, and the taper's side
// lobes hold some of it: a peak this far under a tone this near is part of it.
constexpr float underStronger = 100.0f;
constexpr std::size_t splatterBins = 24; // some 200 Hz
// A tone this far under the strongest keyed one cannot take its track from
// it, and needs no reading of its own.
constexpr float underStrongest = 30.0f;
constexpr double disturbedFloor = 3.0;
constexpr double floorMemory = 1.0 / 64.0; // per hop: 2 s
constexpr double matchBins = 3.0; // some 24 Hz: a tone drifts far less in half a second
// The drift is told from the last keyed blocks' positions, each some tenths
// of a bin off: some seconds of keying, over which even a fixed dial's drift
// hardly bends.
constexpr std::size_t slopeBlocks = 16;
// Per block of silence, the drift's estimate may be this far off (in bins),
// and more for a tone drifting fast: a fixed dial's drift bends by some
// hertz a second over a pause.
constexpr double driftAllowance = 0.1;
constexpr double bendingDrift = 1.5; // per bin per block of drift
constexpr std::size_t confirmGapBlocks = 3;
constexpr std::size_t confirmHits = 3; // blocks in a row, each within the gap of the last
// Keying is judged along lines drifting by up to this many bins per block
// (some 45 Hz/s), a bin per block apart: a beacon heard on a fixed dial at
// 145 MHz drifts by up to 30 Hz/s or more, and along its own line keeps its
// keying, while a steady tone sweeping by (a carrier under the Doppler) does
// not go off along its own line as it seems to in each bin it crosses.
constexpr int steepestLine = 3;
constexpr std::size_t lineCount = 2 * steepestLine + 1;
// A drifting line is taken over the still one where it holds this much more
// power: a tone drifting less stays well in its bin's main lobe.
constexpr float driftingGain = 1.25f;
// Bins per block, some 39 Hz/s: a tone followed must drift less. One
// sweeping faster (a satellite at 435 MHz on a fixed dial, at up to 90 Hz/s)
// crosses the band within a frame, and is read, as it was, by the one
// reading of the whole band.
constexpr double steepestDrift = 2.5;
constexpr double driftSlack = 0.5; // once confirmed
constexpr std::size_t holdHops = 640; // some 20 s: a beacon's pause between frames, a QSO's between overs
// A tone that keyed in fewer blocks than this is held only a few seconds: it
// may have been a piece of a sweep, and its drift is too little known to
// follow it far.
constexpr std::size_t steadyHits = 8;
constexpr std::size_t shortHoldHops = 96;

} // namespace

void KeyedTones::refit(KeyedTone& tone, double at, double blocks)
{
    if (tone.keyed.size() < 3) {
        // Two blocks tell little more than the last block's own line did.
        tone.slope = 0.5 * (tone.slope + (at - tone.bin) / blocks);
        return;
    }
    // The median of the slopes between each two: a block whose peak was
    // splatter or noise a few bins off does not tilt it.
    std::vector<double> slopes;
    for (std::size_t i = 0; i < tone.keyed.size(); ++i) {
        for (std::size_t j = i + 1; j < tone.keyed.size(); ++j) {
            slopes.push_back(
                (tone.keyed[j].second - tone.keyed[i].second) / (tone.keyed[j].first - tone.keyed[i].first));
        }
    }
    std::nth_element(slopes.begin(), slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2), slopes.end());
    tone.slope = slopes[slopes.size() / 2];
}

KeyedTones::KeyedTones(std::size_t binCount)
    : binCount_(binCount)
    , lineMost_(lineCount * binCount, 0.0f)
    , lineLeast_(lineCount * binCount, std::numeric_limits<float>::infinity())
    , lineSecond_(lineCount * binCount, std::numeric_limits<float>::infinity())
    , lineSum_(lineCount * binCount, 0.0f)
    , ratio_(binCount, 0.0f)
    , most_(binCount, 0.0f)
    , lineKeyMost_(binCount, 0.0f)
    , second_(binCount, std::numeric_limits<float>::infinity())
    , drift_(binCount, 0.0)
{
}

bool KeyedTones::push(const Spectrum& spectrum)
{
    // A crash lifts the whole band at once: every tone's ratio dips under it,
    // a carrier's too, as if it keyed. Such a hop says nothing of keying.
    const bool disturbed = floor_ > 0.0 && spectrum.noiseFloor > disturbedFloor * floor_;
    if (!disturbed && std::isfinite(spectrum.noiseFloor)) {
        floor_ = floor_ > 0.0 ? floor_ + floorMemory * (spectrum.noiseFloor - floor_) : spectrum.noiseFloor;
    }
    if (!disturbed) {
        const float scale = 1.0f / spectrum.noiseFloor;
        for (std::size_t b = 0; b < binCount_; ++b) {
            const float r = spectrum.power[b] * scale;
            ratio_[b] = std::isfinite(r) ? r : 0.0f;
        }
        // Where each line is at this hop, from the block's centre.
        const double fromCentre = (static_cast<double>(hops_ % blockHops) + 0.5) / static_cast<double>(blockHops) - 0.5;
        for (std::size_t line = 0; line < lineCount; ++line) {
            const int slope = static_cast<int>(line) - steepestLine;
            float* most = &lineMost_[line * binCount_];
            float* least = &lineLeast_[line * binCount_];
            float* second = &lineSecond_[line * binCount_];
            float* sum = &lineSum_[line * binCount_];
            const auto take = [&](std::size_t b, float r) {
                most[b] = std::max(most[b], r);
                second[b] = std::min(second[b], std::max(least[b], r));
                least[b] = std::min(least[b], r);
                sum[b] += r;
            };
            if (slope == 0) {
                for (std::size_t b = 0; b < binCount_; ++b) {
                    take(b, ratio_[b]);
                }
                continue;
            }
            // Between two bins: the nearer holds the tone's main lobe.
            const auto below = static_cast<std::ptrdiff_t>(std::floor(slope * fromCentre));
            const std::size_t from = below < 0 ? static_cast<std::size_t>(-below) : 0;
            const std::size_t to
                = below + 1 > 0 ? binCount_ - std::min(binCount_, static_cast<std::size_t>(below + 1)) : binCount_;
            for (std::size_t b = from; b < to; ++b) {
                const std::size_t at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(b) + below);
                take(b, std::max(ratio_[at], ratio_[at + 1]));
            }
        }
    }
    if (++hops_ % blockHops != 0) {
        return false;
    }
    // Each bin is judged along the line that holds the most power there: a
    // tone's own drift.
    for (std::size_t b = 0; b < binCount_; ++b) {
        std::size_t chosen = steepestLine;
        const float still = lineSum_[chosen * binCount_ + b];
        for (std::size_t line = 0; line < lineCount; ++line) {
            const float held = lineSum_[line * binCount_ + b];
            if (held > driftingGain * still && held > lineSum_[chosen * binCount_ + b]) {
                chosen = line;
            }
        }
        // Where the peaks are is told by the still line: a drifting one
        // through a tone's flank reaches into its main lobe.
        most_[b] = lineMost_[steepestLine * binCount_ + b];
        lineKeyMost_[b] = lineMost_[chosen * binCount_ + b];
        second_[b] = lineSecond_[chosen * binCount_ + b];
        drift_[b] = static_cast<double>(chosen) - steepestLine;
    }
    closeBlock();
    std::fill(lineMost_.begin(), lineMost_.end(), 0.0f);
    std::fill(lineLeast_.begin(), lineLeast_.end(), std::numeric_limits<float>::infinity());
    std::fill(lineSecond_.begin(), lineSecond_.end(), std::numeric_limits<float>::infinity());
    std::fill(lineSum_.begin(), lineSum_.end(), 0.0f);
    return true;
}

void KeyedTones::closeBlock()
{
    const auto keying = [&](std::size_t b) {
        const float m = most_[b];
        return m >= leastKeyedRatio && second_[b] * keyingDepth <= lineKeyMost_[b] && m > most_[b - 1]
            && m > most_[b - 2] && m >= most_[b + 1] && m >= most_[b + 2];
    };
    float strongest = 0.0f;
    for (std::size_t b = 2; b + 2 < binCount_; ++b) {
        if (keying(b)) {
            strongest = std::max(strongest, most_[b]);
        }
    }
    std::vector<bool> matched(tones_.size(), false);
    for (std::size_t b = 2; b + 2 < binCount_; ++b) {
        const float m = most_[b];
        if (!keying(b) || m * underStrongest < strongest) {
            continue;
        }
        double around = 0.0;
        std::size_t count = 0;
        for (std::size_t k = neighboursFrom; k <= neighboursTo; ++k) {
            if (b >= k) {
                around += most_[b - k];
                ++count;
            }
            if (b + k < binCount_) {
                around += most_[b + k];
                ++count;
            }
        }
        if (count > 0 && m < overNeighbours * around / static_cast<double>(count)) {
            continue;
        }
        bool splatter = false;
        for (std::size_t k = b > splatterBins ? b - splatterBins : 0; k < std::min(binCount_, b + splatterBins + 1);
             ++k) {
            splatter |= most_[k] > underStronger * m;
        }
        if (splatter) {
            continue;
        }
        // Where between the bins: a parabola through the logarithms.
        const double l0 = std::log(most_[b - 1] + 1e-3), l1 = std::log(m), l2 = std::log(most_[b + 1] + 1e-3);
        const double curvature = l0 - 2.0 * l1 + l2;
        const double at
            = static_cast<double>(b) + (curvature < 0.0 ? std::clamp(0.5 * (l0 - l2) / curvature, -0.5, 0.5) : 0.0);
        // Each tone is looked for where its drift has taken it since it last keyed.
        const auto offBy = [&](const KeyedTone& t) {
            const double blocks = static_cast<double>(hops_ - t.lastKeyedHop) / static_cast<double>(blockHops);
            return std::abs(t.bin + t.slope * blocks - at)
                - driftAllowance * (1.0 + bendingDrift * std::abs(t.slope)) * (blocks - 1.0);
        };
        std::ptrdiff_t nearest = -1;
        for (std::size_t i = 0; i < tones_.size(); ++i) {
            if (!matched[i] && offBy(tones_[i]) <= matchBins
                && (nearest < 0 || offBy(tones_[i]) < offBy(tones_[static_cast<std::size_t>(nearest)]))) {
                nearest = static_cast<std::ptrdiff_t>(i);
            }
        }
        if (nearest < 0) {
            KeyedTone tone;
            tone.id = nextId_++;
            tone.bin = at;
            tone.slope = drift_[b];
            tone.keyed.emplace_back(static_cast<double>(hops_) / static_cast<double>(blockHops), at);
            tone.level = m;
            tone.lastKeyedHop = hops_;
            tone.hits = 1;
            tone.run = 1;
            tones_.push_back(tone);
            matched.push_back(true);
            continue;
        }
        KeyedTone& tone = tones_[static_cast<std::size_t>(nearest)];
        matched[static_cast<std::size_t>(nearest)] = true;
        // Keying again and again in one place is a station; a tone sweeping
        // through the band (a satellite heard on a fixed dial) is not.
        tone.run = hops_ - tone.lastKeyedHop <= confirmGapBlocks * blockHops ? tone.run + 1 : 1;
        const double blocks = static_cast<double>(hops_ - tone.lastKeyedHop) / static_cast<double>(blockHops);
        tone.keyed.emplace_back(static_cast<double>(hops_) / static_cast<double>(blockHops), at);
        if (tone.keyed.size() > slopeBlocks) {
            tone.keyed.erase(tone.keyed.begin());
        }
        refit(tone, at, blocks);
        tone.confirmed |= tone.run >= confirmHits && std::abs(tone.slope) <= steepestDrift;
        tone.bin = at;
        tone.level += 0.25 * (m - tone.level);
        tone.lastKeyedHop = hops_;
        ++tone.hits;
    }
    // A stray peak that did not come back soon, or a tone long silent, goes.
    std::erase_if(tones_, [&](const KeyedTone& t) {
        const std::size_t silent = hops_ - t.lastKeyedHop;
        const std::size_t hold = !t.confirmed ? confirmGapBlocks * blockHops
            : t.hits >= steadyHits            ? holdHops
                                              : shortHoldHops;
        return silent > hold;
    });
    // Two that drifted together are one: the older stays.
    std::sort(tones_.begin(), tones_.end(), [](const KeyedTone& a, const KeyedTone& b) { return a.id < b.id; });
    const auto now = [&](const KeyedTone& t) {
        return t.bin + t.slope * static_cast<double>(hops_ - t.lastKeyedHop) / static_cast<double>(blockHops);
    };
    for (std::size_t i = 0; i < tones_.size(); ++i) {
        for (std::size_t j = i + 1; j < tones_.size();) {
            if (std::abs(now(tones_[i]) - now(tones_[j])) <= matchBins) {
                tones_[i].confirmed |= tones_[j].confirmed;
                tones_[i].hits = std::max(tones_[i].hits, tones_[j].hits);
                if (tones_[j].lastKeyedHop > tones_[i].lastKeyedHop) {
                    // Where the tone keyed last: the older's place may be a drift guessed on.
                    const double blocks = static_cast<double>(tones_[j].lastKeyedHop - tones_[i].lastKeyedHop)
                        / static_cast<double>(blockHops);
                    tones_[i].keyed.push_back(tones_[j].keyed.back());
                    if (tones_[i].keyed.size() > slopeBlocks) {
                        tones_[i].keyed.erase(tones_[i].keyed.begin());
                    }
                    refit(tones_[i], tones_[j].bin, blocks);
                    tones_[i].bin = tones_[j].bin;
                    tones_[i].lastKeyedHop = tones_[j].lastKeyedHop;
                }
                tones_.erase(tones_.begin() + static_cast<std::ptrdiff_t>(j));
            } else {
                ++j;
            }
        }
    }
    // Told where each is now: a tone silent for a while has drifted on.
    confirmed_.clear();
    for (const KeyedTone& t : tones_) {
        // A drift gone steeper than any followed is a guess, not a tone.
        if (t.confirmed && std::abs(t.slope) <= steepestDrift + driftSlack) {
            confirmed_.push_back(t);
            confirmed_.back().keyedBin = t.bin;
            confirmed_.back().bin = std::clamp(now(t), 0.0, static_cast<double>(binCount_ - 1));
        }
    }
}

} // namespace orvanedec::cw

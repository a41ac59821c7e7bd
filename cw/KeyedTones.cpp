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
// The drift is told from the keyed blocks' positions, each some tenths of a
// bin off: it is followed slowly.
constexpr double slopeGain = 0.2;
// Per block of silence, the drift's estimate may be this far off (in bins).
constexpr double driftAllowance = 0.1;
constexpr std::size_t confirmGapBlocks = 3;
constexpr std::size_t confirmHits = 3; // blocks in a row, each within the gap of the last
// Bins per block, some 8 Hz/s: a station on the ground does not drift, a
// beacon under a corrected dial drifts by a hertz a second at most. A tone
// sweeping faster (a satellite on a fixed dial) is followed as it was, by
// the one reading of the whole band.
constexpr double stationSlope = 0.5;
constexpr std::size_t holdHops = 640; // some 20 s: a beacon's pause between frames, a QSO's between overs
// A tone that keyed in fewer blocks than this is held only a few seconds: it
// may have been a piece of a sweep, and its drift is too little known to
// follow it far.
constexpr std::size_t steadyHits = 8;
constexpr std::size_t shortHoldHops = 96;

} // namespace

KeyedTones::KeyedTones(std::size_t binCount)
    : binCount_(binCount)
    , most_(binCount, 0.0f)
    , least_(binCount, std::numeric_limits<float>::infinity())
    , second_(binCount, std::numeric_limits<float>::infinity())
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
            float r = spectrum.power[b] * scale;
            r = std::isfinite(r) ? r : 0.0f;
            most_[b] = std::max(most_[b], r);
            second_[b] = std::min(second_[b], std::max(least_[b], r));
            least_[b] = std::min(least_[b], r);
        }
    }
    if (++hops_ % blockHops != 0) {
        return false;
    }
    closeBlock();
    std::fill(most_.begin(), most_.end(), 0.0f);
    std::fill(least_.begin(), least_.end(), std::numeric_limits<float>::infinity());
    std::fill(second_.begin(), second_.end(), std::numeric_limits<float>::infinity());
    return true;
}

void KeyedTones::closeBlock()
{
    const auto keying = [&](std::size_t b) {
        const float m = most_[b];
        return m >= leastKeyedRatio && second_[b] * keyingDepth <= m && m > most_[b - 1] && m > most_[b - 2]
            && m >= most_[b + 1] && m >= most_[b + 2];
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
            return std::abs(t.bin + t.slope * blocks - at) - driftAllowance * (blocks - 1.0);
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
        tone.confirmed |= tone.run >= confirmHits && std::abs(tone.slope) <= stationSlope;
        const double blocks = static_cast<double>(hops_ - tone.lastKeyedHop) / static_cast<double>(blockHops);
        tone.slope += slopeGain * ((at - tone.bin) / blocks - tone.slope);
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
    for (std::size_t i = 0; i < tones_.size(); ++i) {
        for (std::size_t j = i + 1; j < tones_.size();) {
            if (std::abs(tones_[i].bin - tones_[j].bin) <= matchBins) {
                tones_[i].confirmed |= tones_[j].confirmed;
                tones_[i].hits = std::max(tones_[i].hits, tones_[j].hits);
                tones_[i].lastKeyedHop = std::max(tones_[i].lastKeyedHop, tones_[j].lastKeyedHop);
                tones_.erase(tones_.begin() + static_cast<std::ptrdiff_t>(j));
            } else {
                ++j;
            }
        }
    }
    // Told where each is now: a tone silent for a while has drifted on.
    confirmed_.clear();
    for (const KeyedTone& t : tones_) {
        if (t.confirmed) {
            confirmed_.push_back(t);
            confirmed_.back().keyedBin = t.bin;
            const double blocks = static_cast<double>(hops_ - t.lastKeyedHop) / static_cast<double>(blockHops);
            confirmed_.back().bin = std::clamp(t.bin + t.slope * blocks, 0.0, static_cast<double>(binCount_ - 1));
        }
    }
}

} // namespace orvanedec::cw

// SPDX-License-Identifier: GPL-3.0-or-later
// Finds the keyed tones in the band: narrow peaks that go on and off within
// half a second, however loud. A carrier never goes off and noise does not
// stay in one place, so neither is a keyed tone. Each tone found is followed
// from block to block while it keeps keying, and held a while after.
#pragma once

#include "cw/ToneSearch.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace orvanedec::cw {

struct KeyedTone {
    std::size_t id = 0; // in order found: a smaller id is an older tone
    double bin = 0.0; // from the search's first bin; among the confirmed, where it is now
    double keyedBin = 0.0; // where it last keyed
    double slope = 0.0; // bins per block: a tone drifting with Doppler, or under a fixed dial
    double level = 0.0; // key-down power over the noise floor
    std::size_t lastKeyedHop = 0;
    std::size_t hits = 0; // blocks it keyed in
    std::size_t run = 0; // of them, the latest each within a short gap of the one before
    bool confirmed = false; // keyed in three blocks close together: not a stray noise peak
    std::vector<std::pair<double, double>> keyed; // the last blocks it keyed in, and where
};

class KeyedTones {
public:
    static constexpr std::size_t blockHops = 16; // half a second of spectra

    explicit KeyedTones(std::size_t binCount);

    // Takes the next hop's spectrum; returns true when the tones were judged
    // again (at the end of a block).
    bool push(const Spectrum& spectrum);

    // The tones confirmed and keyed within the hold, oldest first.
    const std::vector<KeyedTone>& confirmed() const { return confirmed_; }

private:
    void closeBlock();
    // The tone's drift, from where it keyed lately (at, blocks after its last).
    static void refit(KeyedTone& tone, double at, double blocks);

    std::size_t binCount_;
    std::size_t hops_ = 0;
    // Per line and bin over the block under way: the power along a line
    // through the block's centre at that bin, drifting by the line's slope.
    std::vector<float> lineMost_;
    std::vector<float> lineLeast_;
    std::vector<float> lineSecond_; // the second least
    std::vector<float> lineSum_;
    std::vector<float> ratio_; // the hop's power over the floor
    // Per bin at the block's close: the most in the bin, and along the line
    // that holds the most power there, the most, the second least and the slope.
    std::vector<float> most_;
    std::vector<float> lineKeyMost_;
    std::vector<float> second_;
    std::vector<double> drift_; // bins per block
    std::vector<KeyedTone> tones_;
    std::vector<KeyedTone> confirmed_;
    std::size_t nextId_ = 0;
    double floor_ = 0.0; // the band's noise floor, followed over undisturbed hops
};

} // namespace orvanedec::cw

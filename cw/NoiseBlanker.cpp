// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/NoiseBlanker.h"

#include <algorithm>
#include <cmath>

namespace orvanedec::cw {

namespace {

// The envelope of |x|: it rises within a millisecond, so a key-down's edge
// (some milliseconds long) is followed, and a click of a fraction of one
// stands far over it. A tone's peaks stand pi/2 over its mean, noise's
// largest of a block some 3 times.
constexpr double attackSeconds = 0.001;
constexpr double blockSeconds = 0.0003; // about a click's length, and its ringing
constexpr double releaseSeconds = 0.01;
constexpr float impulseOverEnvelope = 8.0f;
// Under any audio's quantisation: a recording that starts in digital silence
// lets its first keying through after a millisecond or two.
constexpr float leastEnvelope = 1e-6f;

} // namespace

NoiseBlanker::NoiseBlanker(double rate)
    : blockSamples(std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(blockSeconds * rate))))
    , attack_(static_cast<float>(1.0 - std::exp(-static_cast<double>(blockSamples) / (attackSeconds * rate))))
    , release_(static_cast<float>(1.0 - std::exp(-static_cast<double>(blockSamples) / (releaseSeconds * rate))))
    , envelope_(leastEnvelope)
{
}

const float* NoiseBlanker::run(const float* samples, std::size_t count, std::vector<float>& blanked)
{
    // Judged in short blocks, each by its largest sample against the envelope
    // of the blocks before; the audio is copied only from the first impulse
    // on, as most blocks hold none.
    bool copying = false;
    for (std::size_t i = 0; i < count;) {
        const std::size_t n = std::min(blockSamples - filled_, count - i);
        for (std::size_t k = 0; k < n; ++k) {
            const float magnitude = std::fabs(samples[i + k]);
            peak_ = std::max(peak_, magnitude);
            sum_ += magnitude;
        }
        filled_ += n;
        const float limit = impulseOverEnvelope * envelope_;
        if (peak_ > limit) [[unlikely]] {
            if (!copying) {
                blanked.assign(samples, samples + count);
                copying = true;
            }
            // The block so far in this call; a block begun in the last call keeps its start.
            const std::size_t from = i >= filled_ - n ? i - (filled_ - n) : 0;
            std::fill(blanked.begin() + static_cast<std::ptrdiff_t>(from),
                blanked.begin() + static_cast<std::ptrdiff_t>(i + n), 0.0f);
        }
        i += n;
        if (filled_ == blockSamples) {
            // A blanked block still lifts the envelope, by no more than the
            // limit: keying that starts loud is let through within a millisecond.
            const float seen = std::min(sum_ / static_cast<float>(blockSamples), limit);
            envelope_ += (seen > envelope_ ? attack_ : release_) * (seen - envelope_);
            envelope_ = std::max(envelope_, leastEnvelope);
            filled_ = 0;
            peak_ = 0.0f;
            sum_ = 0.0f;
        }
    }
    return copying ? blanked.data() : samples;
}

} // namespace orvanedec::cw

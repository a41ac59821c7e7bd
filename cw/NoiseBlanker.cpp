// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/NoiseBlanker.h"

#include <algorithm>
#include <cmath>

namespace orvanedec::cw {

namespace {

// The envelope of |x|: it rises within a millisecond, so a key-down's edge
// (some milliseconds long) is followed, and a click of a fraction of one
// stands far over it. A tone's peaks stand at most pi/2 over its mean.
constexpr double attackSeconds = 0.001;
constexpr double releaseSeconds = 0.01;
constexpr double impulseOverEnvelope = 8.0;
constexpr double holdSeconds = 0.0005; // the ringing a receiver's filter adds to a click
// Under any audio's quantisation: a recording that starts in digital silence
// lets its first keying through after a millisecond or two.
constexpr double leastEnvelope = 1e-6;

} // namespace

NoiseBlanker::NoiseBlanker(double rate)
    : attack_(1.0 - std::exp(-1.0 / (attackSeconds * rate)))
    , release_(1.0 - std::exp(-1.0 / (releaseSeconds * rate)))
    , envelope_(leastEnvelope)
    , holdSamples_(static_cast<std::size_t>(std::ceil(holdSeconds * rate)))
{
}

const float* NoiseBlanker::run(const float* samples, std::size_t count, std::vector<float>& blanked)
{
    // The audio is copied only from the first impulse on: most blocks hold none.
    bool copying = false;
    for (std::size_t i = 0; i < count; ++i) {
        const double magnitude = std::abs(static_cast<double>(samples[i]));
        const double limit = impulseOverEnvelope * envelope_;
        if (magnitude > limit) {
            hold_ = holdSamples_;
        }
        // A blanked sample still lifts the envelope, by no more than the limit:
        // keying that starts loud is let through within a millisecond.
        const double seen = std::min(magnitude, limit);
        envelope_ += (seen > envelope_ ? attack_ : release_) * (seen - envelope_);
        envelope_ = std::max(envelope_, leastEnvelope);
        if (hold_ > 0) {
            if (!copying) {
                blanked.assign(samples, samples + count);
                copying = true;
            }
            blanked[i] = 0.0f;
            --hold_;
        }
    }
    return copying ? blanked.data() : samples;
}

} // namespace orvanedec::cw

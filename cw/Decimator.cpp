// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/Decimator.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>

namespace orvanedec::cw {

namespace {

constexpr double lowestWorkingRate = 8000.0;
constexpr float stopbandDb = 60.0f;
constexpr std::size_t lanes = 8;

} // namespace

Decimator::Decimator(double inputRate, double passHz)
    : inputRate_(inputRate)
    , factor_(static_cast<unsigned>(std::max(1.0, std::floor(inputRate / lowestWorkingRate))))
{
    if (factor_ < 2) {
        return;
    }
    // Whatever lies above (output rate - passHz) would fold onto the kept band.
    const double outRate = inputRate / factor_;
    const double stopHz = outRate - passHz;
    const float transition = static_cast<float>((stopHz - passHz) / inputRate);
    const float cutoff = static_cast<float>((stopHz + passHz) / 2.0 / inputRate);
    unsigned length = estimate_req_filter_len(std::max(transition, 0.005f), stopbandDb);
    length = std::max(length, factor_ + 1);
    std::vector<float> taps(length);
    liquid_firdes_kaiser(length, cutoff, stopbandDb, 0.0f, taps.data());
    // Unity gain in the pass band.
    float sum = 0.0f;
    for (float tap : taps) {
        sum += tap;
    }
    for (float& tap : taps) {
        tap /= sum;
    }
    // Oldest sample first, as the history is laid out; the zeros that make
    // whole lanes go before the oldest, so the newest sample keeps the first tap.
    taps_.assign((length + lanes - 1) / lanes * lanes - length, 0.0f);
    taps_.insert(taps_.end(), taps.rbegin(), taps.rend());
    history_.assign(taps_.size() - 1, 0.0f);
    delay_ = (length - 1) / 2.0;
}

void Decimator::push(const float* samples, std::size_t count, std::vector<float>& out)
{
    if (taps_.empty()) {
        out.insert(out.end(), samples, samples + count);
        return;
    }
    // Only the kept samples are filtered: output k is the filter over the
    // history up to input sample k * factor.
    history_.insert(history_.end(), samples, samples + count);
    const std::size_t length = taps_.size();
    while (nextOutput_ + length <= history_.size()) {
        const float* x = history_.data() + nextOutput_;
        // Independent lanes, so the compiler can keep them in one vector register.
        float sum[lanes] = {};
        for (std::size_t i = 0; i < length; i += lanes) {
            for (std::size_t j = 0; j < lanes; ++j) {
                sum[j] += taps_[i + j] * x[i + j];
            }
        }
        float y = 0.0f;
        for (float lane : sum) {
            y += lane;
        }
        out.push_back(y);
        nextOutput_ += factor_;
    }
    if (nextOutput_ > 65536) {
        history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(nextOutput_));
        nextOutput_ = 0;
    }
}

} // namespace orvanedec::cw

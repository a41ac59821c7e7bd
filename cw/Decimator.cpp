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

// The filter's lanes fill one register where the processor has 256-bit
// vectors; without fused multiply-adds, each lane's sums are the same. The
// choice at load time needs the GNU loader's indirect functions.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define ORVANEDEC_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define ORVANEDEC_WIDE_VECTORS
#endif

// Output k is the filter over the history up to input sample k * factor,
// for the outputs whose inputs are all in.
ORVANEDEC_WIDE_VECTORS void filterKept(const std::vector<float>& history, const std::vector<float>& taps,
    std::size_t factor, std::size_t& nextOutput, std::vector<float>& out)
{
    const std::size_t length = taps.size();
    while (nextOutput + length <= history.size()) {
        const float* x = history.data() + nextOutput;
        // Independent lanes, so the compiler can keep them in one vector register.
        float sum[lanes] = {};
        for (std::size_t i = 0; i < length; i += lanes) {
            for (std::size_t j = 0; j < lanes; ++j) {
                sum[j] += taps[i + j] * x[i + j];
            }
        }
        float y = 0.0f;
        for (float lane : sum) {
            y += lane;
        }
        out.push_back(y);
        nextOutput += factor;
    }
}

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
    filterKept(history_, taps_, factor_, nextOutput_, out);
    if (nextOutput_ > 65536) {
        history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(nextOutput_));
        nextOutput_ = 0;
    }
}

void Decimator::pushGains(const float* gains, std::size_t count, std::vector<float>& out)
{
    if (taps_.empty()) {
        if (gains) {
            out.insert(out.end(), gains, gains + count);
        } else {
            out.insert(out.end(), count, 1.0f);
        }
        return;
    }
    // Output k's newest input is input k * factor; its filter is centred
    // `delay` before, and the mean is over the factor inputs around that.
    const auto back = static_cast<std::size_t>(delay_) + factor_ / 2;
    if (gains) {
        gains_.insert(gains_.end(), gains, gains + count);
        for (std::size_t i = count; i-- > 0;) {
            if (gains[i] != 1.0f) {
                unityFrom_ = gainsSeen_ + i + 1;
                break;
            }
        }
    } else if (nextGainOutput_ * factor_ >= unityFrom_ + back) {
        // No output to come reaches a gain other than 1: none need be kept.
        gains_.clear();
        gainsFirst_ = gainsSeen_ + count;
    } else {
        gains_.insert(gains_.end(), count, 1.0f);
    }
    gainsSeen_ += count;
    for (; nextGainOutput_ * factor_ < gainsSeen_; ++nextGainOutput_) {
        const std::size_t newest = nextGainOutput_ * factor_;
        const std::size_t from = newest > back ? newest - back : 0;
        const std::size_t to = std::min(newest + 1, from + factor_);
        if (from < unityFrom_ && from < to) {
            float sum = 0.0f;
            for (std::size_t a = from; a < to; ++a) {
                sum += a >= gainsFirst_ ? gains_[a - gainsFirst_] : 1.0f;
            }
            out.push_back(sum / static_cast<float>(to - from));
        } else {
            out.push_back(1.0f);
        }
    }
    // Only the inputs the next outputs reach are kept.
    const std::size_t next = nextGainOutput_ * factor_;
    const std::size_t needed = next > back ? next - back : 0;
    if (needed > gainsFirst_ + 65536) {
        gains_.erase(gains_.begin(), gains_.begin() + static_cast<std::ptrdiff_t>(needed - gainsFirst_));
        gainsFirst_ = needed;
    }
}

} // namespace orvanedec::cw

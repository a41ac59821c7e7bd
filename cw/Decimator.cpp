#include "cw/Decimator.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>

namespace orvanedec::cw {

namespace {

constexpr double lowestWorkingRate = 8000.0;
constexpr float stopbandDb = 60.0f;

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
    filter_ = firdecim_rrrf_create(factor_, taps.data(), length);
    delay_ = (length - 1) / 2.0;
    pending_.reserve(factor_);
}

Decimator::~Decimator()
{
    if (filter_) {
        firdecim_rrrf_destroy(static_cast<firdecim_rrrf>(filter_));
    }
}

void Decimator::push(const float* samples, std::size_t count, std::vector<float>& out)
{
    if (!filter_) {
        out.insert(out.end(), samples, samples + count);
        return;
    }
    auto* filter = static_cast<firdecim_rrrf>(filter_);
    std::size_t i = 0;
    if (!pending_.empty()) {
        const std::size_t take = std::min<std::size_t>(count, factor_ - pending_.size());
        pending_.insert(pending_.end(), samples, samples + take);
        i = take;
        if (pending_.size() < factor_) {
            return;
        }
        float y = 0.0f;
        firdecim_rrrf_execute(filter, pending_.data(), &y);
        out.push_back(y);
        pending_.clear();
    }
    const std::size_t blocks = (count - i) / factor_;
    if (blocks > 0) {
        const std::size_t first = out.size();
        out.resize(first + blocks);
        firdecim_rrrf_execute_block(
            filter, const_cast<float*>(samples + i), static_cast<unsigned>(blocks), out.data() + first);
        i += blocks * factor_;
    }
    pending_.insert(pending_.end(), samples + i, samples + count);
}

} // namespace orvanedec::cw

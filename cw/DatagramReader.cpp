// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/DatagramReader.h"

#include <cmath>

namespace orvanedec::cw {

namespace {

constexpr std::size_t BytesPerSample = 2;
constexpr float FullScale = 32768.0f;

} // namespace

DatagramReader::DatagramReader(const DatagramOptions& options)
    : options_(options)
{
    if (!(options_.sampleRate > 0.0) || !std::isfinite(options_.sampleRate))
        options_.sampleRate = DatagramOptions {}.sampleRate;
}

DatagramOutcome DatagramReader::take(
    const std::uint8_t* data, std::size_t size, double arrival, std::vector<float>& out)
{
    if (size == 0)
        return DatagramOutcome::Empty;
    if (size % BytesPerSample != 0) {
        ++counts_.oddSize;
        return DatagramOutcome::OddSize;
    }
    const std::size_t count = size / BytesPerSample;
    const double duration = static_cast<double>(count) / options_.sampleRate;
    bool restarted = false;
    if (started_ && arrival - (anchor_ + position() + duration) > options_.maxGap) {
        started_ = false;
        samples_ = 0;
        restarted = true;
        ++counts_.restarts;
    }
    if (!started_) {
        // Its last sample was captured as it was sent; the first one a datagram earlier.
        started_ = true;
        anchor_ = firstAnchor_ = arrival - duration;
    }
    // How far the end of this datagram's audio lags behind the clock.
    const double lag = arrival - (anchor_ + position() + duration);
    if (lag < 0.0) {
        if (firstAnchor_ - (anchor_ + lag) > options_.maxLead) {
            ++counts_.tooFast;
            return DatagramOutcome::TooFast;
        }
        anchor_ += lag;
    } else if (lag > options_.gapTolerance) {
        const auto silence = static_cast<std::uint64_t>(std::llround(lag * options_.sampleRate));
        out.insert(out.end(), silence, 0.0f);
        samples_ += silence;
        ++counts_.gaps;
        counts_.gapSeconds += static_cast<double>(silence) / options_.sampleRate;
    }
    out.reserve(out.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto low = static_cast<std::uint16_t>(data[2 * i]);
        const auto high = static_cast<std::uint16_t>(data[2 * i + 1]);
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
        out.push_back(static_cast<float>(value) / FullScale);
    }
    samples_ += count;
    ++counts_.accepted;
    return restarted ? DatagramOutcome::Restarted : DatagramOutcome::Accepted;
}

} // namespace orvanedec::cw

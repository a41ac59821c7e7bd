// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/DatagramReader.h"

#include <algorithm>
#include <cmath>

namespace orvanedec::cw {

namespace {

constexpr std::size_t BytesPerSample = 2;
constexpr float FullScale = 32768.0f;
// Audio later than this part of a datagram, on every datagram held after
// it, is missing audio; one lost datagram is then seen where it was lost.
constexpr double TolerancePerDatagram = 0.5;

} // namespace

DatagramReader::DatagramReader(const DatagramOptions& options)
    : options_(options)
{
    if (!(options_.sampleRate > 0.0) || !std::isfinite(options_.sampleRate))
        options_.sampleRate = DatagramOptions {}.sampleRate;
}

double DatagramReader::position() const
{
    return static_cast<double>(samples_ + heldSamples_) / options_.sampleRate;
}

double DatagramReader::lagOf(const Held& held) const
{
    return held.arrival - (anchor_ + static_cast<double>(held.end) / options_.sampleRate);
}

void DatagramReader::release(std::vector<float>& out, bool fill)
{
    Held& first = held_.front();
    if (fill) {
        // Lost audio before it shows as every datagram since coming late by
        // its length at least; a late datagram alone is jitter.
        double lag = lagOf(first);
        for (const Held& later : held_)
            lag = std::min(lag, lagOf(later));
        const double duration = static_cast<double>(first.samples.size()) / options_.sampleRate;
        if (lag > TolerancePerDatagram * duration) {
            // Senders keep one datagram size: what was lost is whole
            // datagrams, and the tone after the hole keeps its phase.
            const auto silence = static_cast<std::uint64_t>(std::llround(lag / duration)) * first.samples.size();
            out.insert(out.end(), silence, 0.0f);
            samples_ += silence;
            for (Held& later : held_)
                later.end += silence;
            ++counts_.gaps;
            counts_.gapSeconds += static_cast<double>(silence) / options_.sampleRate;
        }
    }
    out.insert(out.end(), first.samples.begin(), first.samples.end());
    samples_ += first.samples.size();
    heldSamples_ -= first.samples.size();
    held_.pop_front();
}

void DatagramReader::flush(std::vector<float>& out)
{
    while (!held_.empty())
        release(out, false);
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
        flush(out);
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
    }
    Held datagram { std::vector<float>(count), arrival, samples_ + heldSamples_ + count };
    for (std::size_t i = 0; i < count; ++i) {
        const auto low = static_cast<std::uint16_t>(data[2 * i]);
        const auto high = static_cast<std::uint16_t>(data[2 * i + 1]);
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
        datagram.samples[i] = static_cast<float>(value) / FullScale;
    }
    held_.push_back(std::move(datagram));
    heldSamples_ += count;
    while (!held_.empty() && arrival - held_.front().arrival >= options_.holdSeconds)
        release(out, true);
    ++counts_.accepted;
    return restarted ? DatagramOutcome::Restarted : DatagramOutcome::Accepted;
}

} // namespace orvanedec::cw

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/DatagramReader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvanedec::cw {

namespace {

constexpr std::size_t BytesPerSample = 2;
constexpr float FullScale = 32768.0f;
// Audio later than this part of a datagram, on every datagram held after
// it, is missing audio; one lost datagram is then seen where it was lost.
constexpr double TolerancePerDatagram = 0.5;
// How closely a run of held datagrams must be late by one datagram's length,
// and the one before them on time, for a datagram that closes the hole to be
// taken for the overtaken one.
constexpr double ReorderTolerance = 0.25;
constexpr std::size_t ReorderRun = 2;
// A datagram ahead of the clock this soon after silence was put in is the
// lost one arriving after all: its place is taken.
constexpr double StragglerSeconds = 1.0;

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

bool DatagramReader::release(std::vector<float>& out, bool fill)
{
    Held& first = held_.front();
    if (fill) {
        // Lost audio before it shows as every datagram since coming late by
        // its length at least; a late datagram alone, or a burst that
        // catches up, is jitter.
        double lag = lagOf(first);
        for (const Held& later : held_)
            lag = std::min(lag, lagOf(later));
        if (lag > options_.maxGap) {
            // The sender stopped and started again: a new stream, whose
            // clock starts from the audio held now.
            const std::uint64_t base = samples_;
            samples_ = 0;
            anchor_ = std::numeric_limits<double>::infinity();
            for (Held& held : held_) {
                held.end -= base;
                anchor_ = std::min(anchor_, held.arrival - static_cast<double>(held.end) / options_.sampleRate);
            }
            firstAnchor_ = anchor_;
            lastFill_ = -std::numeric_limits<double>::infinity();
            ++counts_.restarts;
            return false;
        }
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
            lastFill_ = first.arrival;
        }
    }
    out.insert(out.end(), first.samples.begin(), first.samples.end());
    samples_ += first.samples.size();
    heldSamples_ -= first.samples.size();
    held_.pop_front();
    return true;
}

void DatagramReader::flush(std::vector<float>& out)
{
    while (!held_.empty())
        release(out, false);
}

bool DatagramReader::expire(double now, std::vector<float>& out)
{
    while (!held_.empty() && now - held_.front().arrival >= options_.holdSeconds)
        if (!release(out, true))
            return true;
    return false;
}

bool DatagramReader::putBack(Held& datagram, double lag)
{
    const double duration = static_cast<double>(datagram.samples.size()) / options_.sampleRate;
    const double tolerance = ReorderTolerance * duration;
    if (held_.size() <= ReorderRun)
        return false;
    // The run at the end of what is held that came equally late...
    const double runLag = lagOf(held_.back());
    std::size_t from = held_.size() - 1;
    while (from > 0 && std::abs(lagOf(held_[from - 1]) - runLag) < tolerance)
        --from;
    if (held_.size() - from < ReorderRun || from == 0)
        return false;
    // ...by this datagram's length more than the one before it, while this
    // one is not late like them: it is the one they overtook.
    const double before = lagOf(held_[from - 1]);
    if (std::abs(runLag - before - duration) >= tolerance || lag >= runLag - tolerance || lag < before - tolerance)
        return false;
    datagram.end = held_[from].end - held_[from].samples.size() + datagram.samples.size();
    for (std::size_t i = from; i < held_.size(); ++i)
        held_[i].end += datagram.samples.size();
    heldSamples_ += datagram.samples.size();
    held_.insert(held_.begin() + static_cast<std::ptrdiff_t>(from), std::move(datagram));
    ++counts_.reordered;
    return true;
}

DatagramOutcome DatagramReader::take(
    const std::uint8_t* data, std::size_t size, double arrival, std::vector<float>& out)
{
    if (size == 0)
        return DatagramOutcome::Empty;
    lastArrival_ = arrival;
    if (size % BytesPerSample != 0) {
        ++counts_.oddSize;
        return DatagramOutcome::OddSize;
    }
    const std::size_t count = size / BytesPerSample;
    const double duration = static_cast<double>(count) / options_.sampleRate;
    if (!started_) {
        // Its last sample was captured as it was sent; the first one a datagram earlier.
        started_ = true;
        anchor_ = firstAnchor_ = arrival - duration;
    }
    Held datagram { std::vector<float>(count), arrival, samples_ + heldSamples_ + count };
    for (std::size_t i = 0; i < count; ++i) {
        const auto low = static_cast<std::uint16_t>(data[2 * i]);
        const auto high = static_cast<std::uint16_t>(data[2 * i + 1]);
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
        datagram.samples[i] = static_cast<float>(value) / FullScale;
    }
    // How far the end of this datagram's audio lags behind the clock.
    const double lag = arrival - (anchor_ + position() + duration);
    if (!putBack(datagram, lag)) {
        // Soon after a hole was filled, one ahead of the clock by half its
        // length or more is the lost one, arriving after all. (One on the
        // heels of the datagram before it but not ahead of the clock is a
        // sender catching up, and is kept.)
        if (arrival - lastFill_ < StragglerSeconds && lag < -TolerancePerDatagram * duration) {
            ++counts_.late;
            return DatagramOutcome::Late;
        }
        // A burst makes up for a stall of any length up to the longest gap;
        // more held at once than that is a flood, however late it claims to be.
        const bool overfull
            = static_cast<double>(heldSamples_ + count) / options_.sampleRate > options_.maxGap + options_.maxLead;
        if (overfull || lag < 0.0) {
            if (overfull || firstAnchor_ - (anchor_ + lag) > options_.maxLead) {
                ++counts_.tooFast;
                return DatagramOutcome::TooFast;
            }
            anchor_ += lag;
        }
        held_.push_back(std::move(datagram));
        heldSamples_ += count;
    }
    ++counts_.accepted;
    while (!held_.empty() && arrival - held_.front().arrival >= options_.holdSeconds)
        if (!release(out, true))
            return DatagramOutcome::Restarted;
    return DatagramOutcome::Accepted;
}

} // namespace orvanedec::cw

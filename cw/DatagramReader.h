// SPDX-License-Identifier: GPL-3.0-or-later
// Network audio as SDR programs send it: 16-bit little-endian mono samples in
// UDP datagrams, nothing else. The stream carries no sequence numbers, so the
// arrival times are what tell a lost datagram (the audio falls behind the
// clock, and stays behind: silence of that length is put in where it was
// lost) from jitter and bursts (datagrams late, the ones after them on time
// again: nothing is missing) and from a sender that runs too fast. Audio
// cannot arrive before it was captured: a datagram ahead of the clock (a
// sender's burst) moves the stream's start earlier instead.
//
// Reordering shows only through the same times: a datagram overtaken by two
// or more of the ones after it leaves them all late by its length, and
// itself arrives less late than they are, closing the hole. Such a datagram,
// arriving while they are held, is put back where it belongs; one that comes
// after its place was filled with silence is dropped as late. What the times
// cannot tell stays as it arrived: a swap of two neighbours, reordering
// inside a burst, a datagram that arrives in step with the ones that
// overtook it (the next one on time then closes the hole), and a sender that
// holds back two datagrams by exactly one's length and then catches up
// (taken for reordering).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace orvanedec::cw {

struct DatagramOptions {
    double sampleRate = 48000.0; // given by the user; never guessed from the stream
    // Datagrams are held this long before they are handed out, so that the
    // ones after them can tell a loss (they all come late) from jitter, and a
    // datagram overtaken on the way can still take its place.
    double holdSeconds = 0.2;
    // The start moves earlier by at most this in all: a stream further ahead
    // of the clock is not real-time audio (a flood, or a sender at another
    // rate), and what runs further ahead is dropped.
    double maxLead = 2.0; // seconds
    // A silence longer than this, with the audio after it not making up for
    // it, is the end of one stream and the start of another (the sender was
    // stopped), not audio to fill.
    double maxGap = 30.0; // seconds
};

enum class DatagramOutcome {
    Accepted,
    Empty, // nothing in it; ignored
    OddSize, // not whole 16-bit samples; dropped
    TooFast, // further ahead of the clock than a real-time stream can be; dropped
    Late, // overtaken, and its place already filled with silence; dropped
    // The audio after a long silence is a new stream: what the old stream
    // held has been handed out, the new one's audio is held, and position()
    // starts again from 0.
    Restarted,
};

struct DatagramCounts {
    std::uint64_t accepted = 0;
    std::uint64_t oddSize = 0;
    std::uint64_t tooFast = 0;
    std::uint64_t gaps = 0;
    std::uint64_t restarts = 0;
    double gapSeconds = 0.0; // silence put in for them
    std::uint64_t reordered = 0; // put back in their place
    std::uint64_t late = 0;
};

class DatagramReader {
public:
    explicit DatagramReader(const DatagramOptions& options = {});

    // One datagram that arrived at `arrival` (seconds on a steady clock).
    // What is no longer held (samples as floats in -1 .. 1, and silence that
    // stands for lost audio before them) is appended to `out`.
    DatagramOutcome take(const std::uint8_t* data, std::size_t size, double arrival, std::vector<float>& out);
    // The end of the stream: whatever is held is appended to `out`.
    void flush(std::vector<float>& out);
    // No datagram came for a while: what has been held its time by `now` is
    // appended to `out`. True when what is held turned out to be a new
    // stream, as take() says Restarted: it stays held.
    bool expire(double now, std::vector<float>& out);

    // Seconds of audio taken so far, silence and what is held included: the stream's own clock.
    double position() const;
    // The steady-clock time of the first sample; valid after the first
    // datagram, and moved earlier by datagrams that run ahead.
    double anchor() const { return anchor_; }
    bool started() const { return started_; }
    // The steady-clock time the last datagram arrived; negative before the first.
    double lastArrival() const { return lastArrival_; }
    const DatagramCounts& counts() const { return counts_; }
    const DatagramOptions& options() const { return options_; }

private:
    struct Held {
        std::vector<float> samples;
        double arrival;
        std::uint64_t end; // where its last sample falls in the stream, in samples
    };
    // False when the front starts a new stream: it stays held, and the stream's clock starts from it.
    bool release(std::vector<float>& out, bool fill);
    double lagOf(const Held& held) const;
    bool putBack(Held& datagram, double lag);

    DatagramOptions options_;
    bool started_ = false;
    double anchor_ = 0.0;
    double firstAnchor_ = 0.0; // as the stream's first datagram put it
    double lastArrival_ = -1.0;
    double lastFill_ = -1e300; // when silence was last put in, by the arrival of the datagram after it
    std::uint64_t samples_ = 0; // handed out, silence included
    std::uint64_t heldSamples_ = 0;
    std::deque<Held> held_;
    DatagramCounts counts_;
};

} // namespace orvanedec::cw

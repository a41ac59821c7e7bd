// SPDX-License-Identifier: GPL-3.0-or-later
// Synthetic beacon audio: keyed Morse in white noise, streamed block by block.
//
// SNR in 2500 Hz: the power of the key-down tone (amplitude a: a^2/2) over the
// power of the white noise that falls into a 2500 Hz wide band. White noise of
// variance s^2 spreads evenly over 0 .. rate/2, so a 2500 Hz band holds
// s^2 * 2500 / (rate/2) of it.
#pragma once

#include "tests/support/Biquad.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace orvanedec::testsupport {

struct BeaconAudioOptions {
    double sampleRate = 48000.0;
    double wpm = 20.0;
    double toneHz = 700.0; // at the start of the audio
    double driftHz = 0.0; // the tone moves linearly by this much over the whole audio
    std::optional<double> snrDb; // SNR in 2500 Hz; no noise when empty
    double amplitude = 0.1; // key-down tone peak
    double jitter = 0.0; // relative standard deviation of every element and gap length
    double qsbMinimum = 1.0; // slow fading: the amplitude swings between this and 1
    double qsbHz = 0.2;
    bool phaseRestart = false; // every element starts at a random phase
    double leadSeconds = 2.0; // before the first text
    double pauseSeconds = 4.0; // between texts
    double tailSeconds = 2.0; // after the last text
    double cutStartSeconds = 0.0; // audio dropped from the start
    double cutEndSeconds = 0.0; // and from the end
    // What a real pass adds. A steady carrier (a receiver spur), relative to the key-down tone.
    std::optional<double> carrierHz;
    double carrierDb = 0.0;
    // Spin fading: the amplitude follows |cos| of this rate down to the floor,
    // and the phase flips at every null, as a tumbling antenna gives.
    double spinHz = 0.0;
    double spinNullDb = 25.0;
    // Impulsive clicks: this many a second at random times, each a few samples
    // of this peak (relative to the tone's).
    double clicksPerSecond = 0.0;
    double clickPeak = 10.0;
    double crashShare = 0.1; // of the clicks: a static crash instead, 30 ms of noise at a third of that peak
    // A second station keying its own text round and round, offset from the tone.
    std::string neighbourText;
    double neighbourOffsetHz = 250.0;
    double neighbourDb = 0.0;
    double neighbourWpm = 24.0;
    bool neighbourDrifts = true; // with the tone; else it stays where the tone started, as a station on the ground
    // Spans of the audio (seconds, before any cut) where the tone is gone: a
    // deep fade, the tone out of the band.
    std::vector<std::pair<double, double>> toneGone;
    // The receiver's 300 to 2700 Hz filter on the noise (not on the keying,
    // which lies well inside it).
    bool receiverFilter = false;
    bool tone = true; // for measuring: the tone and the noise can be rendered apart
    bool noise = true;
    std::uint64_t seed = 1;
};

// The benchmark's recording of one frame: 48 kHz, 20 WPM, a 700 Hz tone
// drifting 300 Hz, 3 s before the frame and 5 s after it.
inline BeaconAudioOptions BenchmarkRecording(double snrDb)
{
    BeaconAudioOptions options;
    options.driftHz = 300.0;
    options.snrDb = snrDb;
    options.leadSeconds = 3.0;
    options.tailSeconds = 5.0;
    return options;
}

// Where a text went in the audio, in seconds of the audio as rendered (cut included).
struct KeyedText {
    std::string text;
    double start = 0.0;
    double end = 0.0;
};

// "HI HI" then `groups` random two-digit upper-case hexadecimal groups.
std::string beaconFrameText(std::uint64_t seed, int groups = 25);

// Edit distance from `want` to `got`; with free ends, to the best-matching part of `got`.
std::size_t editDistance(const std::string& want, const std::string& got, bool freeEnds);

// Character error rate: the edit distance between the texts with their spaces
// removed, over the length of the wanted one.
double characterErrorRate(std::string want, std::string got);

class BeaconAudio {
public:
    // Each text is keyed in turn, words separated by word gaps, texts by pauses.
    BeaconAudio(const BeaconAudioOptions& options, std::vector<std::string> texts);

    // Writes up to `count` samples, returns how many (0 at the end).
    std::size_t render(float* out, std::size_t count);
    std::vector<float> renderAll();

    std::size_t totalSamples() const { return totalSamples_; }
    double seconds() const { return static_cast<double>(totalSamples_) / options_.sampleRate; }
    const std::vector<KeyedText>& schedule() const { return schedule_; }
    // Key-down intervals in samples of the audio before any cut.
    const std::vector<std::pair<std::size_t, std::size_t>>& keyDown() const { return keyDown_; }

private:
    BeaconAudioOptions options_;
    std::vector<Biquad> filter_;
    std::vector<std::pair<std::size_t, std::size_t>> neighbourKeyDown_; // [start, end) in samples
    std::size_t nextNeighbour_ = 0;
    double neighbourPhase_ = 0.0;
    double carrierPhase_ = 0.0;
    std::mt19937_64 clickRandom_;
    std::size_t clickLeft_ = 0;
    bool crash_ = false;
    double clickSign_ = 1.0;
    std::vector<KeyedText> schedule_;
    std::vector<std::pair<std::size_t, std::size_t>> keyDown_; // [start, end) in samples of the uncut audio
    std::vector<double> elementPhase_;
    std::size_t uncutSamples_ = 0;
    std::size_t totalSamples_ = 0;
    std::size_t cutStart_ = 0;
    std::size_t position_ = 0; // in the uncut audio
    std::size_t nextElement_ = 0;
    double phase_ = 0.0;
    double noiseSigma_ = 0.0;
    std::mt19937_64 noiseRandom_;
    std::normal_distribution<double> gauss_;
};

} // namespace orvanedec::testsupport

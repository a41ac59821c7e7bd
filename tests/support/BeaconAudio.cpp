// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/BeaconAudio.h"

#include "tests/support/MorseKeying.h"

#include "cw/MorseCode.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvanedec::testsupport {

namespace {

constexpr double bandHz = 2500.0;
constexpr double edgeSeconds = 0.004; // raised-cosine key edges, so the keying does not click
constexpr double unitsPerWordAtParis = 50.0;
constexpr std::size_t clickSamples = 12; // a ringing impulse, as a receiver's filter turns a spike
constexpr double crashSeconds = 0.03;
constexpr double neighbourOverSeconds = 2.0; // between the neighbour's overs

} // namespace

// A seed repeats its text with the same standard library; another library's distribution may draw
// other digits. 25 groups give 80 characters, spaces included.
std::string beaconFrameText(std::uint64_t seed, int groups)
{
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> digit(0, 15);
    const char* hex = "0123456789ABCDEF";
    std::string text = "HI HI";
    for (int i = 0; i < groups; ++i) {
        text += ' ';
        text += hex[digit(random)];
        text += hex[digit(random)];
    }
    return text;
}

// Levenshtein distance in a single row: after round i, row[j] is the cost of turning the first i
// characters of `want` into the first j of `got`, or, with free ends, into the cheapest stretch
// ending at j. "AB" against "XABY" ends with the row 2 2 1 0 1 when the ends are free, so the
// result is 0; without free ends the two extra letters cost 2.
std::size_t editDistance(const std::string& want, const std::string& got, bool freeEnds)
{
    // With free ends the first row and the last column cost nothing: `want`
    // may match anywhere inside `got`.
    std::vector<std::size_t> row(got.size() + 1);
    for (std::size_t j = 0; j <= got.size(); ++j) {
        row[j] = freeEnds ? 0 : j;
    }
    for (std::size_t i = 1; i <= want.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= got.size(); ++j) {
            // Saved before the overwrite, because the next column needs it as its diagonal.
            const std::size_t above = row[j];
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (want[i - 1] == got[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return freeEnds ? *std::min_element(row.begin(), row.end()) : row[got.size()];
}

// `want` must hold something besides spaces, as its length is the divisor. The rate can pass 1:
// "AB" read as "ABCDE" gives 3 / 2 = 1.5.
double characterErrorRate(std::string want, std::string got)
{
    std::erase(want, ' ');
    std::erase(got, ' ');
    return static_cast<double>(editDistance(want, got, false)) / static_cast<double>(want.size());
}

// Lays out the whole key-down schedule on the uncut time line first and applies the cuts
// afterwards, so a cut does not shift the keying. The samples themselves are made later, in
// render().
BeaconAudio::BeaconAudio(const BeaconAudioOptions& options, std::vector<std::string> texts)
    : options_(options)
    , noiseRandom_(options.seed * 0x9E3779B97F4A7C15ull + 1)
{
    std::mt19937_64 timingRandom(options.seed);
    std::normal_distribution<double> timingGauss;
    std::uniform_real_distribution<double> uniformPhase(0.0, 2.0 * std::numbers::pi);
    const double unitSeconds = 60.0 / (unitsPerWordAtParis * options.wpm);
    auto length = [&](double units) {
        // 20 WPM makes a unit 60 / (50 * 20) = 0.06 s. The floor of 0.2 keeps a far negative draw
        // from giving a zero or negative length, which would put the intervals out of order.
        const double factor = std::max(0.2, 1.0 + options.jitter * timingGauss(timingRandom));
        return units * unitSeconds * factor;
    };

    double t = options.leadSeconds;
    std::vector<std::pair<double, double>> keyed;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            t += options.pauseSeconds;
        }
        KeyedText entry { texts[i], t, t };
        t = keyMorse(texts[i], t, length, [&](double on, double off) {
            keyed.emplace_back(on, off);
            // One phase is stored per interval, so both lists share an index. It is drawn even
            // when phaseRestart is off, so that option does not change the timing a seed gives.
            elementPhase_.push_back(uniformPhase(timingRandom));
        });
        entry.end = t;
        schedule_.push_back(entry);
    }
    t += options.tailSeconds;

    const double rate = options.sampleRate;
    uncutSamples_ = static_cast<std::size_t>(t * rate);
    // The start cut is limited first and the end cut gets what remains, so the unsigned
    // subtraction below cannot wrap. 10 s of audio cut by 8 s and 5 s loses 8 s and 2 s, leaving
    // nothing.
    cutStart_ = std::min(uncutSamples_, static_cast<std::size_t>(options.cutStartSeconds * rate));
    const std::size_t cutEnd
        = std::min(uncutSamples_ - cutStart_, static_cast<std::size_t>(options.cutEndSeconds * rate));
    totalSamples_ = uncutSamples_ - cutStart_ - cutEnd;
    for (const auto& [on, off] : keyed) {
        keyDown_.emplace_back(static_cast<std::size_t>(on * rate), static_cast<std::size_t>(off * rate));
    }
    const double cutSeconds = static_cast<double>(cutStart_) / rate;
    for (KeyedText& entry : schedule_) {
        // A text that began inside the dropped start gets a negative time here.
        entry.start -= cutSeconds;
        entry.end -= cutSeconds;
    }
    if (options.snrDb) {
        const double tonePower = options.amplitude * options.amplitude / 2.0;
        const double noiseInBand = tonePower / std::pow(10.0, *options.snrDb / 10.0);
        // Scales the noise from the 2500 Hz band up to the full 0 to rate/2. Amplitude 0.1 at 0 dB
        // and 48 kHz: 0.005 * 24000 / 2500 = 0.048, so sigma is about 0.219. This is the level
        // before the receiver filter.
        noiseSigma_ = std::sqrt(noiseInBand * (rate / 2.0) / bandHz);
    }
    if (options.receiverFilter) {
        for (const bool highPass : { true, true, false, false }) {
            filter_.emplace_back(rate, highPass ? 300.0 : 2700.0, highPass);
        }
    }
    if (!options.neighbourText.empty()) {
        // The neighbour keys its text in overs over the whole audio, on its own clock.
        const double unit = 60.0 / (unitsPerWordAtParis * options.neighbourWpm);
        double n = 0.5;
        // The last over may run past t; render() stops at its own end. At 24 WPM a unit is 0.05 s,
        // so the first over is keyed from 0.5 + 0.35 = 0.85 s.
        while (n < t) {
            // A word gap before the text, as before each of its words.
            n = keyMorse(
                options.neighbourText, n + 7.0 * unit, [unit](double units) { return units * unit; },
                [&](double on, double off) {
                    neighbourKeyDown_.emplace_back(
                        static_cast<std::size_t>(on * rate), static_cast<std::size_t>(off * rate));
                });
            n += neighbourOverSeconds;
        }
    }
    clickRandom_.seed(options.seed * 31 + 7);
    // Counting goes on in uncut samples, so drift, fading and keying fall where they would without
    // a cut.
    position_ = cutStart_;
    while (nextElement_ < keyDown_.size() && keyDown_[nextElement_].second <= position_) {
        ++nextElement_;
    }
}

// Phases, filter memory, generators and the current click live in members, so a block can end
// anywhere, even inside an element, and the next call carries on from there.
std::size_t BeaconAudio::render(float* out, std::size_t count)
{
    const std::size_t end = cutStart_ + totalSamples_;
    const std::size_t n = std::min(count, end - position_);
    const double rate = options_.sampleRate;
    const double uncutSeconds = static_cast<double>(uncutSamples_) / rate;
    // 192 samples at 48 kHz. The minimum of 1 keeps the divisions by it valid at very low rates.
    const std::size_t edgeSamples = std::max<std::size_t>(1, static_cast<std::size_t>(edgeSeconds * rate));
    auto envelopeAt = [&](std::size_t on, std::size_t off) {
        const std::size_t nearest = std::min(position_ - on, off - position_);
        return nearest < edgeSamples
            ? 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(nearest) / static_cast<double>(edgeSamples))
            : 1.0;
    };
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const double clickChance = options_.clicksPerSecond / rate;
    const auto crashSamples = static_cast<std::size_t>(crashSeconds * rate);
    const double spinFloor = std::pow(10.0, -options_.spinNullDb / 20.0);
    for (std::size_t i = 0; i < n; ++i, ++position_) {
        const double t = static_cast<double>(position_) / rate;
        const double hz = options_.toneHz + options_.driftHz * t / uncutSeconds;
        // The phase is summed step by step because the frequency moves: a cosine of hz * t would
        // sweep twice the drift. It also advances through the gaps, so elements stay coherent
        // unless phaseRestart is set.
        phase_ += 2.0 * std::numbers::pi * hz / rate;
        if (phase_ > 2.0 * std::numbers::pi) {
            phase_ -= 2.0 * std::numbers::pi;
        }
        while (nextElement_ < keyDown_.size() && keyDown_[nextElement_].second <= position_) {
            ++nextElement_;
        }
        double sample = 0.0;
        if (options_.tone && nextElement_ < keyDown_.size() && keyDown_[nextElement_].first <= position_) {
            const auto [on, off] = keyDown_[nextElement_];
            if (options_.phaseRestart && position_ == on) {
                // The envelope is 0 at this first sample, so the phase jump makes no click.
                phase_ = elementPhase_[nextElement_];
            }
            double envelope = 1.0;
            const std::size_t fromStart = position_ - on;
            const std::size_t toEnd = off - position_;
            const std::size_t nearest = std::min(fromStart, toEnd);
            if (nearest < edgeSamples) {
                envelope = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(nearest) / edgeSamples);
            }
            double qsb = options_.qsbMinimum
                + (1.0 - options_.qsbMinimum) * (0.5 + 0.5 * std::cos(2.0 * std::numbers::pi * options_.qsbHz * t));
            if (options_.spinHz > 0.0) {
                // The cosine runs at half the rate, as its magnitude has two nulls per cycle: 2 Hz
                // gives nulls at 0.25 s and 0.75 s. Its sign, copied onto the scaled amplitude, is
                // what flips the phase.
                const double spin = std::cos(std::numbers::pi * options_.spinHz * t);
                qsb *= std::copysign(spinFloor + (1.0 - spinFloor) * std::abs(spin), spin);
            }
            for (const auto& [from, to] : options_.toneGone) {
                if (t >= from && t < to) {
                    qsb = 0.0;
                }
            }
            sample = options_.amplitude * qsb * envelope * std::cos(phase_);
        }
        if (options_.carrierHz) {
            carrierPhase_ = std::fmod(
                carrierPhase_ + 2.0 * std::numbers::pi * *options_.carrierHz / rate, 2.0 * std::numbers::pi);
            sample += options_.amplitude * std::pow(10.0, options_.carrierDb / 20.0) * std::cos(carrierPhase_);
        }
        if (!neighbourKeyDown_.empty()) {
            neighbourPhase_ = std::fmod(neighbourPhase_
                    + 2.0 * std::numbers::pi
                        * (options_.neighbourDrifts ? hz + options_.neighbourOffsetHz
                                                    : options_.toneHz + options_.neighbourOffsetHz)
                        / rate,
                2.0 * std::numbers::pi);
            while (nextNeighbour_ < neighbourKeyDown_.size() && neighbourKeyDown_[nextNeighbour_].second <= position_) {
                ++nextNeighbour_;
            }
            if (nextNeighbour_ < neighbourKeyDown_.size() && neighbourKeyDown_[nextNeighbour_].first <= position_) {
                const auto [on, off] = neighbourKeyDown_[nextNeighbour_];
                sample += options_.amplitude * std::pow(10.0, options_.neighbourDb / 20.0) * envelopeAt(on, off)
                    * std::cos(neighbourPhase_);
            }
        }
        if (options_.noise && noiseSigma_ > 0.0) {
            const double noise = noiseSigma_ * gauss_(noiseRandom_);
            double filtered = noise;
            for (Biquad& section : filter_) {
                filtered = section.run(filtered);
            }
            sample += filtered;
        }
        if (clickChance > 0.0) {
            // No new click is drawn while one still sounds, so clicks and crashes do not overlap.
            if (clickLeft_ == 0 && uniform(clickRandom_) < clickChance) {
                crash_ = uniform(clickRandom_) < options_.crashShare;
                clickLeft_ = crash_ ? crashSamples : clickSamples;
                clickSign_ = uniform(clickRandom_) < 0.5 ? -1.0 : 1.0;
            }
            if (clickLeft_ > 0) {
                const double peak = options_.amplitude * options_.clickPeak;
                // k counts up from 0. The cosine then runs 1, 0, -1, 0, so a click starts at its
                // full peak and rings through about -0.51 at k = 2 and 0.26 at k = 4.
                const double k = static_cast<double>((crash_ ? crashSamples : clickSamples) - clickLeft_);
                sample += crash_ ? peak / 3.0 * gauss_(clickRandom_)
                                 : clickSign_ * peak * std::exp(-k / 3.0) * std::cos(std::numbers::pi * k / 2.0);
                --clickLeft_;
            }
        }
        out[i] = static_cast<float>(sample);
    }
    return n;
}

std::vector<float> BeaconAudio::renderAll()
{
    // Sized for what earlier render() calls left over, so after a full read it is empty.
    std::vector<float> samples(totalSamples_ - (position_ - cutStart_));
    samples.resize(render(samples.data(), samples.size()));
    return samples;
}

} // namespace orvanedec::testsupport

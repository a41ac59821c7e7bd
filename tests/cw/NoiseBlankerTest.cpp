// SPDX-License-Identifier: GPL-3.0-or-later
// The noise blanker on its own: a click's ringing through the receiver's
// filter is taken whole, and keying that starts loud passes.
#include "cw/NoiseBlanker.h"
#include "tests/support/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace orvanedec;

namespace {

constexpr double rate = 48000.0;

// A receiver's 300-2700 Hz filter: Butterworth, order 8 each side, as
// second-order sections.
void receiverFilter(std::vector<float>& samples)
{
    const double qs[] = { 0.5098, 0.6013, 0.9000, 2.5629 };
    for (const bool highPass : { true, false }) {
        for (const double q : qs) {
            testsupport::Biquad section(rate, highPass ? 300.0 : 2700.0, highPass, q);
            for (float& s : samples)
                s = static_cast<float>(section.run(s));
        }
    }
}

struct Blanked {
    std::vector<float> audio;
    std::vector<float> gains; // 1 where the blanker left the sample alone
};

Blanked blank(const std::vector<float>& samples)
{
    cw::NoiseBlanker blanker(rate);
    Blanked out;
    std::vector<float> audio, gains;
    for (std::size_t i = 0; i < samples.size(); i += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, samples.size() - i);
        blanker.run(samples.data() + i, n, audio, gains);
        out.audio.insert(out.audio.end(), audio.begin(), audio.end());
        if (gains.empty()) {
            gains.assign(audio.size(), 1.0f);
        }
        out.gains.insert(out.gains.end(), gains.begin(), gains.end());
    }
    blanker.finish(audio, gains);
    out.audio.insert(out.audio.end(), audio.begin(), audio.end());
    if (gains.empty()) {
        gains.assign(audio.size(), 1.0f);
    }
    out.gains.insert(out.gains.end(), gains.begin(), gains.end());
    return out;
}

double meanPower(const std::vector<float>& x, double from, double to)
{
    const auto first = static_cast<std::size_t>(from * rate);
    const auto last = static_cast<std::size_t>(to * rate);
    double sum = 0.0;
    for (std::size_t i = first; i < last; ++i) {
        sum += static_cast<double>(x[i]) * x[i];
    }
    return sum / static_cast<double>(last - first);
}

std::vector<float> noise(double seconds, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::normal_distribution<float> gauss(0.0f, 0.01f);
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    for (float& s : x) {
        s = gauss(random);
    }
    return x;
}

} // namespace

TEST(NoiseBlanker, AClicksRingingIsTakenUntilItHasDiedAway)
{
    // Only the first fraction of a millisecond of a click was blanked; the
    // filter's ringing after it, some milliseconds far over the noise,
    // passed and was read as a dot.
    const double overNoiseDb[] = { 50.0, 60.0 }; // the spike's, over the noise's sigma
    std::vector<float> samples = noise(3.0, 7);
    for (std::size_t k = 0; k < std::size(overNoiseDb); ++k) {
        samples[static_cast<std::size_t>((0.7 + 0.8 * static_cast<double>(k)) * rate)]
            += 0.01f * static_cast<float>(std::pow(10.0, overNoiseDb[k] / 20.0));
    }
    receiverFilter(samples);
    const Blanked out = blank(samples);
    ASSERT_EQ(out.audio.size(), samples.size());
    const double usual = meanPower(out.audio, 0.2, 0.6);
    for (std::size_t k = 0; k < std::size(overNoiseDb); ++k) {
        const double at = 0.7 + 0.8 * static_cast<double>(k);
        EXPECT_GT(meanPower(samples, at, at + 0.02), 5.0 * usual) << "the click is no click";
        EXPECT_LT(meanPower(out.audio, at, at + 0.02), 2.0 * usual) << overNoiseDb[k] << " dB";
        // And the noise after it is let through.
        EXPECT_EQ(out.gains[static_cast<std::size_t>((at + 0.03) * rate)], 1.0f) << overNoiseDb[k] << " dB";
    }
}

TEST(NoiseBlanker, KeyingThatStartsLoudPassesWithinMilliseconds)
{
    // A tone 40 dB over the noise keyed on, with a 5 ms edge, and a click
    // as the key goes down: the ringing's blanking must not hold the tone.
    for (const bool clickAtEdge : { false, true }) {
        std::vector<float> samples = noise(2.0, 11);
        const auto onset = static_cast<std::size_t>(1.0 * rate);
        const auto edge = static_cast<std::size_t>(0.005 * rate);
        for (std::size_t i = onset; i < samples.size(); ++i) {
            const double shape = i - onset < edge ? 0.5 - 0.5 * std::cos(std::numbers::pi * (i - onset) / edge) : 1.0;
            samples[i] += static_cast<float>(shape * std::sin(2.0 * std::numbers::pi * 800.0 * i / rate));
        }
        if (clickAtEdge) {
            samples[onset] += 3.0f;
        }
        receiverFilter(samples);
        const Blanked out = blank(samples);
        ASSERT_EQ(out.audio.size(), samples.size());
        std::size_t blanked = 0;
        for (std::size_t i = onset; i < onset + static_cast<std::size_t>(0.1 * rate); ++i) {
            blanked += out.gains[i] == 0.0f ? 1 : 0;
        }
        EXPECT_LT(static_cast<double>(blanked) / rate, 0.008) << (clickAtEdge ? "with a click" : "without");
        EXPECT_NEAR(
            meanPower(out.audio, 1.02, 1.1), meanPower(samples, 1.02, 1.1), 0.02 * meanPower(samples, 1.02, 1.1))
            << (clickAtEdge ? "with a click" : "without");
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/BeaconAudio.h"
#include "cw/MorseCode.h"
#include "tests/support/MorseKeying.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <utility>
#include <vector>

using namespace orvanedec;
using testsupport::BeaconAudio;
using testsupport::BeaconAudioOptions;

namespace {

// Noise power in [lowHz, lowHz + 2500) measured from the periodogram of the samples.
double noisePowerIn2500Hz(const std::vector<float>& samples, double rate, double lowHz)
{
    // The bin spacing is rate / n, so the longer the recording, the finer the edges of the
    // measured band.
    const int n = static_cast<int>(samples.size());
    std::vector<float> in(samples);
    std::vector<fftwf_complex> out(n / 2 + 1);
    // FFTW_ESTIMATE plans without touching the arrays, so the samples already copied into the
    // input survive; a measuring plan would overwrite them.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    double sum = 0.0;
    for (int k = 0; k <= n / 2; ++k) {
        const double hz = k * rate / n;
        // Doubling is right only for bins that have a mirror image, not for DC or Nyquist. The
        // caller's band, 300 to 2800 Hz, misses both even at 8000 Hz, where Nyquist is 4000.
        if (hz >= lowHz && hz < lowHz + 2500.0) {
            // One-sided: each bin counts twice (its negative frequency) over n^2 for power.
            sum += 2.0 * (double(out[k][0]) * out[k][0] + double(out[k][1]) * out[k][1]) / (double(n) * n);
        }
    }
    return sum;
}

} // namespace

// Tone and noise are rendered apart from the same settings, so each power is measured without the
// other in it, and their ratio is compared with the requested SNR.
TEST(BeaconAudio, SnrIn2500HzIsWhatWasAskedFor)
{
    struct Case {
        double rate;
        double snrDb;
    };
    for (const Case c : { Case { 48000.0, -12.0 }, Case { 8000.0, 6.0 }, Case { 22050.0, -3.0 } }) {
        BeaconAudioOptions options;
        options.sampleRate = c.rate;
        options.snrDb = c.snrDb;
        options.noise = false;
        BeaconAudio toneOnly(options, { "HI HI 5B" });
        const std::vector<float> tone = toneOnly.renderAll();
        double keyDownPower = 0.0;
        std::size_t keyDownSamples = 0;
        // In samples this is 240 at 48000 Hz, 40 at 8000 Hz and 110 at 22050 Hz, where 110.25 is
        // truncated.
        const auto edge = static_cast<std::size_t>(0.005 * c.rate); // skip the soft key edges
        for (const auto& [on, off] : toneOnly.keyDown()) {
            // Adding the edge to i, not subtracting it from off, keeps the unsigned arithmetic
            // from wrapping if an element ends sooner than one edge length.
            for (std::size_t i = on + edge; i + edge < off; ++i) {
                keyDownPower += double(tone[i]) * tone[i];
                ++keyDownSamples;
            }
        }
        // The mean is over key-down samples alone: the SNR refers to the tone while it sounds, and
        // the gaps would pull it down.
        keyDownPower /= double(keyDownSamples);

        options.noise = true;
        options.tone = false;
        const std::vector<float> noise = BeaconAudio(options, { "HI HI 5B" }).renderAll();
        const double measuredDb = 10.0 * std::log10(keyDownPower / noisePowerIn2500Hz(noise, c.rate, 300.0));
        // A quarter of a decibel is about 6 % in power, room for the scatter of a random noise
        // measurement.
        EXPECT_NEAR(measuredDb, c.snrDb, 0.25) << c.rate << " Hz";
    }
}

TEST(BeaconAudio, SameSeedSameAudioAndFramesHaveTheirShape)
{
    BeaconAudioOptions options;
    options.snrDb = 0.0;
    options.jitter = 0.05;
    options.seed = 7;
    const std::string text = testsupport::beaconFrameText(3);
    // regex_match must cover the whole string, so a missing or extra group fails: exactly 25
    // follow the two HIs.
    EXPECT_TRUE(std::regex_match(text, std::regex("HI HI( [0-9A-F]{2}){25}"))) << text;
    // Two separate objects are compared sample for sample, with no tolerance, so jitter and noise
    // must both repeat from the seed.
    EXPECT_EQ(BeaconAudio(options, { text }).renderAll(), BeaconAudio(options, { text }).renderAll());
    options.seed = 8;
    EXPECT_NE(BeaconAudio(options, { text }).renderAll(), BeaconAudio(BeaconAudioOptions {}, { text }).renderAll());
}

TEST(BeaconAudio, KeysTheMorseCodeAtTheAskedSpeed)
{
    // PARIS is 50 units: at 12 WPM a unit is 0.1 s.
    BeaconAudioOptions options;
    options.wpm = 12.0;
    options.sampleRate = 8000.0;
    // With no lead the first element starts at 0, and the expected times below need no offset.
    options.leadSeconds = 0.0;
    options.tailSeconds = 0.0;
    BeaconAudio audio(options, { "EA 5" });
    const std::vector<std::pair<double, double>> want {
        { 0.0, 0.1 }, // E
        { 0.4, 0.5 }, { 0.6, 0.9 }, // A after a character gap
        { 1.6, 1.7 }, { 1.8, 1.9 }, { 2.0, 2.1 }, { 2.2, 2.3 }, { 2.4, 2.5 }, // 5 after a word gap
    };
    // Stops the test on a mismatch, since the loop indexes keyDown() by the size of the expected
    // list.
    ASSERT_EQ(audio.keyDown().size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // keyDown() counts in samples; dividing by the rate gives seconds. The tolerance of 1 ms
        // is 8 samples.
        EXPECT_NEAR(audio.keyDown()[i].first / 8000.0, want[i].first, 1e-3) << i;
        EXPECT_NEAR(audio.keyDown()[i].second / 8000.0, want[i].second, 1e-3) << i;
    }
}

TEST(MorseCode, KnowsTheCodes)
{
    struct Case {
        const char* text;
        const char* code;
    };
    // A prosign in brackets is looked up as one character, and a character without a code gives an
    // empty string.
    for (const Case c : { Case { "A", ".-" }, Case { "B", "-..." }, Case { "F", "..-." }, Case { "0", "-----" },
             Case { "5", "....." }, Case { "9", "----." }, Case { "/", "-..-." }, Case { "?", "..--.." },
             Case { "<SK>", "...-.-" }, Case { "#", "" } }) {
        EXPECT_EQ(cw::morseCode(c.text), c.code) << c.text;
    }
}

TEST(MorseKeying, KeysWordsCharactersAndProsignsAndLeavesOutWhatHasNoCode)
{
    // Unit lengths as given: the element times say the gaps.
    struct Case {
        const char* text;
        std::vector<std::pair<double, double>> elements;
    };
    // A character gap is 3 units and a word gap 7: T starts at 1 + 3 = 4 in "ET" but at 1 + 7 = 8
    // in "E T". The elements of "<SK>" stay 1 unit apart throughout, as in a single character.
    const Case cases[] = {
        { "ET", { { 0, 1 }, { 4, 7 } } },
        { "E T", { { 0, 1 }, { 8, 11 } } },
        { "<SK>", { { 0, 1 }, { 2, 3 }, { 4, 5 }, { 6, 9 }, { 10, 11 }, { 12, 15 } } },
        // What has no code is left out, an unclosed bracket too (once it keyed for ever); no gap before the first.
        { "~E <T", { { 0, 1 }, { 8, 11 } } },
    };
    for (const Case& c : cases) {
        std::vector<std::pair<double, double>> got;
        // The identity function makes a unit last 1, so all times are small whole numbers and can
        // be compared exactly.
        const double end = testsupport::keyMorse(
            c.text, 0.0, [](double units) { return units; }, [&](double on, double off) { got.emplace_back(on, off); });
        EXPECT_EQ(got, c.elements) << c.text;
        // The returned time is the last key-up, with no gap added after it.
        EXPECT_EQ(end, c.elements.back().second) << c.text;
    }
}

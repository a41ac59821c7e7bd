// SPDX-License-Identifier: GPL-3.0-or-later
// The symbol decoder on baseband frames made here, without the audio chain:
// what it reads of the key-down level.
#include "cw/SymbolDecoder.h"
#include "tests/support/MorseKeying.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace orvanedec;

namespace {

TEST(SymbolDecoder, TheKeyDownLevelHoldsWhereverDotsOrDashesRun)
{
    // The level is read from unit-long windows over the noise. A window only
    // partly on a dot holds a fraction of its power; where dots run ("5", "H")
    // the level read from every window over the threshold fell a fifth under
    // the tone's, just where the gaps between the dots must be told, and a gap
    // the noise lifted a little was read as keyed ("5" as "F"). Read from the
    // windows on the marks it stands within some 7 % of the tone's.
    constexpr double unitFrames = 8.0;
    struct Case {
        const char* text;
        double unitSnr; // the tone's power over the noise's, per unit
    };
    const Case cases[] = {
        { "55 55 55 55 55 55 55 55 55 55 55 55", 38.0 }, // -6 dB in 2500 Hz at 20 WPM
        { "HI HI 55 H5 5H 55 HH 55 5H H5 55 HH", 25.0 },
        { "00 00 00 00 00 00 00 00 00 00 00 00", 38.0 },
        { "HI HI 4F 52 C7 1E 90 B3 6A 25 D8 E1", 38.0 },
    };
    for (const Case& c : cases) {
        std::vector<bool> keyed;
        testsupport::keyMorse(
            c.text, 10.0, [](double units) { return units; },
            [&](double on, double off) {
                const auto to = static_cast<std::size_t>(std::lround(off * unitFrames));
                keyed.resize(to, false);
                for (auto k = static_cast<std::size_t>(std::lround(on * unitFrames)); k < to; ++k) {
                    keyed[k] = true;
                }
            });
        keyed.resize(keyed.size() + static_cast<std::size_t>(10.0 * unitFrames), false);

        const double amplitude = std::sqrt(c.unitSnr / unitFrames); // the noise has power 1 per frame
        std::mt19937_64 random(7);
        std::normal_distribution<float> gauss(0.0f, std::sqrt(0.5f));
        cw::SymbolDecoder decoder(unitFrames, static_cast<std::size_t>(8 * unitFrames));
        std::vector<cw::SymbolEvent> events;
        std::vector<cw::FrameReading> frames;
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t k = 0; k < keyed.size(); ++k) {
            cw::BasebandFrame f;
            f.value = std::complex<float>(gauss(random), gauss(random));
            if (keyed[k]) {
                f.value += std::polar(static_cast<float>(amplitude), 0.6f);
            }
            f.noise = 1.0f;
            f.toneHz = 700.0f;
            decoder.push(f, events, frames);
            // The level at the frames stepped while the text runs, from its
            // second character to its second last.
            const std::size_t stepped = decoder.framesDecoded();
            if (stepped > static_cast<std::size_t>(14.0 * unitFrames)
                && stepped + static_cast<std::size_t>(24.0 * unitFrames) < keyed.size()) {
                sum += decoder.keyDownAmplitude();
                ++count;
            }
        }
        ASSERT_GT(count, 0u) << c.text;
        const double read = sum / static_cast<double>(count) / amplitude;
        EXPECT_GT(read, 0.9) << c.text << " at " << c.unitSnr;
        EXPECT_LT(read, 1.06) << c.text << " at " << c.unitSnr;
    }
}

} // namespace

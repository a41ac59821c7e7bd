// SPDX-License-Identifier: GPL-3.0-or-later
// The tone expected from the orbit: the tracker holds to it beside a louder
// signal elsewhere in the band, and a track with bad points in it is read as
// the good points say.
#include "cw/StreamDecoder.h"
#include "tests/support/BeaconAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace orvanedec;
using testsupport::BeaconAudio;
using testsupport::BeaconAudioOptions;

namespace {

struct Decoded {
    std::vector<cw::DecodedFrame> frames;
    std::vector<cw::DecodedCharacter> characters;
};

Decoded decode(
    const BeaconAudioOptions& options, const std::vector<std::string>& texts, const std::optional<cw::TonePrior>& prior)
{
    Decoded out;
    cw::DecoderOptions decoderOptions;
    decoderOptions.sampleRate = options.sampleRate;
    decoderOptions.tonePrior = prior;
    cw::StreamDecoder decoder(
        decoderOptions, [&](const cw::DecodedCharacter& c) { out.characters.push_back(c); },
        [&](const cw::DecodedFrame& f) { out.frames.push_back(f); });
    const std::vector<float> samples = BeaconAudio(options, texts).renderAll();
    for (std::size_t i = 0; i < samples.size(); i += 4096) {
        decoder.push(samples.data() + i, std::min<std::size_t>(4096, samples.size() - i));
    }
    decoder.finish();
    return out;
}

// A tone sweeping 900 Hz over the recording, as a fixed dial hears a low
// pass, at 0 dB, with a carrier 6 dB louder in the band and 12 s of it alone
// before the first frame.
struct Sweep {
    BeaconAudioOptions options;
    std::vector<std::string> texts { testsupport::beaconFrameText(71), testsupport::beaconFrameText(72) };
    double seconds = 0.0;

    Sweep()
    {
        options.snrDb = 0.0;
        options.seed = 20;
        options.toneHz = 700.0;
        options.driftHz = 900.0;
        options.leadSeconds = 12.0;
        options.pauseSeconds = 8.0;
        options.tailSeconds = 4.0;
        options.receiverFilter = true;
        options.carrierHz = 2500.0;
        options.carrierDb = 6.0;
        seconds = BeaconAudio(options, texts).seconds();
    }
    double hzAt(double t) const { return options.toneHz + options.driftHz * t / seconds; }
    // The prediction as a TLE some days old gives it: 40 Hz off, a point every 5 s.
    cw::TonePrior prior() const
    {
        cw::TonePrior p;
        for (double t = 0.0; t <= seconds + 5.0; t += 5.0) {
            p.track.emplace_back(t, hzAt(t) + 40.0);
        }
        p.marginHz = 300.0;
        return p;
    }
};

TEST(TonePrior, TheBeaconIsFollowedFromItsFirstElementBesideALouderCarrier)
{
    const Sweep sweep;
    const BeaconAudio audio(sweep.options, sweep.texts);
    const double firstKeyed = audio.schedule()[0].start;
    const Decoded got = decode(sweep.options, sweep.texts, sweep.prior());
    // Each sent frame comes out whole and exact, and nothing else over it.
    for (const testsupport::KeyedText& sent : audio.schedule()) {
        int over = 0;
        for (const cw::DecodedFrame& f : got.frames) {
            if (f.start < sent.end && f.end > sent.start) {
                ++over;
                EXPECT_EQ(f.text, sent.text);
                EXPECT_FALSE(f.partial);
            }
        }
        EXPECT_EQ(over, 1) << "at " << sent.start << " s";
    }
    std::size_t checked = 0;
    for (const cw::DecodedCharacter& c : got.characters) {
        if (c.inFrame && c.start >= firstKeyed + 2.0) {
            ++checked;
            EXPECT_NEAR(c.toneHz, sweep.hzAt(0.5 * (c.start + c.end)), 4.0) << c.text << " at " << c.start << " s";
        }
    }
    EXPECT_GT(checked, 100u);
}

TEST(TonePrior, AToneSweepingInFromAboveTheBandIsReadWithAndWithoutThePrediction)
{
    // A fixed dial: the first frame starts near 3.4 kHz, above the band
    // searched without a prediction, and the tone sweeps down into it.
    Sweep sweep;
    sweep.options.toneHz = 3400.0;
    sweep.options.driftHz = -900.0;
    sweep.options.leadSeconds = 2.0;
    sweep.options.carrierHz.reset();
    const BeaconAudio audio(sweep.options, sweep.texts);
    const Decoded with = decode(sweep.options, sweep.texts, sweep.prior());
    ASSERT_EQ(with.frames.size(), sweep.texts.size());
    for (std::size_t f = 0; f < with.frames.size(); ++f) {
        EXPECT_EQ(with.frames[f].text, sweep.texts[f]);
        EXPECT_FALSE(with.frames[f].partial);
    }
    EXPECT_GT(sweep.hzAt(audio.schedule()[0].start), 3000.0);
    // Without it the search still reaches past the filter's edge, where the
    // keyed tone shows over the noise the filter took down with it: the band
    // ended at 3 kHz, and the first frame's start with it.
    const Decoded without = decode(sweep.options, sweep.texts, std::nullopt);
    ASSERT_EQ(without.frames.size(), sweep.texts.size());
    for (std::size_t f = 0; f < without.frames.size(); ++f) {
        EXPECT_EQ(without.frames[f].text, sweep.texts[f]);
        EXPECT_FALSE(without.frames[f].partial);
    }
}

TEST(TonePrior, BadPointsAreLeftOutAndTheRestPutInOrder)
{
    const Sweep sweep;
    const cw::TonePrior clean = sweep.prior();
    const Decoded want = decode(sweep.options, sweep.texts, clean);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    cw::TonePrior shuffled = clean;
    std::reverse(shuffled.track.begin(), shuffled.track.end());
    shuffled.track.insert(shuffled.track.begin() + 3, { nan, 1000.0 });
    shuffled.track.insert(shuffled.track.begin() + 5, { 30.0, inf });
    shuffled.track.emplace_back(-inf, 300.0);
    const Decoded got = decode(sweep.options, sweep.texts, shuffled);
    ASSERT_EQ(got.frames.size(), want.frames.size());
    for (std::size_t f = 0; f < want.frames.size(); ++f) {
        EXPECT_EQ(got.frames[f].text, want.frames[f].text);
        EXPECT_EQ(got.frames[f].start, want.frames[f].start);
    }
    EXPECT_NEAR(clean.hzAt(7.5), 0.5 * (clean.track[1].second + clean.track[2].second), 1e-9);
    EXPECT_EQ(clean.hzAt(-100.0), clean.track.front().second);
    EXPECT_EQ(clean.hzAt(1e6), clean.track.back().second);
    EXPECT_TRUE(std::isnan(cw::TonePrior {}.hzAt(1.0)));
}

TEST(TonePrior, NoUsableTrackOrMarginNeitherCrashesNorLosesTheBeacon)
{
    // A beacon in plain noise, and priors that say nothing or too little.
    BeaconAudioOptions options = testsupport::BenchmarkRecording(0.0);
    const std::vector<std::string> texts { testsupport::beaconFrameText(5) };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        cw::TonePrior prior;
    };
    const Case cases[] = {
        { "an empty track", {} },
        { "only points that are not finite", { { { nan, 700.0 }, { 3.0, nan } }, 300.0 } },
        { "a margin that is not a number", { { { 0.0, 700.0 }, { 60.0, 1000.0 } }, nan } },
        { "a margin below zero", { { { 0.0, 700.0 }, { 60.0, 1000.0 } }, -50.0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded got = decode(options, texts, c.prior);
        ASSERT_EQ(got.frames.size(), 1u);
        EXPECT_EQ(got.frames[0].text, texts[0]);
    }
    // A tone expected far above the band: the band's edge is searched and no frame is made of noise.
    const Decoded beyond = decode(options, texts, cw::TonePrior { { { 0.0, 9000.0 } }, 300.0 });
    EXPECT_TRUE(beyond.frames.empty());
}

TEST(TonePrior, AFrameStartingNearTheBandsTopWhileTheToneSweepsFastIsReadFromItsFirstGroup)
{
    // A fixed dial at 145 MHz near closest approach: the tone sweeps down
    // some 27 Hz/s, and a frame starts near 3 kHz after a pause in which the
    // track followed noise elsewhere. Its first seconds are read along the
    // sweep, with and without the prediction, not hertzes off it.
    // On both seeds the build before read the first seconds 5 to 11 Hz off,
    // and the first group of one wrong.
    for (const std::uint64_t seed : { 1u, 3u }) {
        SCOPED_TRACE(seed);
        Sweep sweep;
        sweep.texts = { testsupport::beaconFrameText(80 + seed) };
        sweep.options.seed = seed;
        sweep.options.sampleRate = 16000.0;
        sweep.options.toneHz = 3300.0;
        sweep.options.driftHz = -1700.0;
        sweep.options.leadSeconds = 10.0;
        sweep.options.tailSeconds = 2.0;
        sweep.options.carrierHz.reset();
        const BeaconAudio audio(sweep.options, sweep.texts);
        sweep.seconds = audio.seconds();
        const testsupport::KeyedText& sent = audio.schedule()[0];
        ASSERT_GT(sweep.hzAt(sent.start), 3000.0);
        ASSERT_LT(sweep.options.driftHz / sweep.seconds, -25.0);
        for (const bool predicted : { false, true }) {
            SCOPED_TRACE(predicted ? "predicted" : "not predicted");
            const Decoded got = decode(
                sweep.options, sweep.texts, predicted ? std::optional<cw::TonePrior>(sweep.prior()) : std::nullopt);
            ASSERT_EQ(got.frames.size(), 1u);
            EXPECT_EQ(got.frames[0].text, sent.text);
            EXPECT_FALSE(got.frames[0].partial);
            // The frame's first seconds: the start mark and the first groups.
            for (const cw::DecodedCharacter& c : got.characters) {
                if (c.inFrame && c.start > sent.start - 0.5 && c.start < sent.start + 6.0) {
                    EXPECT_NEAR(c.toneHz, sweep.hzAt(0.5 * (c.start + c.end)), 2.0)
                        << c.text << " at " << c.start << " s";
                }
            }
        }
    }
}

} // namespace

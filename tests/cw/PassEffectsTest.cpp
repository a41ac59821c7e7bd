// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver on what a real pass adds to the beacon: a carrier beside it, a
// louder neighbour, clicks, spin fading, long pauses in filtered noise, and
// frames cut off by a fade or by the end of the recording.
#include "cw/StreamDecoder.h"
#include "tests/support/BeaconAudio.h"
#include "tests/support/MorseKeying.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace orvanedec;
using testsupport::BeaconAudio;
using testsupport::BeaconAudioOptions;

namespace {

struct Decoded {
    std::vector<cw::DecodedFrame> frames;
    std::vector<cw::DecodedCharacter> characters;
    std::string text; // every character, as the free-text line shows them

    std::string framesText() const
    {
        std::string all;
        for (const auto& f : frames) {
            all += "[" + f.text + (f.partial ? " (partial)" : "") + "] ";
        }
        return all;
    }
};

// A receiver's AGC after its filter: 2 ms attack, 100 ms hang, 500 ms release,
// acting on what stands 6 times over the noise's rms. Clicks pump it.
void pumpingAgc(std::vector<float>& samples, double rate, double noiseRms)
{
    const double attack = 1.0 - std::exp(-1.0 / (0.002 * rate));
    const double release = std::exp(-1.0 / (0.5 * rate));
    const double threshold = 6.0 * noiseRms;
    double envelope = noiseRms;
    double hang = 0.0;
    for (float& x : samples) {
        const double level = std::fabs(x);
        if (level > envelope) {
            envelope += (level - envelope) * attack;
            hang = 0.1 * rate;
        } else if (hang > 0.0) {
            hang -= 1.0;
        } else {
            envelope *= release;
        }
        x = static_cast<float>(x * threshold / std::max(threshold, envelope));
    }
}

Decoded decodeSamples(const std::vector<float>& samples, double sampleRate)
{
    Decoded out;
    cw::DecoderOptions decoderOptions;
    decoderOptions.sampleRate = sampleRate;
    cw::StreamDecoder decoder(
        decoderOptions,
        [&](const cw::DecodedCharacter& c) {
            out.text += (c.wordSpaceBefore ? " " : "") + c.text;
            out.characters.push_back(c);
        },
        [&](const cw::DecodedFrame& f) { out.frames.push_back(f); });
    for (std::size_t i = 0; i < samples.size(); i += 4096) {
        decoder.push(samples.data() + i, std::min<std::size_t>(4096, samples.size() - i));
    }
    decoder.finish();
    return out;
}

Decoded decode(const BeaconAudioOptions& options, const std::vector<std::string>& texts, bool agc = false)
{
    std::vector<float> samples = BeaconAudio(options, texts).renderAll();
    if (agc) {
        // The noise's rms, measured on the noise alone.
        BeaconAudioOptions noiseOnly = options;
        noiseOnly.tone = false;
        noiseOnly.clicksPerSecond = 0.0;
        const std::vector<float> noise = BeaconAudio(noiseOnly, texts).renderAll();
        double power = 0.0;
        for (const float x : noise) {
            power += static_cast<double>(x) * x;
        }
        pumpingAgc(samples, options.sampleRate, std::sqrt(power / static_cast<double>(noise.size())));
    }
    return decodeSamples(samples, options.sampleRate);
}

// Three frames 10 s apart, as a pass gives them, through a receiver's filter.
BeaconAudioOptions pass(double snrDb, std::uint64_t seed)
{
    BeaconAudioOptions options;
    options.snrDb = snrDb;
    options.seed = seed;
    options.toneHz = 800.0;
    options.driftHz = 60.0;
    options.leadSeconds = 3.0;
    options.pauseSeconds = 10.0;
    options.tailSeconds = 5.0;
    options.receiverFilter = true;
    return options;
}

std::vector<std::string> frameTexts(std::uint64_t seed)
{
    return { testsupport::beaconFrameText(seed * 3 + 1), testsupport::beaconFrameText(seed * 3 + 2),
        testsupport::beaconFrameText(seed * 3 + 3) };
}

struct Effect {
    const char* name;
    void (*apply)(BeaconAudioOptions&);
};

void expectEveryFrameWholeAndExact(const Effect& effect)
{
    for (const std::uint64_t seed : { 1u, 2u }) {
        BeaconAudioOptions options = pass(6.0, seed);
        effect.apply(options);
        const std::vector<std::string> texts = frameTexts(seed);
        const Decoded got = decode(options, texts);
        if (got.frames.size() != texts.size()) {
            ADD_FAILURE() << effect.name << ", seed " << seed << ": " << got.framesText()
                          << "\nfree text: " << got.text;
            continue;
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(got.frames[i].text, texts[i]) << effect.name << ", seed " << seed;
            EXPECT_FALSE(got.frames[i].partial) << effect.name << ", seed " << seed;
        }
    }
}

// Three frames of the seed at +6 dB, the antenna spinning.
Decoded decodeSpinning(std::uint64_t seed, double spinHz, double nullDb)
{
    BeaconAudioOptions options = pass(6.0, seed);
    options.spinHz = spinHz;
    options.spinNullDb = nullDb;
    return decode(options, frameTexts(seed));
}

} // namespace

// One case a test, so that the slow decodes run side by side.
const Effect Effects[] = {
    // The first dot after a long pause in band-limited noise was lost, and the frame with it.
    { "long pauses in filtered noise", [](BeaconAudioOptions&) {} },
    // The tracker locked onto the carrier while the beacon paused and never came back.
    { "a carrier as strong, 120 Hz above",
        [](BeaconAudioOptions& o) {
            o.carrierHz = o.toneHz + 120.0;
            o.carrierDb = 0.0;
        } },
    { "a carrier 20 dB weaker, 120 Hz below",
        [](BeaconAudioOptions& o) {
            o.carrierHz = o.toneHz - 120.0;
            o.carrierDb = -20.0;
        } },
    // In the pauses the ridge wandered across the carrier, which reached the
    // baseband; the tone was refined onto it, and the start of the frame after
    // the pause was read hertz off the tone ("HI SI", "EE 55").
    { "a carrier 20 dB weaker, 120 Hz above, at 0 dB",
        [](BeaconAudioOptions& o) {
            o.snrDb = 0.0;
            o.carrierHz = o.toneHz + 120.0;
            o.carrierDb = -20.0;
        } },
    { "a carrier as strong, 120 Hz above, in white noise at +13 dB",
        [](BeaconAudioOptions& o) {
            o.snrDb = 13.0;
            o.receiverFilter = false;
            o.carrierHz = o.toneHz + 120.0;
            o.carrierDb = 0.0;
        } },
    // Clicks decoded as E and I in the pauses and broke the start mark.
    { "clicks twice a second, 20 dB over the tone",
        [](BeaconAudioOptions& o) {
            o.clicksPerSecond = 2.0;
            o.clickPeak = 10.0;
            o.crashShare = 0.0;
        } },
    { "clicks 60 dB over the tone",
        [](BeaconAudioOptions& o) {
            o.clicksPerSecond = 2.0;
            o.clickPeak = 1000.0;
            o.crashShare = 0.0;
        } },
};

class PassEffect : public ::testing::TestWithParam<Effect> { };

TEST_P(PassEffect, EveryFrameDecodesWholeAndExactly)
{
    expectEveryFrameWholeAndExact(GetParam());
}

INSTANTIATE_TEST_SUITE_P(PassEffects, PassEffect, ::testing::ValuesIn(Effects),
    [](const ::testing::TestParamInfo<Effect>& info) { return "case" + std::to_string(info.index); });

TEST(PassEffects, SpinFadingWithPhaseFlipsKeepsEveryFrameInOnePiece)
{
    // Nulls 25 dB deep put a +6 dB tone at -19 dB at their bottom, once every
    // 5 s: an element there is lost whatever reads it, so not every frame can
    // be exact. Every frame must still come out once, in one piece, with the
    // characters the fades leave: frames were split at the nulls ("DC I TF
    // E4") or read as free text, 79 % of their characters wrong.
    std::size_t errors = 0;
    std::size_t characters = 0;
    for (const std::uint64_t seed : { 1u, 2u }) {
        const std::vector<std::string> texts = frameTexts(seed);
        const Decoded got = decodeSpinning(seed, 0.2, 25.0);
        ASSERT_EQ(got.frames.size(), texts.size())
            << "seed " << seed << ": " << got.framesText() << "\nfree text: " << got.text;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_TRUE(got.frames[i].text.starts_with("HI HI ")) << got.frames[i].text;
            errors += testsupport::editDistance(texts[i], got.frames[i].text, false);
            characters += texts[i].size();
        }
    }
    EXPECT_LE(static_cast<double>(errors), 0.06 * static_cast<double>(characters))
        << errors << " of " << characters << " characters wrong";
}

TEST(PassEffects, SpinFadingOnceASecondIsReadBetweenTheNulls)
{
    // With a 30 dB null every second the key-down level did not follow the
    // fade at all: only E, T and I came out, and no frame. Between the nulls
    // a listener copies most characters; the frames must hold most of them
    // (here the nulls still take a third).
    std::string sent;
    std::string read;
    for (const std::uint64_t seed : { 1u, 2u }) {
        const std::vector<std::string> texts = frameTexts(seed);
        const Decoded got = decodeSpinning(seed, 1.0, 30.0);
        EXPECT_GE(got.frames.size(), 2u) << "seed " << seed << ": " << got.framesText() << "\nfree text: " << got.text;
        for (const std::string& text : texts) {
            sent += text + " ";
        }
        for (const cw::DecodedFrame& frame : got.frames) {
            read += frame.text + " ";
        }
    }
    const std::size_t errors = testsupport::editDistance(sent, read, false);
    EXPECT_LE(static_cast<double>(errors), 0.4 * static_cast<double>(sent.size()))
        << errors << " of " << sent.size() << " characters wrong: " << read;
}

TEST(PassEffects, ALouderNeighboursQsoStaysOutOfTheFrames)
{
    // It copied the neighbour's QSO instead of the beacon; the neighbour is
    // keying throughout, louder than the beacon, above or below it.
    struct Case {
        double db;
        double offsetHz;
        std::uint64_t seed;
    };
    for (const Case& c :
        { Case { 3.0, 250.0, 7 }, Case { 6.0, 250.0, 5 }, Case { 6.0, -150.0, 6 }, Case { 6.0, 100.0, 8 } }) {
        BeaconAudioOptions options = pass(6.0, c.seed);
        options.neighbourText = "GM OM TNX FER CALL UR RST 599 5NN HR QTH NR BERLIN NAME IS JOE HW CPY";
        options.neighbourOffsetHz = c.offsetHz;
        options.neighbourDb = c.db;
        const std::vector<std::string> texts = frameTexts(c.seed);
        const Decoded got = decode(options, texts);
        std::size_t exact = 0;
        for (const auto& f : got.frames) {
            exact += f.text == texts[0] || f.text == texts[1] || f.text == texts[2];
            EXPECT_TRUE(f.text.starts_with("HI HI")) << f.text;
            EXPECT_EQ(f.text.find("TNX"), std::string::npos) << f.text;
        }
        EXPECT_EQ(exact, texts.size()) << c.db << " dB, " << c.offsetHz << " Hz: " << got.framesText() << "\nsent: ["
                                       << texts[0] << "] [" << texts[1] << "] [" << texts[2] << "]\nread: " << got.text;
        // The QSO is still there, as free text.
        EXPECT_NE(got.text.find("TNX"), std::string::npos) << got.text;
    }
}

TEST(PassEffects, ALouderQsoBesideABeaconDriftingFastStaysOutOfTheFrames)
{
    // A fixed dial at 145 MHz: the beacon drifts by some 25 Hz/s beside a
    // louder station on the ground, above it or below. Each keeps a reading
    // of its own, held to its own tone along its drift.
    for (const double offsetHz : { 250.0, -1900.0 }) {
        BeaconAudioOptions options = pass(6.0, 11);
        options.toneHz = 2600.0;
        options.driftHz = -1500.0;
        options.neighbourText = "GM OM TNX FER CALL UR RST 599 5NN HR QTH NR BERLIN NAME IS JOE HW CPY";
        options.neighbourOffsetHz = offsetHz;
        options.neighbourDb = 6.0;
        options.neighbourDrifts = false;
        const std::vector<std::string> texts { frameTexts(11)[0] };
        const BeaconAudio audio(options, texts);
        ASSERT_GT(std::abs(options.driftHz) / audio.seconds(), 20.0);
        const Decoded got = decode(options, texts);
        ASSERT_EQ(got.frames.size(), 1u) << offsetHz << " Hz: " << got.framesText() << "\nfree text: " << got.text;
        EXPECT_EQ(got.frames[0].text, texts[0]) << offsetHz << " Hz";
        EXPECT_FALSE(got.frames[0].partial);
        EXPECT_NE(got.text.find("TNX"), std::string::npos) << got.text;
    }
}

TEST(PassEffects, ClicksPumpingTheReceiversAgcCostNoFrame)
{
    // Each click cut the AGC's gain for half a second: the level fell and rose
    // faster than the key-down estimate follows, and every frame was lost. A
    // burst of clicks inside one dash may still cost that character.
    std::size_t wrongCharacters = 0;
    for (const std::uint64_t seed : { 8u, 9u }) {
        BeaconAudioOptions options = pass(6.0, seed);
        options.clicksPerSecond = 2.0;
        options.clickPeak = 100.0;
        options.crashShare = 0.0;
        const std::vector<std::string> texts = frameTexts(seed);
        const Decoded got = decode(options, texts, true);
        ASSERT_EQ(got.frames.size(), texts.size())
            << "seed " << seed << ": " << got.framesText() << "\nfree text: " << got.text;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            wrongCharacters += testsupport::editDistance(texts[i], got.frames[i].text, false);
            EXPECT_FALSE(got.frames[i].partial) << "seed " << seed << ": " << got.frames[i].text;
        }
    }
    EXPECT_LE(wrongCharacters, 1u);
}

TEST(PassEffects, AFrameWhoseStartMarkLostOrGainedADotIsFound)
{
    // After a long pause the first dot of the start mark was lost ("SI HI"),
    // and the frame with it, though its body was perfect; noise just before
    // it can add one ("5I HI").
    for (const char* first : { "S", "5" }) {
        BeaconAudioOptions options = pass(6.0, 10);
        options.leadSeconds = 30.0;
        const std::string text = testsupport::beaconFrameText(100);
        const Decoded got = decode(options, { first + text.substr(1) });
        ASSERT_EQ(got.frames.size(), 1u) << first << ": " << got.framesText() << "\nfree text: " << got.text;
        EXPECT_EQ(got.frames[0].text, text) << first;
        EXPECT_FALSE(got.frames[0].partial) << first;
    }
}

TEST(PassEffects, AFramesLastCharactersKeepTheTone)
{
    // Past a frame's end the tone fills only the first part of the refiner's
    // blocks: the slope found there was a guess, the tone it gave at their
    // middle hertz off, and the last characters were read off the tone
    // ("44" as "45", "46" as "4B"), 3.2 and 3.4 Hz off on these seeds. Read
    // right, the last characters of a -6 dB frame stand within 0.9 Hz of the
    // tone on every one of 40 seeds, where half of them stray past 0.25 Hz.
    constexpr double limitHz = 1.5;
    for (const std::uint64_t seed : { 1u, 22u }) {
        BeaconAudioOptions options = pass(-6.0, seed);
        options.driftHz = 0.0;
        const Decoded got = decode(options, frameTexts(seed));
        EXPECT_EQ(got.frames.size(), 3u) << "seed " << seed << ": " << got.framesText();
        constexpr double lastSeconds = 2.0; // a group and a half
        for (const cw::DecodedFrame& f : got.frames) {
            double worst = 0.0;
            for (const cw::DecodedCharacter& c : got.characters) {
                if (c.inFrame && c.end > f.end - lastSeconds && c.end <= f.end) {
                    worst = std::max(worst, std::abs(c.toneHz - options.toneHz));
                }
            }
            EXPECT_LT(worst, limitHz) << "seed " << seed << ", the frame ending at " << f.end << " s";
        }
    }
}

// A click as the receiver's 300-2700 Hz filter leaves it: a spike ringing
// for some milliseconds.
std::vector<double> filteredClick(double rate, double peak)
{
    std::vector<double> click(static_cast<std::size_t>(0.02 * rate), 0.0);
    click[0] = peak;
    for (const bool highPass : { true, true, false, false }) {
        testsupport::Biquad section(rate, highPass ? 300.0 : 2700.0, highPass);
        for (double& x : click)
            x = section.run(x);
    }
    return click;
}

TEST(PassEffects, AClickJustBeforeTheStartMarkCostsNoFrame)
{
    // A click's ringing read as a dot just before "HI HI" made "IEI HI" of it
    // or an E in front, and the frame behind it was lost.
    BeaconAudioOptions options = pass(6.0, 12);
    const std::vector<std::string> texts = frameTexts(12);
    BeaconAudio audio(options, texts);
    std::vector<float> samples = audio.renderAll();
    const double unit = 1.2 / options.wpm;
    const double before[] = { 1.0, 2.0, 3.0 }; // units between the click and the first dot
    const std::vector<double> click = filteredClick(options.sampleRate, 200.0 * options.amplitude);
    for (std::size_t f = 0; f < texts.size(); ++f) {
        const auto at = static_cast<std::size_t>((audio.schedule()[f].start - before[f] * unit) * options.sampleRate);
        for (std::size_t k = 0; k < click.size() && at + k < samples.size(); ++k) {
            samples[at + k] += static_cast<float>(click[k]);
        }
    }
    const Decoded got = decodeSamples(samples, options.sampleRate);
    ASSERT_EQ(got.frames.size(), texts.size()) << got.framesText() << "\nfree text: " << got.text;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(got.frames[i].text, texts[i]) << "click " << before[i] << " units before";
        EXPECT_FALSE(got.frames[i].partial);
    }
}

// The ends of the frame's dashes that have an element after them in their
// character, from its element `first` on: where a crash takes the end of a
// dash, not the character's.
std::vector<double> dashEndsInsideCharacters(const std::string& text, double start, double unit, std::size_t first = 0)
{
    std::vector<std::pair<double, double>> elements;
    testsupport::keyMorse(
        text, start, [unit](double units) { return units * unit; },
        [&](double on, double off) { elements.emplace_back(on, off); });
    std::vector<double> ends;
    for (std::size_t e = first; e + 1 < elements.size(); ++e) {
        const bool dash = elements[e].second - elements[e].first > 2.0 * unit;
        const bool inside = elements[e + 1].first - elements[e].second < 2.0 * unit;
        if (dash && inside) {
            ends.push_back(elements[e].second);
        }
    }
    return ends;
}

TEST(PassEffects, ACrashOverADashKeepsTheFrameInOnePiece)
{
    // A static crash over the end of a dash inside a group, scaled back by the
    // blanker, leaves a gap of some units inside that character: it fell apart
    // into two that are no digits ("2" as "I O", "8" as "T Z"), and the frame
    // broke there.
    BeaconAudioOptions options = pass(6.0, 14);
    const std::vector<std::string> texts = frameTexts(14);
    BeaconAudio audio(options, texts);
    std::vector<float> samples = audio.renderAll();
    const double unit = 1.2 / options.wpm;
    std::mt19937_64 random(14);
    std::normal_distribution<double> gauss;
    for (std::size_t f = 0; f < texts.size(); ++f) {
        // The dash nearest the middle of the frame that has an element after it in its character.
        const double middle = 0.5 * (audio.schedule()[f].start + audio.schedule()[f].end);
        double crashEnd = 0.0;
        for (const double end : dashEndsInsideCharacters(texts[f], audio.schedule()[f].start, unit)) {
            if (std::fabs(end - middle) < std::fabs(crashEnd - middle)) {
                crashEnd = end;
            }
        }
        const auto from = static_cast<std::size_t>((crashEnd - 1.8 * unit) * options.sampleRate);
        const auto to = static_cast<std::size_t>((crashEnd + 0.2 * unit) * options.sampleRate);
        for (std::size_t k = from; k < to && k < samples.size(); ++k) {
            samples[k] += static_cast<float>(10.0 * options.amplitude * gauss(random));
        }
    }
    const Decoded got = decodeSamples(samples, options.sampleRate);
    ASSERT_EQ(got.frames.size(), texts.size()) << got.framesText() << "\nfree text: " << got.text;
    std::size_t wrongCharacters = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        wrongCharacters += testsupport::editDistance(texts[i], got.frames[i].text, false);
        EXPECT_FALSE(got.frames[i].partial) << got.frames[i].text;
    }
    // The character under the crash may come out wrong, no other.
    EXPECT_LE(wrongCharacters, texts.size()) << got.framesText();
}

// Static crashes as a receiver hears them, white noise that dies away, each
// over the last units of a dash that has an element after it in its
// character: three dashes spread over each frame's groups.
struct Crash {
    double peak; // times the tone's amplitude, at the crash's start
    double units; // from its start to the dash's end
    double decayUnits; // its amplitude falls by e in this long
};

std::vector<float> withCrashesOverDashes(const BeaconAudioOptions& options, const std::vector<std::string>& texts,
    const std::vector<Crash>& crashes, std::uint64_t seed)
{
    BeaconAudio audio(options, texts);
    std::vector<float> samples = audio.renderAll();
    const double unit = 1.2 / options.wpm;
    std::mt19937_64 random(seed);
    std::normal_distribution<double> gauss;
    for (std::size_t f = 0; f < texts.size(); ++f) {
        const Crash& crash = crashes[f % crashes.size()];
        const std::vector<double> dashEnds = dashEndsInsideCharacters(texts[f], audio.schedule()[f].start, unit, 20);
        for (const std::size_t k : { dashEnds.size() / 4, dashEnds.size() / 2, 3 * dashEnds.size() / 4 }) {
            const auto from = static_cast<std::size_t>((dashEnds[k] - crash.units * unit) * options.sampleRate);
            const double decay = std::exp(-1.0 / (crash.decayUnits * unit * options.sampleRate));
            double level = crash.peak * options.amplitude;
            for (std::size_t i = from; i < samples.size() && level > 0.01 * options.amplitude; ++i) {
                samples[i] += static_cast<float>(level * gauss(random));
                level *= decay;
            }
        }
    }
    return samples;
}

TEST(PassEffects, ACrashOverTheEndOfADashLeavesTheCharacterRight)
{
    // The blanker scales a crash back to the usual noise, and the tone under
    // it with it: read as key-up there, the end of the dash vanished, and a
    // dash came back as a dot ("C7" as "C6") or the character as none and
    // the frame broke there.
    const std::vector<Crash> crashes = { { 5.0, 2.5, 2.0 }, { 20.0, 1.2, 0.6 }, { 10.0, 1.5, 0.6 } };
    for (const std::uint64_t seed : { 14u, 16u, 17u }) {
        const BeaconAudioOptions options = pass(6.0, seed);
        const std::vector<std::string> texts = frameTexts(seed);
        const Decoded got = decodeSamples(withCrashesOverDashes(options, texts, crashes, seed), options.sampleRate);
        ASSERT_EQ(got.frames.size(), texts.size())
            << "seed " << seed << ": " << got.framesText() << "\nfree text: " << got.text << "\nsent: " << texts[0]
            << " / " << texts[1] << " / " << texts[2];
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(got.frames[i].text, texts[i]) << "seed " << seed << ", crash " << i % crashes.size();
            EXPECT_FALSE(got.frames[i].partial);
        }
    }
}

TEST(PassEffects, WhatTheBlankerDidStaysInStepWithTheAudioInAnyBlockSize)
{
    // The blanker holds its audio back till each block is judged, and its
    // gains go on beside the samples through every stage: a push boundary
    // anywhere, or a lane started late on the kept seconds, must not shift
    // one against the other.
    BeaconAudioOptions options = pass(6.0, 16);
    options.clicksPerSecond = 2.0;
    options.clickPeak = 100.0;
    options.crashShare = 0.0;
    const std::vector<std::string> texts = frameTexts(16);
    std::vector<float> samples = withCrashesOverDashes(options, texts, { { 10.0, 1.5, 0.6 } }, 16);
    // The noise's rms at +6 dB in 2500 Hz is some third of the tone's amplitude.
    pumpingAgc(samples, options.sampleRate, options.amplitude / 3.0);
    auto decodeInBlocks = [&](std::size_t block, bool live) {
        Decoded out;
        cw::DecoderOptions decoderOptions;
        decoderOptions.sampleRate = options.sampleRate;
        decoderOptions.live = live;
        cw::StreamDecoder decoder(
            decoderOptions, [&](const cw::DecodedCharacter& c) { out.text += (c.wordSpaceBefore ? " " : "") + c.text; },
            [&](const cw::DecodedFrame& f) { out.frames.push_back(f); });
        for (std::size_t i = 0; i < samples.size(); i += block) {
            decoder.push(samples.data() + i, std::min(block, samples.size() - i));
        }
        decoder.finish();
        return out;
    };
    const Decoded whole = decodeInBlocks(samples.size(), false);
    ASSERT_EQ(whole.frames.size(), texts.size()) << whole.framesText();
    for (const auto& [block, live] : { std::pair { std::size_t { 7 }, false },
             std::pair { std::size_t { 1000 }, false }, std::pair { std::size_t { 4800 }, true } }) {
        const Decoded got = decodeInBlocks(block, live);
        ASSERT_EQ(got.frames.size(), whole.frames.size()) << block << ": " << got.framesText();
        for (std::size_t i = 0; i < got.frames.size(); ++i) {
            EXPECT_EQ(got.frames[i].text, whole.frames[i].text) << block;
            ASSERT_EQ(got.frames[i].confidence.size(), whole.frames[i].confidence.size()) << block;
            for (std::size_t k = 0; k < got.frames[i].confidence.size(); ++k) {
                EXPECT_NEAR(got.frames[i].confidence[k], whole.frames[i].confidence[k], 1e-4) << block << " " << k;
            }
        }
        if (!live) {
            EXPECT_EQ(got.text, whole.text) << block;
        }
    }
}

TEST(PassEffects, PartialMeansFewerGroupsThanTheBeaconSends)
{
    // A frame with all its groups is whole however soon the recording ends
    // after it; it was flagged partial when less than about 2 s followed.
    {
        BeaconAudioOptions options = pass(0.0, 5);
        options.tailSeconds = 0.3;
        const std::vector<std::string> texts = { testsupport::beaconFrameText(50) };
        const Decoded got = decode(options, texts);
        ASSERT_EQ(got.frames.size(), 1u) << got.framesText();
        EXPECT_EQ(got.frames[0].text, texts[0]);
        EXPECT_FALSE(got.frames[0].partial);
    }
    // A frame cut off by a fade longer than the pause between frames is
    // partial; it came back whole.
    {
        BeaconAudioOptions options = pass(0.0, 6);
        const std::vector<std::string> texts = { testsupport::beaconFrameText(60), testsupport::beaconFrameText(61) };
        const BeaconAudio plain(options, texts);
        const double cut = 0.5 * (plain.schedule()[0].start + plain.schedule()[0].end);
        options.toneGone = { { cut, plain.schedule()[1].start - 1.0 } };
        const Decoded got = decode(options, texts);
        ASSERT_FALSE(got.frames.empty()) << got.framesText();
        for (const auto& f : got.frames) {
            if (f.text != texts[1]) {
                EXPECT_TRUE(f.partial) << f.text;
            }
        }
        EXPECT_EQ(got.frames.back().text, texts[1]) << got.framesText();
        EXPECT_FALSE(got.frames.back().partial);
    }
}

TEST(PassEffects, NoFrameFromWhatIsNotTheBeacon)
{
    // A carrier alone, clicks alone, a QSO with no beacon, two QSOs, a keyed
    // tone sweeping the band: free text at most.
    struct Case {
        const char* name;
        void (*apply)(BeaconAudioOptions&);
    };
    const Case cases[] = {
        { "a carrier", [](BeaconAudioOptions& o) { o.carrierHz = 900.0; } },
        { "clicks", [](BeaconAudioOptions& o) { o.clicksPerSecond = 3.0; } },
        { "a QSO",
            [](BeaconAudioOptions& o) {
                o.neighbourText = "CQ CQ DE DL1ABC DL1ABC K R TNX FER CALL UR RST 579 HW HI HI";
                o.neighbourOffsetHz = 100.0;
            } },
    };
    for (const Case& c : cases) {
        BeaconAudioOptions options = pass(0.0, 7);
        options.tone = false;
        options.leadSeconds = 120.0;
        c.apply(options);
        const Decoded got = decode(options, { "E" });
        EXPECT_TRUE(got.frames.empty()) << c.name << ": " << got.framesText();
    }
    // Two QSOs at once, 450 Hz apart, each read on its own: their text may
    // show, no frame.
    {
        BeaconAudioOptions first = pass(6.0, 8);
        first.tone = false;
        first.leadSeconds = 90.0;
        first.neighbourText = "CQ CQ DE DL1ABC DL1ABC K R TNX FER CALL UR RST 579 HW HI HI";
        first.neighbourOffsetHz = 200.0;
        BeaconAudioOptions second = first;
        second.noise = false;
        second.neighbourText = "GM OM TNX FER QSO HR WX CLOUDY TEMP 12C ES RIG IS HOMEBREW HI HI 73";
        second.neighbourOffsetHz = -250.0;
        second.neighbourWpm = 18.0;
        std::vector<float> samples = BeaconAudio(first, { "E" }).renderAll();
        const std::vector<float> more = BeaconAudio(second, { "E" }).renderAll();
        for (std::size_t i = 0; i < std::min(samples.size(), more.size()); ++i) {
            samples[i] += more[i];
        }
        const Decoded got = decodeSamples(samples, first.sampleRate);
        EXPECT_TRUE(got.frames.empty()) << "two QSOs: " << got.framesText();
    }
    // A keyed tone sweeping across the whole band, as a fixed dial hears a
    // satellite that is not the beacon.
    {
        BeaconAudioOptions options = pass(6.0, 9);
        options.toneHz = 400.0;
        options.driftHz = 2200.0;
        const Decoded got = decode(options, { "CQ CQ DE DL1ABC DL1ABC K", "QRZ DE DL1ABC K", "CQ DE DL1ABC K" });
        EXPECT_TRUE(got.frames.empty()) << "a sweeping tone: " << got.framesText();
    }
}

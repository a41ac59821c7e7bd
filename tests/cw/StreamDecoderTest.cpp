// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/StreamDecoder.h"
#include "tests/support/BeaconAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace orvanedec;
using testsupport::BeaconAudio;
using testsupport::BeaconAudioOptions;
using testsupport::BenchmarkRecording;

namespace {

struct Decoded {
    std::vector<cw::DecodedFrame> frames;
    std::vector<cw::DecodedCharacter> characters;

    std::string text() const
    {
        std::string all;
        for (const auto& c : characters) {
            all += (c.wordSpaceBefore ? " " : "") + c.text;
        }
        return all;
    }
};

// delays: for each character, how much audio past its end had been pushed when it came out.
Decoded decode(const std::vector<float>& samples, double rate, std::size_t block = 4096, bool live = false,
    std::vector<double>* delays = nullptr)
{
    Decoded out;
    cw::DecoderOptions options;
    options.sampleRate = rate;
    options.live = live;
    std::size_t pushed = 0;
    cw::StreamDecoder decoder(
        options,
        [&](const cw::DecodedCharacter& c) {
            out.characters.push_back(c);
            if (delays) {
                delays->push_back(static_cast<double>(pushed) / rate - c.end);
            }
        },
        [&](const cw::DecodedFrame& f) { out.frames.push_back(f); });
    for (std::size_t i = 0; i < samples.size(); i += block) {
        pushed = std::min(i + block, samples.size());
        decoder.push(samples.data() + i, pushed - i);
    }
    decoder.finish();
    return out;
}

// A one-frame recording as the benchmark makes them.
BeaconAudioOptions benchmarkRecording(double snrDb, std::uint64_t seed)
{
    BeaconAudioOptions options = BenchmarkRecording(snrDb);
    options.seed = seed;
    return options;
}

std::string benchmarkFrameText(std::uint64_t seed)
{
    return testsupport::beaconFrameText(seed * 7919 + 13);
}

// The recording holds one frame, and it is told whole and exactly.
void expectTheFrameExactly(const BeaconAudioOptions& options, const std::string& text)
{
    const Decoded got = decode(BeaconAudio(options, { text }).renderAll(), options.sampleRate);
    ASSERT_EQ(got.frames.size(), 1u) << got.text();
    EXPECT_EQ(got.frames[0].text, text);
    EXPECT_FALSE(got.frames[0].partial);
}

} // namespace

TEST(StreamDecoder, CleanFrameDecodesExactly)
{
    struct Case {
        const char* name;
        double rate;
        double wpm;
        double toneHz;
        std::optional<double> snrDb;
    };
    for (const Case c :
        { Case { "no noise", 48000.0, 20.0, 700.0, {} }, Case { "strong, 8 kHz", 8000.0, 25.0, 1500.0, 15.0 },
            Case { "slow, 44.1 kHz", 44100.0, 12.0, 500.0, 10.0 } }) {
        BeaconAudioOptions options;
        options.sampleRate = c.rate;
        options.wpm = c.wpm;
        options.toneHz = c.toneHz;
        options.snrDb = c.snrDb;
        const std::string text = testsupport::beaconFrameText(11);
        BeaconAudio audio(options, { text });
        const Decoded got = decode(audio.renderAll(), c.rate);
        ASSERT_EQ(got.frames.size(), 1u) << c.name << ": " << got.text();
        const cw::DecodedFrame& frame = got.frames[0];
        EXPECT_EQ(frame.text, text) << c.name;
        EXPECT_FALSE(frame.partial) << c.name;
        EXPECT_EQ(frame.confidence.size(), 54u) << c.name; // HIHI and 25 pairs
        EXPECT_NEAR(frame.wpm, c.wpm, 0.05 * c.wpm) << c.name;
        EXPECT_NEAR(frame.toneHz, c.toneHz, 5.0) << c.name;
        EXPECT_NEAR(frame.start, audio.schedule()[0].start, 0.03) << c.name;
        EXPECT_NEAR(frame.end, audio.schedule()[0].end, 0.03) << c.name;
    }
}

TEST(StreamDecoder, WeakDriftingFramesStayWithinTheirErrorRate)
{
    // -9 dB in 2500 Hz, the tone drifting 300 Hz over the recording.
    std::size_t errors = 0;
    std::size_t characters = 0;
    for (std::uint64_t seed = 1; seed <= 2; ++seed) {
        BeaconAudioOptions options;
        options.snrDb = -9.0;
        options.driftHz = 300.0;
        options.seed = seed;
        options.tailSeconds = 5.0;
        const std::string text = testsupport::beaconFrameText(seed + 40);
        const Decoded got = decode(BeaconAudio(options, { text }).renderAll(), options.sampleRate);
        std::string decoded;
        for (const auto& f : got.frames) {
            decoded += f.text;
        }
        const double cer = testsupport::characterErrorRate(text, decoded);
        errors += static_cast<std::size_t>(std::lround(cer * 54.0));
        characters += 54;
    }
    EXPECT_LE(static_cast<double>(errors) / static_cast<double>(characters), 0.02);
}

TEST(StreamDecoder, AFramesSnrIsTheToneOverTheNoiseIn2500Hz)
{
    // Steady audio of a known SNR, in white noise and behind a receiver's
    // filter (the noise is judged at the tone, not over the band).
    struct Case {
        double snrDb;
        bool receiverFilter;
    };
    for (const Case c : { Case { -6.0, false }, Case { 0.0, false }, Case { 6.0, true }, Case { 12.0, false },
             Case { 20.0, false }, Case { 0.0, true } }) {
        BeaconAudioOptions options = benchmarkRecording(c.snrDb, 3);
        options.receiverFilter = c.receiverFilter;
        const Decoded got = decode(BeaconAudio(options, { benchmarkFrameText(3) }).renderAll(), options.sampleRate);
        ASSERT_EQ(got.frames.size(), 1u) << c.snrDb << " dB: " << got.text();
        EXPECT_NEAR(got.frames[0].snrDb, c.snrDb, 2.0) << (c.receiverFilter ? "filtered" : "white");
        // A character's own estimate is rougher, but about the same.
        double sum = 0.0;
        for (const cw::DecodedCharacter& character : got.characters) {
            sum += character.snrDb;
        }
        EXPECT_NEAR(sum / static_cast<double>(got.characters.size()), c.snrDb, 4.0);
    }
}

TEST(StreamDecoder, PureNoiseGivesNoFrame)
{
    for (std::uint64_t seed : { 501u, 502u }) {
        BeaconAudioOptions options;
        options.snrDb = 0.0;
        options.tone = false;
        options.leadSeconds = 240.0;
        options.tailSeconds = 0.0;
        options.seed = seed;
        options.sampleRate = 8000.0;
        const Decoded got = decode(BeaconAudio(options, { "" }).renderAll(), options.sampleRate);
        EXPECT_TRUE(got.frames.empty()) << "seed " << seed << ": " << got.frames.front().text;
    }
}

TEST(StreamDecoder, BlockSizesAndSampleRatesGiveTheSameText)
{
    BeaconAudioOptions options;
    options.snrDb = -3.0;
    options.driftHz = 100.0;
    options.sampleRate = 22050.0;
    const std::string text = testsupport::beaconFrameText(5, 8);
    const std::vector<float> samples = BeaconAudio(options, { text }).renderAll();
    const Decoded whole = decode(samples, options.sampleRate, samples.size());
    ASSERT_EQ(whole.frames.size(), 1u);
    EXPECT_EQ(whole.frames[0].text, text);
    for (const std::size_t block :
        { std::size_t { 1 }, std::size_t { 7 }, std::size_t { 1000 }, std::size_t { 65536 } }) {
        const Decoded got = decode(samples, options.sampleRate, block);
        ASSERT_EQ(got.frames.size(), 1u) << block;
        EXPECT_EQ(got.frames[0].text, whole.frames[0].text) << block;
        // Sums in float round differently by block; a confidence holds them to far within what it tells.
        ASSERT_EQ(got.frames[0].confidence.size(), whole.frames[0].confidence.size()) << block;
        for (std::size_t i = 0; i < got.frames[0].confidence.size(); ++i) {
            EXPECT_NEAR(got.frames[0].confidence[i], whole.frames[0].confidence[i], 1e-4) << block << " " << i;
        }
        EXPECT_EQ(got.text(), whole.text()) << block;
    }
    for (const double rate : { 8000.0, 11025.0, 44100.0, 96000.0 }) {
        options.sampleRate = rate;
        const Decoded got = decode(BeaconAudio(options, { text }).renderAll(), rate);
        ASSERT_EQ(got.frames.size(), 1u) << rate;
        EXPECT_EQ(got.frames[0].text, text) << rate;
    }
}

TEST(StreamDecoder, LiveCharactersComeWithinASecondAndFramesReadAsFromARecording)
{
    BeaconAudioOptions options;
    options.snrDb = -3.0;
    options.driftHz = 300.0;
    options.sampleRate = 16000.0;
    options.tailSeconds = 5.0;
    const std::vector<std::string> texts = { testsupport::beaconFrameText(31, 12), "CQ DE JA1XYZ K" };
    const std::vector<float> samples = BeaconAudio(options, texts).renderAll();
    const Decoded recording = decode(samples, options.sampleRate);
    ASSERT_EQ(recording.frames.size(), 1u);
    // As a sound input delivers it, in tenths of a second.
    std::vector<double> delays;
    const Decoded live = decode(samples, options.sampleRate, 1600, true, &delays);
    ASSERT_EQ(live.frames.size(), 1u);
    EXPECT_EQ(live.frames[0].text, recording.frames[0].text);
    EXPECT_EQ(live.frames[0].confidence, recording.frames[0].confidence);
    // What was keyed, whole; noise in the pauses may add a character or two around it.
    auto letters = [](std::string text) {
        std::erase(text, ' ');
        return text;
    };
    EXPECT_NE(letters(live.text()).find(letters(texts[0] + texts[1])), std::string::npos)
        << live.text() << "|" << texts[0] << "|";
    // Until the keying clock is known the audio waits; from then on every character is out within a second.
    ASSERT_FALSE(delays.empty());
    const double clockFound = live.characters[0].end + delays[0];
    for (std::size_t i = 0; i < delays.size(); ++i) {
        if (live.characters[i].end > clockFound) {
            EXPECT_LE(delays[i], 1.0) << i << ": " << live.characters[i].text;
        }
    }
    // Any block size, the same characters.
    EXPECT_EQ(decode(samples, options.sampleRate, 331, true).text(), live.text());
}

TEST(StreamDecoder, FreeTextDecodesAsOrdinaryMorse)
{
    BeaconAudioOptions options;
    options.snrDb = 6.0;
    options.sampleRate = 16000.0;
    const Decoded got
        = decode(BeaconAudio(options, { "CQ DE DL1ABC/P K", "TEST 73?" }).renderAll(), options.sampleRate);
    EXPECT_TRUE(got.frames.empty());
    EXPECT_EQ(got.text(), "CQ DE DL1ABC/P K TEST 73?");
    for (const auto& c : got.characters) {
        EXPECT_FALSE(c.inFrame) << c.text;
    }
}

TEST(StreamDecoder, CutFramesAreReportedPartial)
{
    BeaconAudioOptions options;
    options.snrDb = 0.0;
    options.sampleRate = 8000.0;
    const std::vector<std::string> texts
        = { testsupport::beaconFrameText(21), testsupport::beaconFrameText(22), testsupport::beaconFrameText(23) };
    const BeaconAudio uncut(options, texts);
    // Cut inside the first frame's groups and inside the last one's.
    options.cutStartSeconds = (uncut.schedule()[0].start + 2.0 * uncut.schedule()[0].end) / 3.0;
    options.cutEndSeconds = uncut.seconds() - (2.0 * uncut.schedule()[2].start + uncut.schedule()[2].end) / 3.0;
    const Decoded got = decode(BeaconAudio(options, texts).renderAll(), options.sampleRate);
    std::size_t whole = 0;
    for (const auto& f : got.frames) {
        if (f.partial) {
            EXPECT_NE(f.text, texts[0]);
            EXPECT_NE(f.text, texts[2]);
        } else {
            ++whole;
            EXPECT_EQ(f.text, texts[1]);
        }
    }
    EXPECT_EQ(whole, 1u);
}

TEST(StreamDecoder, AFrameIsToldWhenItsReadingChangesAfterCharactersWentOut)
{
    // At -12 dB the live characters ran on past this frame's last group
    // (noise read as more characters); the reading later put the pause after
    // the frame before them, and the frame was lost whole.
    BeaconAudioOptions options = benchmarkRecording(-12.0, 8805);
    const std::string text = benchmarkFrameText(8805);
    const Decoded got = decode(BeaconAudio(options, { text }).renderAll(), options.sampleRate);
    ASSERT_EQ(got.frames.size(), 1u) << got.text();
    EXPECT_FALSE(got.frames[0].partial);
    // A few one-unit confusions are what -12 dB leaves (text after the frame's
    // last group is not counted here).
    EXPECT_LE(testsupport::editDistance(text, got.frames[0].text, true), 4u) << got.frames[0].text;
}

TEST(StreamDecoder, AFrameWhoseClockShowsLateDecodesFromItsStart)
{
    // 5 % timing jitter on every element: the keying clock stood out only
    // after more than 32 s, and the audio before that used to be dropped.
    BeaconAudioOptions options = benchmarkRecording(-6.0, 54002);
    options.jitter = 0.05;
    expectTheFrameExactly(options, benchmarkFrameText(54002));
}

TEST(StreamDecoder, TheToneIsFollowedToTheLastCharacterOfAWeakFrame)
{
    // Past the last character only noise is left to fit the tone on; it used
    // to pull the tone 7 Hz off there, and the last character was misread.
    BeaconAudioOptions options = benchmarkRecording(-12.0, 8800);
    const std::string text = benchmarkFrameText(8800);
    BeaconAudio audio(options, { text });
    const Decoded got = decode(audio.renderAll(), options.sampleRate);
    ASSERT_EQ(got.frames.size(), 1u) << got.text();
    const std::string& decoded = got.frames[0].text;
    EXPECT_EQ(decoded.back(), text.back()) << decoded;
    const auto last = std::find_if(
        got.characters.rbegin(), got.characters.rend(), [](const cw::DecodedCharacter& c) { return c.inFrame; });
    ASSERT_NE(last, got.characters.rend());
    const double middle = (last->start + last->end) / 2.0;
    EXPECT_NEAR(last->toneHz, options.toneHz + options.driftHz * middle / audio.seconds(), 2.0);
}

TEST(StreamDecoder, FramesHoldThroughDeepSlowFading)
{
    // The amplitude swings between 0.1 and 1 at 0.2 Hz, +6 dB at its peak. A
    // fade's bottom first looks like a pause: these frames used to be told
    // in two or three pieces, the later ones as partial.
    for (const std::uint64_t seed : { 55000u, 55001u, 55003u }) {
        BeaconAudioOptions options = benchmarkRecording(6.0, seed);
        options.qsbMinimum = 0.1;
        const std::string text = benchmarkFrameText(seed);
        const Decoded got = decode(BeaconAudio(options, { text }).renderAll(), options.sampleRate);
        ASSERT_EQ(got.frames.size(), 1u) << seed << ": " << got.text();
        EXPECT_LE(testsupport::characterErrorRate(text, got.frames[0].text), 0.04)
            << seed << ": " << got.frames[0].text;
        EXPECT_FALSE(got.frames[0].partial) << seed;
    }
}

TEST(StreamDecoder, AtMinus15DbTheToneIsFoundToAFractionOfAHertz)
{
    // The spectra's bins are 8 Hz wide; a dot's coherent sum at -15 dB needs
    // the tone far closer, or these frames lose a fifth of their characters.
    for (const std::uint64_t seed : { 8502u, 8504u }) {
        BeaconAudioOptions options = benchmarkRecording(-15.0, seed);
        const std::string text = benchmarkFrameText(seed);
        BeaconAudio audio(options, { text });
        const Decoded got = decode(audio.renderAll(), options.sampleRate);
        ASSERT_EQ(got.frames.size(), 1u) << seed << ": " << got.text();
        EXPECT_LE(testsupport::characterErrorRate(text, got.frames[0].text), 0.08)
            << seed << ": " << got.frames[0].text;
        std::vector<double> offsets;
        for (const cw::DecodedCharacter& c : got.characters) {
            if (c.inFrame) {
                const double middle = (c.start + c.end) / 2.0;
                offsets.push_back(std::abs(c.toneHz - (options.toneHz + options.driftHz * middle / audio.seconds())));
            }
        }
        ASSERT_FALSE(offsets.empty());
        std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
        EXPECT_LT(offsets[offsets.size() / 2], 0.5) << seed;
    }
}

TEST(StreamDecoder, AKeyerThatRestartsItsPhaseAtEveryElementStillDecodes)
{
    // Marks are judged with the phase their neighbours show only where the
    // phase runs on; a keyer that restarts it must not be read by a wrong one.
    for (const std::uint64_t seed : { 56002u, 56005u }) {
        BeaconAudioOptions options = benchmarkRecording(-6.0, seed);
        options.phaseRestart = true;
        const std::string text = benchmarkFrameText(seed);
        const Decoded got = decode(BeaconAudio(options, { text }).renderAll(), options.sampleRate);
        ASSERT_EQ(got.frames.size(), 1u) << seed << ": " << got.text();
        EXPECT_LE(testsupport::characterErrorRate(text, got.frames[0].text), 0.02)
            << seed << ": " << got.frames[0].text;
    }
}

TEST(StreamDecoder, WeakSteadyFramesAreNotDoubtedBeyondTheirErrors)
{
    // On steady audio a character's lead over its rival is nearly the honest
    // likelihood it stands for: at -12 dB these frames' characters were told
    // 22 % wrong on average where 1.4 % were.
    double said = 0.0;
    std::size_t wrong = 0, characters = 0;
    for (const std::uint64_t seed : { 8800u, 8801u, 8802u }) {
        const std::string text = benchmarkFrameText(seed);
        const Decoded got = decode(BeaconAudio(benchmarkRecording(-12.0, seed), { text }).renderAll(), 48000.0);
        ASSERT_EQ(got.frames.size(), 1u) << seed << ": " << got.text();
        const cw::DecodedFrame& frame = got.frames[0];
        std::string sent = text, read = frame.text;
        std::erase(sent, ' ');
        std::erase(read, ' ');
        // A character misread in its place, none lost or added: they pair up.
        ASSERT_EQ(read.size(), sent.size()) << seed << ": " << frame.text;
        ASSERT_EQ(frame.confidence.size(), read.size()) << seed;
        for (std::size_t i = 0; i < read.size(); ++i) {
            said += 1.0 - frame.confidence[i];
            wrong += read[i] != sent[i] ? 1 : 0;
        }
        characters += read.size();
    }
    const auto n = static_cast<double>(characters);
    EXPECT_LE(said / n, static_cast<double>(wrong) / n + 0.05) << wrong << " of " << characters << " wrong";
}

TEST(StreamDecoder, NoiseReadAfterAFrameBeforeItsPauseSettledDoesNotLoseTheFrame)
{
    // Here noise 1.5 s after the last group reads as an I. The pause before it
    // had not lasted long enough to end the frame (a deep fade looks alike at
    // first), and the frame was never told.
    expectTheFrameExactly(benchmarkRecording(-12.0, 8813), benchmarkFrameText(8813));
}

TEST(StreamDecoder, FramesASecondApartAreEachToldWhileTheAudioGoesOn)
{
    // A pause ends a frame only once it outlasts a fade, or when a start mark
    // follows it: frames a second apart were all held back to the end.
    BeaconAudioOptions options = benchmarkRecording(-6.0, 5);
    options.pauseSeconds = 1.0;
    const std::vector<std::string> texts = { testsupport::beaconFrameText(1, 12), testsupport::beaconFrameText(2, 12),
        testsupport::beaconFrameText(3, 12) };
    const std::vector<float> samples = BeaconAudio(options, texts).renderAll();
    std::vector<std::string> told;
    std::vector<std::string> toldBeforeTheEnd;
    bool finishing = false;
    cw::DecoderOptions decoderOptions;
    decoderOptions.sampleRate = options.sampleRate;
    cw::StreamDecoder decoder(decoderOptions, nullptr, [&](const cw::DecodedFrame& frame) {
        told.push_back(frame.text);
        if (!finishing)
            toldBeforeTheEnd.push_back(frame.text);
    });
    decoder.push(samples.data(), samples.size());
    finishing = true;
    decoder.finish();
    EXPECT_EQ(told, texts);
    EXPECT_EQ(toldBeforeTheEnd, std::vector<std::string>(texts.begin(), texts.begin() + 2));
}

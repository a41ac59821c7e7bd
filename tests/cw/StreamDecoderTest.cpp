#include "cw/StreamDecoder.h"
#include "tests/support/BeaconAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace orvanedec;
using testsupport::BeaconAudio;
using testsupport::BeaconAudioOptions;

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

Decoded decode(const std::vector<float>& samples, double rate, std::size_t block = 4096)
{
    Decoded out;
    cw::DecoderOptions options;
    options.sampleRate = rate;
    cw::StreamDecoder decoder(
        options, [&](const cw::DecodedCharacter& c) { out.characters.push_back(c); },
        [&](const cw::DecodedFrame& f) { out.frames.push_back(f); });
    for (std::size_t i = 0; i < samples.size(); i += block) {
        decoder.push(samples.data() + i, std::min(block, samples.size() - i));
    }
    decoder.finish();
    return out;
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

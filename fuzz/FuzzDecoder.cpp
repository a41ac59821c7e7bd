// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary sample streams into the streaming decoder: a header picks the
// sample rate, the decoder's bands, an expected tone and the block sizes, the rest is 16-bit
// samples. Every output must stay within what the decoder promises.
#include "cw/StreamDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

float readFloat(const std::uint8_t*& data, std::size_t& size, float fallback)
{
    if (size < 4)
        return fallback;
    float value = 0.0f;
    std::memcpy(&value, data, 4);
    data += 4;
    size -= 4;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace orvanedec::cw;
    // The low rates and a narrow band most of the time: the cost is per second
    // of audio and per hertz searched, and a cheap run explores more inputs.
    static const double rates[] = { 8000.0, 8000.0, 11025.0, 8000.0, 16000.0, 8000.0, 48000.0 };
    DecoderOptions options;
    if (size < 2)
        return 0;
    const std::uint8_t mode = data[0];
    const std::size_t blockSeed = data[1];
    data += 2;
    size -= 2;
    if (mode & 0x80) {
        // Odd settings as a caller might pass them, within reason or not.
        options.sampleRate = readFloat(data, size, 48000.0f);
        options.minToneHz = readFloat(data, size, 300.0f);
        options.maxToneHz = readFloat(data, size, 3000.0f);
        options.minWpm = readFloat(data, size, 10.0f);
        options.maxWpm = readFloat(data, size, 30.0f);
    } else {
        options.sampleRate = rates[mode % (sizeof rates / sizeof rates[0])];
        options.minToneHz = 700.0;
        options.maxToneHz = 1000.0;
    }
    if (mode & 0x04) {
        // An expected tone as an orbit prediction might give it, sane or not.
        TonePrior prior;
        for (int p = 0; p < 3; ++p) {
            const float seconds = readFloat(data, size, static_cast<float>(p));
            prior.track.emplace_back(seconds, readFloat(data, size, 700.0f));
        }
        prior.marginHz = readFloat(data, size, 300.0f);
        options.tonePrior = prior;
    }
    // Live, the audio is read twice (the quick reading for characters).
    options.live = (mode & 0x08) != 0;
    // Loud, quiet, or a plain tone under the bytes, so the later stages are reached too.
    const float scale = (mode & 0x40) ? 1.0f / 32768.0f : 1e-3f;
    const bool tone = (mode & 0x20) != 0;
    // 850 Hz, inside the band searched, whatever the rate.
    const double toneStep = std::isfinite(options.sampleRate) && options.sampleRate > 0.0
        ? 2.0 * 3.14159265358979 * 850.0 / options.sampleRate
        : 0.1;

    // Short inputs: about half a second at 8 kHz, four times over at most.
    constexpr std::size_t MaxSamples = 4096;
    std::vector<float> samples(std::min(size / 2, MaxSamples));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t value = 0;
        std::memcpy(&value, data + 2 * i, 2);
        samples[i] = static_cast<float>(value) * scale;
        if (tone && ((i / 2400) % 3) != 0)
            samples[i] += 0.3f * static_cast<float>(std::sin(toneStep * static_cast<double>(i)));
    }
    // Up to a few seconds of audio at most rates: repeat the samples for longer streams.
    const std::size_t repeats = (mode & 0x10) ? 4 : 1;

    std::size_t characters = 0;
    StreamDecoder decoder(
        options,
        [&](const DecodedCharacter& c) {
            check(!c.text.empty());
            check(c.confidence >= 0.0f && c.confidence <= 1.0f);
            check(c.end >= c.start);
            ++characters;
        },
        [&](const DecodedFrame& f) {
            check(f.text.rfind("HI", 0) == 0 || f.partial);
            std::size_t letters = 0;
            for (char ch : f.text)
                letters += ch != ' ';
            check(f.confidence.size() == letters);
            check(f.alternatives.size() == letters);
        });
    std::size_t block = 1 + blockSeed * 37;
    for (std::size_t r = 0; r < repeats; ++r) {
        for (std::size_t i = 0; i < samples.size(); i += block) {
            decoder.push(samples.data() + i, std::min(block, samples.size() - i));
            block = 1 + (block * 7 + 13) % 4099;
        }
    }
    decoder.push(nullptr, 0);
    decoder.finish();
    const DecoderStatus status = decoder.status();
    check(std::isfinite(status.time) && status.time >= 0.0);
    check(std::isfinite(status.levelDb));
    return 0;
}

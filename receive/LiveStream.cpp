// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/LiveStream.h"

#include "cw/BandSpectrum.h"
#include "receive/ExpectedTone.h"

namespace orvanedec::receive {

namespace {

// The display needs the level and tone a few times a second, not per block.
constexpr double StatusInterval = 0.1; // seconds of audio

} // namespace

// Sets up the decoder, then the spectrum and the recording if asked for. The recording and trouble
// sinks can be called before the constructor returns, so they must not rely on the caller already
// holding the stream. A recording that cannot be opened is reported and decoding goes on without
// it.
LiveStream::LiveStream(const LiveStreamOptions& options, const QDateTime& startUtc, LiveStreamSinks sinks)
    : options_(options)
    , sinks_(std::move(sinks))
{
    cw::DecoderOptions decoding;
    decoding.sampleRate = options_.sampleRate;
    decoding.live = true;
    if (options_.tonePrior) {
        // The decoder counts seconds from this stream's first sample, so the prior's points are
        // moved to that start, milliseconds included.
        decoding.tonePrior = StartingAt(*options_.tonePrior, options_.tonePriorStartUnix,
            static_cast<double>(startUtc.toMSecsSinceEpoch()) / 1000.0);
    }
    decoder_ = std::make_unique<cw::StreamDecoder>(
        decoding,
        [this](const cw::DecodedCharacter& c) {
            if (sinks_.character)
                sinks_.character(c);
        },
        [this](const cw::DecodedFrame& f) {
            if (sinks_.frame)
                sinks_.frame(f);
        });
    if (options_.spectrum) {
        cw::SpectrumOptions spectrum;
        spectrum.sampleRate = options_.sampleRate;
        spectrum_ = std::make_unique<cw::BandSpectrum>(spectrum, [this](const std::vector<float>& row) {
            if (sinks_.spectrumRow)
                sinks_.spectrumRow(row);
        });
    }
    if (!options_.recordDirectory.isEmpty()) {
        if (recording_.open(options_.recordDirectory, startUtc, options_.sampleRate)) {
            if (sinks_.recording)
                sinks_.recording(recording_.path());
        } else if (sinks_.trouble) {
            sinks_.trouble(recording_.error());
        }
    }
}

LiveStream::~LiveStream()
{
    // May still call the sinks, so what they capture must be alive until the stream is gone.
    finish();
}

void LiveStream::push(const float* samples, std::size_t count)
{
    if (finished_ || count == 0)
        return;
    decoder_->push(samples, count);
    if (spectrum_)
        spectrum_->push(samples, count);
    // A failed write closes the file, so isOpen() is false from the next block on and the trouble
    // is said once.
    if (recording_.isOpen() && !recording_.write(samples, count) && sinks_.trouble)
        sinks_.trouble(recording_.error());
    // Counted in audio time: at 48000 Hz, blocks of 1024 samples last about 0.021 s, so the fifth
    // reaches 0.107 and a status goes out.
    sinceStatus_ += static_cast<double>(count) / options_.sampleRate;
    if (sinceStatus_ >= StatusInterval) {
        sinceStatus_ = 0.0;
        if (sinks_.status)
            sinks_.status(decoder_->status());
    }
}

void LiveStream::finish()
{
    if (finished_)
        return;
    // Set before the decoder is drained, so a sink that calls back into push() or finish() returns
    // at once.
    finished_ = true;
    decoder_->finish();
    if (sinks_.status)
        sinks_.status(decoder_->status());
    recording_.close();
}

} // namespace orvanedec::receive

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/RecordingDecoder.h"

#include <algorithm>

namespace orvanedec::cw {

namespace {

// Takes the options by value, so only this copy gets the file's rate.
DecoderOptions AtRate(DecoderOptions options, double sampleRate)
{
    options.sampleRate = sampleRate;
    return options;
}

} // namespace

// The rate is read through file_, so file_ must stay declared before decoder_. A block size of 0
// becomes 1, else run() would ask step() for 0 samples and never advance.
RecordingDecoder::RecordingDecoder(std::unique_ptr<AudioFile> file, DecoderOptions options,
    StreamDecoder::CharacterHandler onCharacter, StreamDecoder::FrameHandler onFrame, std::size_t blockSamples)
    : file_(std::move(file))
    , decoder_(AtRate(options, file_->info().sampleRate), std::move(onCharacter), std::move(onFrame))
    , block_(std::max<std::size_t>(blockSamples, 1))
{
}

bool RecordingDecoder::step(std::size_t maxSamples)
{
    if (finished_)
        return false;
    std::size_t done = 0;
    while (done < maxSamples && !cancelled_) {
        // The last read shrinks to fit the slice: with 4096-sample blocks and maxSamples 10000,
        // full reads take 4096, 4096, then 1808.
        const std::size_t got = file_->read(block_.data(), std::min(block_.size(), maxSamples - done));
        if (got == 0)
            break;
        decoder_.push(block_.data(), got);
        if (onSamples_)
            onSamples_(block_.data(), got);
        done += got;
    }
    if (cancelled_ || file_->atEnd())
        finish();
    return !finished_;
}

void RecordingDecoder::run()
{
    while (step(block_.size() * 64)) { }
}

void RecordingDecoder::finish()
{
    // Set so that later step() calls return at once and the decoder is finished only once.
    finished_ = true;
    decoder_.finish();
}

} // namespace orvanedec::cw

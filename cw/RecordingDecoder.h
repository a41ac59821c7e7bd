// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds a recording to the streaming decoder in blocks, a slice at a time, so
// a window can show progress and cancel between slices.
#pragma once

#include "cw/AudioFile.h"
#include "cw/StreamDecoder.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace orvanedec::cw {

class RecordingDecoder {
public:
    static constexpr std::size_t DefaultBlockSamples = 4096;
    using SampleHandler = std::function<void(const float* samples, std::size_t count)>;

    // The decoder runs at the file's sample rate; options gives the rest.
    RecordingDecoder(std::unique_ptr<AudioFile> file, DecoderOptions options,
        StreamDecoder::CharacterHandler onCharacter, StreamDecoder::FrameHandler onFrame,
        std::size_t blockSamples = DefaultBlockSamples);

    // Also hands every block to onSamples (a spectrum display, for instance).
    void setSampleHandler(SampleHandler onSamples) { onSamples_ = std::move(onSamples); }

    // Decodes up to maxSamples more; returns false once done (the end, a
    // damaged file, or cancel), after the decoder has given out what it held.
    bool step(std::size_t maxSamples);
    void run(); // to the end
    // Safe from another thread: the next step stops.
    void cancel() { cancelled_ = true; }

    bool finished() const { return finished_; }
    bool cancelled() const { return cancelled_; }
    double progress() const { return file_->progress(); }
    double secondsDone() const { return static_cast<double>(file_->position()) / file_->info().sampleRate; }
    const AudioFile& file() const { return *file_; }
    DecoderStatus status() const { return decoder_.status(); }

private:
    void finish();

    std::unique_ptr<AudioFile> file_;
    StreamDecoder decoder_;
    std::vector<float> block_;
    SampleHandler onSamples_;
    std::atomic<bool> cancelled_ { false };
    bool finished_ = false;
};

} // namespace orvanedec::cw

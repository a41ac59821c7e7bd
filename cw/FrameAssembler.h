// Turns decided characters into the decoder's output: every character, and
// beacon frames from their start mark to the pause after them.
#pragma once

#include "cw/StreamDecoder.h"
#include "cw/SymbolDecoder.h"

#include <functional>
#include <vector>

namespace orvanedec::cw {

class FrameAssembler {
public:
    // seconds: a frame index of the symbol decoder in seconds of audio.
    FrameAssembler(std::function<double(std::size_t)> seconds, double wpm, StreamDecoder::CharacterHandler onCharacter,
        StreamDecoder::FrameHandler onFrame);

    void take(const SymbolEvent& event);
    // The end of the audio: a frame still open was cut off.
    void finish();

private:
    void close(bool pauseFollowed);

    std::function<double(std::size_t)> seconds_;
    double wpm_;
    StreamDecoder::CharacterHandler onCharacter_;
    StreamDecoder::FrameHandler onFrame_;
    bool open_ = false;
    bool anyCharacter_ = false;
    std::vector<SymbolEvent> frame_;
};

// A frame is told only when its characters are this sure on average.
constexpr float minFrameConfidence = 0.5f;

} // namespace orvanedec::cw

// Turns decided characters into the decoder's output: every character as it
// is decided, and beacon frames from their start mark to the pause after them.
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

    void takeCharacter(const SymbolEvent& event);
    void takeFrame(const FrameReading& reading);

private:
    std::function<double(std::size_t)> seconds_;
    double wpm_;
    StreamDecoder::CharacterHandler onCharacter_;
    StreamDecoder::FrameHandler onFrame_;
    bool anyCharacter_ = false;
};

// A frame is told only when its characters are this sure on average.
constexpr float minFrameConfidence = 0.5f;

} // namespace orvanedec::cw

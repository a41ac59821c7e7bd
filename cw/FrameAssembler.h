// SPDX-License-Identifier: GPL-3.0-or-later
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
    double snrDb(double energy, double weight) const;

    std::function<double(std::size_t)> seconds_;
    double wpm_;
    StreamDecoder::CharacterHandler onCharacter_;
    StreamDecoder::FrameHandler onFrame_;
    bool anyCharacter_ = false;
    double bandScale_ = 0.0; // from one frame's power over its noise to the SNR in 2500 Hz
};

// A frame is told only with this many groups, whose characters are this sure
// on average. On noise the search does find a start mark now and then, with a
// group or two after it; the start mark's own confidence says little (its
// letters have many rivals), the groups' says more.
constexpr std::size_t minFrameGroups = 2;
constexpr double minGroupConfidence = 0.7;
// One character is no average: noise once made "HI HI EE EA", its A sure at 0.94.
constexpr std::size_t minJudgedCharacters = 2;

} // namespace orvanedec::cw

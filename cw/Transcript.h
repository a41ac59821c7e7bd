// SPDX-License-Identifier: GPL-3.0-or-later
// Everything decoded, in the order keyed: frame lines, and the free text
// between them (a call sign, a message) as lines of its own.
#pragma once

#include "cw/StreamDecoder.h"

#include <string>
#include <vector>

namespace orvanedec::cw {

struct TranscriptLine {
    std::string text;
    bool frame = false;
    bool partial = false; // a frame cut off by the start or end of the audio
    double start = 0.0; // seconds from the start of the audio
    double snrDb = 0.0; // a frame's, as DecodedFrame tells it
};

class Transcript {
public:
    void add(const DecodedCharacter& character);
    void add(const DecodedFrame& frame);
    // Closes the free text still open; call at the end of the audio.
    void finish();

    const std::vector<TranscriptLine>& lines() const { return lines_; }
    // The free text the current line holds so far (for a live display).
    const std::string& pendingFreeText() const { return freeText_; }

private:
    void closeFreeText();

    std::vector<TranscriptLine> lines_;
    std::string freeText_;
    double freeStart_ = 0.0;
};

} // namespace orvanedec::cw

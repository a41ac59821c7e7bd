// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/Transcript.h"

#include <iterator>

namespace orvanedec::cw {

void Transcript::add(const DecodedCharacter& character)
{
    // A frame's characters arrive before the frame itself: they close the free text before it.
    if (character.inFrame) {
        closeFreeText();
        return;
    }
    if (freeText_.empty())
        freeStart_ = character.start;
    else if (character.wordSpaceBefore)
        freeText_ += ' ';
    freeText_ += character.text;
}

void Transcript::add(const DecodedFrame& frame)
{
    // Live, a frame is read after the text that follows it has come out: it
    // goes in before that text, which stays open.
    if (freeText_.empty() || freeStart_ <= frame.start)
        closeFreeText();
    auto at = lines_.end();
    while (at != lines_.begin() && std::prev(at)->start > frame.start)
        --at;
    lines_.insert(at, { frame.text, true, frame.partial, frame.start, frame.snrDb });
}

void Transcript::finish()
{
    closeFreeText();
}

void Transcript::closeFreeText()
{
    if (freeText_.empty())
        return;
    lines_.push_back({ freeText_, false, false, freeStart_ });
    freeText_.clear();
}

} // namespace orvanedec::cw

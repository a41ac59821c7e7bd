// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/Transcript.h"

namespace orvanedec::cw {

void Transcript::add(const DecodedCharacter& character)
{
    // A frame's characters arrive before the frame itself: they close the free text before it.
    if (character.inFrame) {
        closeFreeText();
        return;
    }
    if (character.wordSpaceBefore && !freeText_.empty())
        freeText_ += ' ';
    freeText_ += character.text;
}

void Transcript::add(const DecodedFrame& frame)
{
    closeFreeText();
    lines_.push_back({ frame.text, true, frame.partial });
}

void Transcript::finish()
{
    closeFreeText();
}

void Transcript::closeFreeText()
{
    if (freeText_.empty())
        return;
    lines_.push_back({ freeText_, false, false });
    freeText_.clear();
}

} // namespace orvanedec::cw

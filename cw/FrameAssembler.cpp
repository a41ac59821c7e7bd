#include "cw/FrameAssembler.h"

#include "cw/MorseCode.h"

namespace orvanedec::cw {

namespace {

bool inFrame(Role role)
{
    return role != Role::Free;
}

} // namespace

FrameAssembler::FrameAssembler(std::function<double(std::size_t)> seconds, double wpm,
    StreamDecoder::CharacterHandler onCharacter, StreamDecoder::FrameHandler onFrame)
    : seconds_(std::move(seconds))
    , wpm_(wpm)
    , onCharacter_(std::move(onCharacter))
    , onFrame_(std::move(onFrame))
{
}

void FrameAssembler::take(const SymbolEvent& event)
{
    if (event.pause) {
        close(true);
        return;
    }
    if (event.role == Role::StartH1 || !inFrame(event.role)) {
        close(false);
    }
    if (inFrame(event.role)) {
        open_ = true;
        frame_.push_back(event);
    }
    if (onCharacter_) {
        const auto alphabet = morseAlphabet();
        DecodedCharacter character;
        character.text = std::string(alphabet[static_cast<std::size_t>(event.symbol)].text);
        character.start = seconds_(event.start);
        character.end = seconds_(event.end);
        character.confidence = event.confidence;
        if (event.alternative >= 0) {
            character.alternative = std::string(alphabet[static_cast<std::size_t>(event.alternative)].text);
        }
        character.wordSpaceBefore = anyCharacter_ && event.before != Separation::Character;
        character.inFrame = inFrame(event.role);
        character.toneHz = event.toneHz;
        character.wpm = wpm_;
        onCharacter_(character);
    }
    anyCharacter_ = true;
}

void FrameAssembler::finish()
{
    close(false);
}

void FrameAssembler::close(bool pauseFollowed)
{
    if (!open_) {
        return;
    }
    open_ = false;
    std::vector<SymbolEvent> events;
    events.swap(frame_);
    // Whole: the full start mark, whole groups, and the pause after the last.
    const Role startMark[] = { Role::StartH1, Role::StartI1, Role::StartH2, Role::StartI2 };
    bool whole = pauseFollowed && events.size() >= 6 && events.back().role == Role::GroupSecond;
    for (std::size_t i = 0; whole && i < 4; ++i) {
        whole = events[i].role == startMark[i];
    }
    DecodedFrame frame;
    frame.partial = !whole;
    const auto alphabet = morseAlphabet();
    double confidence = 0.0;
    double toneHz = 0.0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const SymbolEvent& e = events[i];
        if (i > 0 && e.before != Separation::Character) {
            frame.text += ' ';
        }
        frame.text += alphabet[static_cast<std::size_t>(e.symbol)].text;
        frame.confidence.push_back(e.confidence);
        frame.alternatives.push_back(
            e.alternative >= 0 ? std::string(alphabet[static_cast<std::size_t>(e.alternative)].text) : std::string());
        confidence += e.confidence;
        toneHz += e.toneHz;
    }
    confidence /= static_cast<double>(events.size());
    frame.start = seconds_(events.front().start);
    frame.end = seconds_(events.back().end);
    frame.toneHz = toneHz / static_cast<double>(events.size());
    frame.wpm = wpm_;
    if (confidence >= minFrameConfidence && onFrame_) {
        onFrame_(frame);
    }
}

} // namespace orvanedec::cw

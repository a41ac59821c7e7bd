// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/FrameAssembler.h"

#include "cw/MorseCode.h"

#include <algorithm>
#include <cmath>

namespace orvanedec::cw {

namespace {

bool inFrame(Role role)
{
    return role != Role::Free;
}

constexpr double snrBandHz = 2500.0;
constexpr double leastSnrRatio = 1e-3; // what is told for marks no stronger than the noise

} // namespace

FrameAssembler::FrameAssembler(std::function<double(std::size_t)> seconds, double wpm,
    StreamDecoder::CharacterHandler onCharacter, StreamDecoder::FrameHandler onFrame)
    : seconds_(std::move(seconds))
    , wpm_(wpm)
    , onCharacter_(std::move(onCharacter))
    , onFrame_(std::move(onFrame))
{
    // A frame's power over its noise holds the noise of one frame's
    // bandwidth, the frame rate: scaled to the 2500 Hz the SNR is told in.
    const double frameSeconds = seconds_(1) - seconds_(0);
    bandScale_ = frameSeconds > 0.0 ? 1.0 / (frameSeconds * snrBandHz) : 0.0;
}

double FrameAssembler::snrDb(double energy, double weight) const
{
    const double ratio = weight > 0.0 ? energy / weight * bandScale_ : 0.0;
    return 10.0 * std::log10(std::max(ratio, leastSnrRatio));
}

void FrameAssembler::takeCharacter(const SymbolEvent& event)
{
    if (!onCharacter_) {
        return;
    }
    const auto alphabet = morseAlphabet();
    DecodedCharacter character;
    character.text = std::string(alphabet[static_cast<std::size_t>(event.symbol)].text);
    character.start = seconds_(event.start);
    character.end = seconds_(event.end);
    character.confidence = event.reliability;
    if (event.alternative >= 0) {
        character.alternative = std::string(alphabet[static_cast<std::size_t>(event.alternative)].text);
    }
    character.wordSpaceBefore = anyCharacter_ && event.before != Separation::Character;
    character.pauseBefore = anyCharacter_ && event.before == Separation::Pause;
    character.inFrame = inFrame(event.role);
    character.toneHz = event.toneHz;
    character.wpm = wpm_;
    character.snrDb = snrDb(event.markEnergy, event.markWeight);
    anyCharacter_ = true;
    onCharacter_(character);
}

void FrameAssembler::takeFrame(const FrameReading& reading)
{
    // Free text before the start mark belongs to no frame.
    std::vector<SymbolEvent> events;
    for (const SymbolEvent& e : reading.characters) {
        if (inFrame(e.role)) {
            events.push_back(e);
        } else {
            events.clear();
        }
    }
    if (events.empty() || !onFrame_) {
        return;
    }
    // Whole: the full start mark and every group the beacon sends, whatever
    // follows; with fewer, something cut it (the audio's edge, a fade, the
    // tone leaving the band), and the pause after it does not make it whole.
    const Role startMark[] = { Role::StartH1, Role::StartI1, Role::StartH2, Role::StartI2 };
    const std::size_t wholeLength = 4 + 2 * static_cast<std::size_t>(beaconGroups);
    // The beacon sends no more groups than that: what a reading carried on
    // past them (a neighbour keying in the pause after the frame) is not part
    // of it.
    if (events.size() > wholeLength) {
        events.resize(wholeLength);
    }
    bool whole = events.size() >= wholeLength && events.back().role == Role::GroupSecond;
    for (std::size_t i = 0; whole && i < 4; ++i) {
        whole = events[i].role == startMark[i];
    }
    DecodedFrame frame;
    frame.partial = !whole;
    const auto alphabet = morseAlphabet();
    double groupConfidence = 0.0;
    std::size_t groupCharacters = 0;
    std::size_t judgedCharacters = 0;
    std::size_t dashed = 0; // group characters with a dash
    double toneHz = 0.0;
    double markEnergy = 0.0;
    double markWeight = 0.0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const SymbolEvent& e = events[i];
        markEnergy += e.markEnergy;
        markWeight += e.markWeight;
        if (i > 0 && (e.role == Role::StartH2 || e.role == Role::GroupFirst || e.before != Separation::Character)) {
            frame.text += ' ';
        }
        // The start mark is known, whatever of it was lost.
        const bool mark
            = e.role == Role::StartH1 || e.role == Role::StartI1 || e.role == Role::StartH2 || e.role == Role::StartI2;
        frame.text += mark ? (e.role == Role::StartH1 || e.role == Role::StartH2 ? "H" : "I")
                           : alphabet[static_cast<std::size_t>(e.symbol)].text;
        frame.confidence.push_back(e.reliability);
        frame.alternatives.push_back(
            e.alternative >= 0 ? std::string(alphabet[static_cast<std::size_t>(e.alternative)].text) : std::string());
        if (e.role == Role::GroupFirst || e.role == Role::GroupSecond) {
            ++groupCharacters;
            dashed += alphabet[static_cast<std::size_t>(e.symbol)].code.find('-') != std::string_view::npos ? 1 : 0;
            // Among the hexadecimal digits only E is one element long: nothing
            // rivals it on a lone blip of noise, so its confidence tells nothing.
            if (alphabet[static_cast<std::size_t>(e.symbol)].text != "E") {
                groupConfidence += e.confidence;
                ++judgedCharacters;
            }
        }
        toneHz += e.toneHz;
    }
    frame.start = seconds_(events.front().start);
    frame.end = seconds_(events.back().end);
    frame.toneHz = toneHz / static_cast<double>(events.size());
    frame.wpm = wpm_;
    frame.snrDb = snrDb(markEnergy, markWeight);
    // Groups of dots (E and 5) are what clicks and the ringing they leave make
    // of the pauses; 14 of the 16 digits the beacon sends have a dash. A
    // whole frame is no click's: its telemetry may well be 55s and EEs.
    const bool sure = groupCharacters >= 2 * minFrameGroups && judgedCharacters >= minJudgedCharacters
        && (whole || 2 * dashed >= groupCharacters)
        && groupConfidence >= minGroupConfidence * static_cast<double>(judgedCharacters);
    if (sure) {
        onFrame_(frame);
    }
}

} // namespace orvanedec::cw

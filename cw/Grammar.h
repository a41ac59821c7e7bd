// SPDX-License-Identifier: GPL-3.0-or-later
// What the beacon can send, as segments the decoder lays over the baseband:
// marks and gaps with their lengths in units, chained into characters, and
// characters into the start mark, hexadecimal groups and free text.
#pragma once

#include <cstdint>
#include <vector>

namespace orvanedec::cw {

// The place of a character in what was sent.
enum class Role : std::uint8_t { Free, StartH1, StartI1, StartH2, StartI2, GroupFirst, GroupSecond };
constexpr int roleCount = 7;

// Groups in every frame the beacon sends, after its start mark.
constexpr int beaconGroups = 25;

enum class SegmentKind : std::uint8_t { Mark, Gap, Idle };

// A gap's meaning for the text: what separates the characters around it.
enum class Separation : std::uint8_t { Element, Character, Word, Pause };

struct GrammarState {
    SegmentKind kind = SegmentKind::Mark;
    double units = 1.0; // nominal length; for the pause, its least length
    double sdUnits = 0.1; // the slack allowed around it
    double leastUnits = 0.0; // when set: any length from this to mostUnits, all alike
    double mostUnits = 0.0;
    // A gap inside a character: it may also stretch to this many units, at
    // this log probability (a crash and the AGC's dip after it eat the end of
    // an element, and the character must not fall apart into two).
    double stretchUnits = 0.0;
    double stretchLogPrior = 0.0;
    // A dash inside a group's character: it may also shrink to this many
    // units, at the same log probability (the crash took its end or start).
    double shrinkUnits = 0.0;
    int previous = -1; // the state before it inside a character
    int hub = -1; // a first mark: the hub it is entered from
    int symbol = -1; // a mark that can end a character: that character, index into morseAlphabet()
    Role role = Role::Free;
    bool lastMark = false; // a character can end with this mark
    double logPrior = 0.0; // a first mark: the log probability of its character
    Separation separation = Separation::Element;
    // A gap or the pause: the characters it may follow, with log probabilities.
    std::vector<std::pair<Role, double>> after;
};

// An entry point for characters: the gaps it is reached from.
struct GrammarHub {
    std::vector<std::pair<int, double>> from; // gap state, log probability
};

struct Grammar {
    std::vector<GrammarState> states;
    std::vector<GrammarHub> hubs;
    int pause = -1;
    // Gaps the audio may start in: the recording can begin inside a frame.
    std::vector<std::pair<int, double>> initial;
    // The characters allowed in each role.
    std::vector<int> alphabet[roleCount];
};

Grammar buildGrammar();

} // namespace orvanedec::cw

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/Grammar.h"

#include "cw/MorseCode.h"

#include <cmath>
#include <map>
#include <string>
#include <string_view>

namespace orvanedec::cw {

namespace {

// Slack, as a share of the nominal length: machine keying is steady, a
// little more is left for the gaps that end words.
constexpr double elementSlack = 0.07;
constexpr double wordGapSlack = 0.15;
constexpr double pauseUnits = 10.0;
constexpr double pauseLeaving = 0.002; // a pause lasts some hundreds of frames
constexpr double lostDotShare = 0.02; // of the start mark's characters, one with a dot lost
constexpr double extraDotShare = 0.02; // of frames, one whose first H gained a dot before it
// Inside a group's character, a gap stretched by a dip: at most this long, this rare.
constexpr double stretchedGapUnits = 4.0;
constexpr double stretchedGapShare = 1e-12;

int symbolIndex(std::string_view text)
{
    const auto alphabet = morseAlphabet();
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        if (alphabet[i].text == text) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int addGap(
    Grammar& grammar, double units, double slack, Separation separation, std::vector<std::pair<Role, double>> after)
{
    GrammarState gap;
    gap.kind = SegmentKind::Gap;
    gap.units = units;
    gap.sdUnits = slack * units;
    gap.separation = separation;
    gap.after = std::move(after);
    grammar.states.push_back(gap);
    return static_cast<int>(grammar.states.size()) - 1;
}

// The characters of one role as a tree of their elements: characters that
// begin alike share their first marks, so the search carries each prefix once.
void addAlphabet(Grammar& grammar, const std::vector<int>& symbols, Role role, int hub, double logPrior)
{
    std::map<std::string, int> markOf; // prefix -> its mark state
    std::map<std::string, int> gapAfter; // prefix -> the gap after its mark
    for (int symbol : symbols) {
        const std::string code(morseAlphabet()[static_cast<std::size_t>(symbol)].code);
        for (std::size_t e = 1; e <= code.size(); ++e) {
            const std::string prefix = code.substr(0, e);
            if (!markOf.contains(prefix)) {
                GrammarState mark;
                mark.kind = SegmentKind::Mark;
                mark.units = prefix.back() == '-' ? 3.0 : 1.0;
                mark.sdUnits = elementSlack * mark.units;
                mark.role = role;
                if ((role == Role::GroupFirst || role == Role::GroupSecond) && prefix.back() == '-') {
                    mark.shrinkUnits = 1.0;
                    mark.stretchLogPrior = std::log(stretchedGapShare);
                }
                if (e == 1) {
                    mark.hub = hub;
                    mark.logPrior = logPrior;
                } else {
                    const std::string parent = code.substr(0, e - 1);
                    if (!gapAfter.contains(parent)) {
                        GrammarState gap;
                        gap.kind = SegmentKind::Gap;
                        gap.units = 1.0;
                        gap.sdUnits = elementSlack;
                        gap.previous = markOf[parent];
                        gap.role = role;
                        if (role == Role::GroupFirst || role == Role::GroupSecond) {
                            gap.stretchUnits = stretchedGapUnits;
                            gap.stretchLogPrior = std::log(stretchedGapShare);
                        }
                        grammar.states.push_back(gap);
                        gapAfter[parent] = static_cast<int>(grammar.states.size()) - 1;
                    }
                    mark.previous = gapAfter[parent];
                }
                grammar.states.push_back(mark);
                markOf[prefix] = static_cast<int>(grammar.states.size()) - 1;
            }
        }
        GrammarState& last = grammar.states[static_cast<std::size_t>(markOf[code])];
        last.symbol = symbol;
        last.lastMark = true;
    }
}

} // namespace

Grammar buildGrammar()
{
    Grammar g;
    const double l = 0.0; // log 1
    auto ln = [](double p) { return std::log(p); };

    // Gaps between characters, with the characters they may follow.
    const int freeCharGap = addGap(g, 3.0, elementSlack, Separation::Character, { { Role::Free, ln(0.6) } });
    const int freeWordGap = addGap(g, 7.0, 0.2, Separation::Word, { { Role::Free, ln(0.3) } });
    const int startGap1 = addGap(g, 3.0, elementSlack, Separation::Character, { { Role::StartH1, l } });
    const int startWordGap = addGap(g, 7.0, wordGapSlack, Separation::Word, { { Role::StartI1, l } });
    const int startGap2 = addGap(g, 3.0, elementSlack, Separation::Character, { { Role::StartH2, l } });
    const int groupGap
        = addGap(g, 7.0, wordGapSlack, Separation::Word, { { Role::StartI2, l }, { Role::GroupSecond, ln(0.96) } });
    const int pairGap = addGap(g, 3.0, elementSlack, Separation::Character, { { Role::GroupFirst, l } });
    // A deep fade inside a frame: a long silence where groups should be. The
    // frame goes on after it, its lost characters missing, instead of breaking up.
    const int fadeGap
        = addGap(g, 20.0, 0.0, Separation::Word, { { Role::GroupSecond, ln(1e-4) }, { Role::GroupFirst, ln(1e-4) } });
    g.states[static_cast<std::size_t>(fadeGap)].leastUnits = 10.0;
    g.states[static_cast<std::size_t>(fadeGap)].mostUnits = 30.0;
    GrammarState pause;
    pause.kind = SegmentKind::Idle;
    pause.units = pauseUnits;
    pause.separation = Separation::Pause;
    pause.after = { { Role::Free, ln(0.1) }, { Role::GroupSecond, ln(0.04) } };
    g.states.push_back(pause);
    g.pause = static_cast<int>(g.states.size()) - 1;

    // Hubs: where each role's characters are entered from.
    enum Hub { FreeHub, H1Hub, I1Hub, H2Hub, I2Hub, FirstHub, SecondHub };
    g.hubs.resize(7);
    // Leaving a pause is rare, frame by frame: noise must earn its way into text.
    g.hubs[FreeHub].from = { { freeCharGap, l }, { freeWordGap, ln(0.9) }, { g.pause, ln(0.5 * pauseLeaving) } };
    g.hubs[H1Hub].from = { { g.pause, ln(0.5 * pauseLeaving) }, { freeWordGap, ln(0.1) } };
    g.hubs[I1Hub].from = { { startGap1, l } };
    g.hubs[H2Hub].from = { { startWordGap, l } };
    g.hubs[I2Hub].from = { { startGap2, l } };
    g.hubs[FirstHub].from = { { groupGap, l }, { fadeGap, l } };
    g.hubs[SecondHub].from = { { pairGap, l } };

    const auto alphabet = morseAlphabet();
    for (std::size_t s = 0; s < alphabet.size(); ++s) {
        g.alphabet[static_cast<int>(Role::Free)].push_back(static_cast<int>(s));
    }
    const int h = symbolIndex("H");
    const int i = symbolIndex("I");
    g.alphabet[static_cast<int>(Role::StartH1)] = { h };
    g.alphabet[static_cast<int>(Role::StartI1)] = { i };
    g.alphabet[static_cast<int>(Role::StartH2)] = { h };
    g.alphabet[static_cast<int>(Role::StartI2)] = { i };
    for (const char* digit : { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F" }) {
        g.alphabet[static_cast<int>(Role::GroupFirst)].push_back(symbolIndex(digit));
        g.alphabet[static_cast<int>(Role::GroupSecond)].push_back(symbolIndex(digit));
    }
    const Hub hubOf[roleCount] = { FreeHub, H1Hub, I1Hub, H2Hub, I2Hub, FirstHub, SecondHub };
    for (int role = 0; role < roleCount; ++role) {
        addAlphabet(g, g.alphabet[role], static_cast<Role>(role), hubOf[role],
            -std::log(static_cast<double>(g.alphabet[role].size())));
    }
    // The start mark is known: one of its dots lost (to the noise after a long
    // pause in band-limited noise, to a fade, to a click blanked) leaves S for
    // an H and E for an I, and the frame behind it is still found.
    const int s = symbolIndex("S");
    const int e = symbolIndex("E");
    const double lostDot = std::log(lostDotShare);
    addAlphabet(g, { s }, Role::StartH1, H1Hub, lostDot);
    addAlphabet(g, { e }, Role::StartI1, I1Hub, lostDot);
    addAlphabet(g, { s }, Role::StartH2, H2Hub, lostDot);
    addAlphabet(g, { e }, Role::StartI2, I2Hub, lostDot);
    // Noise or a click just before the frame, a unit before its first dot,
    // makes its H a 5; the frame is still found.
    addAlphabet(g, { symbolIndex("5") }, Role::StartH1, H1Hub, std::log(extraDotShare));
    g.initial = { { g.pause, l }, { groupGap, ln(0.05) }, { pairGap, ln(0.05) }, { freeCharGap, ln(0.05) } };
    return g;
}

} // namespace orvanedec::cw

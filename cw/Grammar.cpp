#include "cw/Grammar.h"

#include "cw/MorseCode.h"

#include <cmath>
#include <string_view>

namespace orvanedec::cw {

namespace {

// Slack, as a share of the nominal length: machine keying is steady, a
// little more is left for the gaps that end words.
constexpr double elementSlack = 0.12;
constexpr double wordGapSlack = 0.15;
constexpr double pauseUnits = 10.0;
constexpr double pauseLeaving = 0.002; // a pause lasts some hundreds of frames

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

void addCharacter(Grammar& grammar, int symbol, Role role, int hub, double logPrior)
{
    const std::string_view code = morseAlphabet()[static_cast<std::size_t>(symbol)].code;
    int previous = -1;
    for (std::size_t e = 0; e < code.size(); ++e) {
        if (e > 0) {
            GrammarState gap;
            gap.kind = SegmentKind::Gap;
            gap.units = 1.0;
            gap.sdUnits = elementSlack;
            gap.previous = previous;
            gap.symbol = symbol;
            gap.role = role;
            grammar.states.push_back(gap);
            previous = static_cast<int>(grammar.states.size()) - 1;
        }
        GrammarState mark;
        mark.kind = SegmentKind::Mark;
        mark.units = code[e] == '-' ? 3.0 : 1.0;
        mark.sdUnits = elementSlack * mark.units;
        mark.previous = previous;
        mark.symbol = symbol;
        mark.role = role;
        mark.lastMark = e + 1 == code.size();
        if (e == 0) {
            mark.hub = hub;
            mark.logPrior = logPrior;
        }
        grammar.states.push_back(mark);
        previous = static_cast<int>(grammar.states.size()) - 1;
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
    g.hubs[FirstHub].from = { { groupGap, l } };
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
        const double logPrior = -std::log(static_cast<double>(g.alphabet[role].size()));
        for (int symbol : g.alphabet[role]) {
            addCharacter(g, symbol, static_cast<Role>(role), hubOf[role], logPrior);
        }
    }
    g.initial = { { g.pause, l }, { groupGap, ln(0.05) }, { pairGap, ln(0.05) }, { freeCharGap, ln(0.05) } };
    return g;
}

} // namespace orvanedec::cw

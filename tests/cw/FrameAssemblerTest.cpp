// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/FrameAssembler.h"
#include "cw/MorseCode.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace orvanedec::cw;

namespace {

int symbolOf(std::string_view text)
{
    const auto alphabet = morseAlphabet();
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        if (alphabet[i].text == text) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A whole frame: the start mark, then groups given as "digit digit confidence".
FrameReading reading(const std::vector<std::pair<std::string, std::pair<float, float>>>& groups)
{
    FrameReading r;
    r.afterPause = true;
    r.beforePause = true;
    std::size_t t = 0;
    auto add = [&](std::string_view text, Role role, float confidence) {
        SymbolEvent e;
        e.symbol = symbolOf(text);
        e.role = role;
        e.before = Separation::Character;
        e.start = t;
        e.end = t + 10;
        e.confidence = confidence;
        t += 20;
        r.characters.push_back(e);
    };
    add("H", Role::StartH1, 0.1f);
    add("I", Role::StartI1, 0.1f);
    add("H", Role::StartH2, 0.1f);
    add("I", Role::StartI2, 0.1f);
    for (const auto& [digits, confidence] : groups) {
        add(digits.substr(0, 1), Role::GroupFirst, confidence.first);
        add(digits.substr(1, 1), Role::GroupSecond, confidence.second);
    }
    return r;
}

// All the groups the beacon sends, the given ones over and over, each
// character read at 0.95.
FrameReading wholeFrame(const std::vector<std::string>& pattern)
{
    std::vector<std::pair<std::string, std::pair<float, float>>> groups;
    for (std::size_t i = 0; i < static_cast<std::size_t>(beaconGroups); ++i) {
        groups.push_back({ pattern[i % pattern.size()], { 0.95f, 0.95f } });
    }
    return reading(groups);
}

} // namespace

TEST(FrameAssembler, TellsAFrameOnlyWhenItsGroupsAreSure)
{
    struct Case {
        const char* name;
        FrameReading reading;
        bool told;
    };
    const Case cases[] = {
        { "sure groups", reading({ { "4F", { 0.9f, 0.8f } }, { "52", { 0.7f, 0.9f } } }), true },
        { "unsure groups", reading({ { "4F", { 0.5f, 0.6f } }, { "52", { 0.7f, 0.6f } } }), false },
        { "one group", reading({ { "4F", { 1.0f, 1.0f } } }), false },
        // A lone E always looks sure: noise read as Es must not carry a frame.
        { "noise read as Es", reading({ { "EE", { 1.0f, 1.0f } }, { "DE", { 0.1f, 1.0f } }, { "E4", { 1.0f, 0.7f } } }),
            false },
        { "only Es", reading({ { "EE", { 1.0f, 1.0f } }, { "EE", { 1.0f, 1.0f } } }), false },
        // Clicks ringing through a receiver's filter made "HI HI FE E 5E 5 EE",
        // its 5s and F sure: groups of dots are no beacon's.
        { "groups of dots", reading({ { "FE", { 0.9f, 1.0f } }, { "55", { 0.9f, 0.9f } }, { "5E", { 0.9f, 1.0f } } }),
            false },
        { "a 5 among digits with dashes", reading({ { "5A", { 0.9f, 0.9f } }, { "E7", { 1.0f, 0.9f } } }), true },
        // All 25 groups, and their telemetry mostly 55s and EEs, read sure:
        // a beacon's frame, which clicks do not make.
        { "a whole frame of dots", wholeFrame({ "55", "E5", "5E", "55", "EE", "4A" }), true },
        { "a whole frame of Es", wholeFrame({ "EE" }), false },
    };
    for (const Case& c : cases) {
        std::vector<DecodedFrame> frames;
        FrameAssembler assembler([](std::size_t frame) { return static_cast<double>(frame) * 0.01; }, 20.0, nullptr,
            [&](const DecodedFrame& f) { frames.push_back(f); });
        assembler.takeFrame(c.reading);
        EXPECT_EQ(frames.size(), c.told ? 1u : 0u) << c.name;
    }
}

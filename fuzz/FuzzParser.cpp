// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a paste: split into lines, parsed, and every accepted
// frame turned into readings and bar lengths.
#include "FuzzCheck.h"
#include "core/Channels.h"
#include "core/CwParser.h"
#include "core/Utf8.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using orvanedec::fuzz::check;

std::vector<std::string> splitLines(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < size; ++i) {
        const char ch = static_cast<char>(data[i]);
        if (ch == '\r' || ch == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(ch);
    }
    return lines;
}

void checkReading(int channel, double value, const char* separator)
{
    const std::string reading = orvanedec::FormatReading(value, separator);
    // An accepted field is at most 255, so no reading outgrows its six columns.
    check(reading.size() >= 2 && reading.size() <= 6);
    const double bar = orvanedec::BarLength(channel, reading, 1000, separator);
    check(std::isfinite(bar));
    check(std::fabs(bar - orvanedec::BarLength(channel, orvanedec::FormatReading(value), 1000)) < 1e-9);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The parser reads a line's head one code point at a time: exactly as the whole text decodes.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::u32string stepped;
    for (std::size_t at = 0; at < bytes.size();)
        stepped.push_back(orvanedec::NextCodePoint(bytes, at));
    check(stepped == orvanedec::DecodeUtf8(bytes));
    // The line without spaces, made from the bytes directly: as from the decoded text.
    std::u32string spaceless = stepped;
    std::erase_if(spaceless, [](char32_t c) { return c == U' ' || c == 0x3000; });
    check(orvanedec::WithoutSpaces(std::string(bytes)) == orvanedec::EncodeUtf8(spaceless));

    const std::vector<std::string> lines = splitLines(data, size);
    orvanedec::FrameTable table;
    int accepted = 0;
    const orvanedec::ParseOutcome outcome = orvanedec::ParseCwText(lines, table, [&] {
        ++accepted;
        check(table.FrameCount == accepted && table.CurrentFrame == 0);
    });
    check(table.FrameCount >= 0 && table.FrameCount <= orvanedec::FrameTable::MaxFrames);
    check(outcome != orvanedec::ParseOutcome::TooManyFrames || table.FrameCount == orvanedec::FrameTable::MaxFrames);

    for (int frame = 0; frame < table.FrameCount; ++frame) {
        for (int channel = 0; channel < orvanedec::FrameTable::ChannelCount; ++channel) {
            const double value = orvanedec::ChannelValue(channel, table.cell(frame, channel));
            check(std::isfinite(value));
            checkReading(channel, value, ".");
            checkReading(channel, value, ",");
        }
    }
    return 0;
}

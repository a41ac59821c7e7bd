// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CwParser.h"

#include "core/InvisibleCharacters.h"
#include "core/Utf8.h"

#include <algorithm>
#include <array>

namespace orvanedec {

namespace {

constexpr std::size_t FirstFieldPosition = 28; // character 29, counted from 0
constexpr std::size_t FieldsEndPosition = FirstFieldPosition + 2 * FrameTable::ChannelCount;
constexpr char32_t IdeographicSpace = 0x3000;

bool isSpace(char32_t c)
{
    return c == U' ' || c == IdeographicSpace;
}

// The start of removeSpaces(line), up to the end of the fields: a pasted line
// can run to megabytes, and nothing the parser reads lies beyond that.
std::u32string removeSpacesHead(const std::string& line)
{
    std::u32string head;
    for (std::size_t at = 0; at < line.size() && head.size() < FieldsEndPosition;) {
        const char32_t c = NextCodePoint(line, at);
        if (!isSpace(c))
            head.push_back(c);
    }
    return head;
}

} // namespace

std::string WithoutSpaces(const std::string& line)
{
    // Copied in runs of bytes rather than decoded and encoded again: the line
    // is made again at every keystroke, and a pasted one can run to
    // megabytes. A valid sequence encodes back to its own bytes; only a
    // malformed byte reads as something else.
    constexpr std::string_view EncodedReplacement = "\xEF\xBF\xBD";
    const std::string_view text(line);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t runEnd = at;
        while (runEnd < text.size() && static_cast<unsigned char>(text[runEnd]) < 0x80 && text[runEnd] != ' ')
            ++runEnd;
        out.append(text.substr(at, runEnd - at));
        if (runEnd == text.size())
            break;
        at = runEnd;
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        const std::size_t start = at;
        const char32_t c = NextCodePoint(text, at);
        if (c == ReplacementCharacter)
            out.append(EncodedReplacement);
        else if (!isSpace(c))
            out.append(text.substr(start, at - start));
    }
    return out;
}

bool FieldsMayBeShifted(const std::string& line)
{
    const std::u32string text = removeSpacesHead(line);
    const auto fieldsEnd = text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), FieldsEndPosition));
    return std::any_of(text.begin(), fieldsEnd, IsInvisibleCharacter);
}

bool FieldsHoldTab(const std::string& line)
{
    return removeSpacesHead(line).find(U'\t') != std::u32string::npos; // the head ends with the fields
}

namespace {

using Fields = std::array<std::u32string, FrameTable::ChannelCount>;

Fields cutFields(const std::u32string& text)
{
    Fields fields;
    for (std::size_t c = 0; c < fields.size(); ++c) {
        const std::size_t start = FirstFieldPosition + 2 * c;
        if (start < text.size())
            fields[c] = text.substr(start, 2);
    }
    return fields;
}

bool hasStartMark(const std::u32string& text)
{
    const std::u32string_view head = std::u32string_view(text).substr(0, 4);
    return head == U"HIHI" || head == U"hihi";
}

bool isHexDigit(char32_t c)
{
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'F') || (c >= U'a' && c <= U'f');
}

bool isHexField(const std::u32string& field)
{
    return !field.empty() && field.size() <= 2 && std::all_of(field.begin(), field.end(), isHexDigit);
}

} // namespace

ParseOutcome ParseCwText(std::span<const std::string> lines, FrameTable& table, const std::function<void()>& onAccepted)
{
    table.FrameCount = 0;
    for (const std::string& line : lines) {
        const std::u32string text = removeSpacesHead(line);
        const Fields fields = cutFields(text);
        const bool tableFull = table.FrameCount >= FrameTable::MaxFrames;
        // The fields are stored before they are tested, as long as there is a row for them.
        if (!tableFull)
            for (std::size_t c = 0; c < fields.size(); ++c)
                table.setCell(table.FrameCount, static_cast<int>(c), EncodeUtf8(fields[c]));

        if (table.FrameCount == 0 && !hasStartMark(text))
            return ParseOutcome::InvalidStart;
        if (std::any_of(fields.begin(), fields.end(), [](const auto& f) { return f.empty(); }))
            return ParseOutcome::Stopped;
        if (tableFull)
            return ParseOutcome::TooManyFrames;
        if (!std::all_of(fields.begin(), fields.end(), isHexField))
            return ParseOutcome::BadValue;

        table.CurrentFrame = 0;
        ++table.FrameCount;
        if (onAccepted)
            onAccepted();
    }
    return ParseOutcome::Complete;
}

} // namespace orvanedec

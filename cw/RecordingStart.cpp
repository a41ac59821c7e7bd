// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/RecordingStart.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>

namespace orvanedec::cw {

namespace {

// Date and time separators each used the same way twice; the time may use -, :, . or none.
const std::regex& Stamp()
{
    // Groups: 1 year, 2 date separator, 3 month, 4 day, 5 hour, 6 time separator, 7 minute, 8
    // second. FromMatch relies on these numbers. The back references \2 and \6 repeat the first
    // separator, even an empty one, so 2026-1221 does not match. Static, so the pattern is
    // compiled once.
    static const std::regex stamp(R"((\d{4})(-?)(\d{2})\2(\d{2})[T_ -](\d{2})([-:.]?)(\d{2})\6(\d{2}))");
    return stamp;
}

std::optional<std::int64_t> FromMatch(const std::cmatch& m)
{
    // The groups hold two or four digits, so stoi can neither fail nor overflow.
    auto number = [&](int i) { return std::stoi(m[i].str()); };
    using namespace std::chrono;
    const year_month_day date { year(number(1)), month(static_cast<unsigned>(number(3))),
        day(static_cast<unsigned>(number(4))) };
    const int hour = number(5), minute = number(7), second = number(8);
    // The pattern checks only digit counts; this turns away dates such as 30 February. Second 60
    // is let through for leap seconds and counts as second 0 of the next minute.
    if (!date.ok() || int(date.year()) < EarliestYear || int(date.year()) > LatestYear || hour > 23 || minute > 59
        || second > 60)
        return std::nullopt;
    const auto days = sys_days(date).time_since_epoch().count();
    // 1970-01-02 00:01:05 is day 1, giving 86400 + 0 + 60 + 5 = 86465.
    return std::int64_t(days) * 86400 + hour * 3600 + minute * 60 + second;
}

} // namespace

std::optional<std::int64_t> ParseUtcTime(std::string_view text)
{
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z'))
        text.remove_suffix(1);
    std::cmatch m;
    if (!std::regex_match(text.begin(), text.end(), m, Stamp()))
        return std::nullopt;
    return FromMatch(m);
}

namespace {

struct NameStamp {
    std::int64_t seconds;
    std::size_t position; // where the stamp begins in the name
};

// Goes through the matches from left to right and takes the first that stands clear of other
// digits and is a real date in range; a rejected one does not end the search. In 920261221_140312
// the match starts at the 2, and the 9 before it rules it out.
std::optional<NameStamp> FindNameStamp(std::string_view fileName)
{
    for (std::cregex_iterator it(fileName.begin(), fileName.end(), Stamp()), end; it != end; ++it) {
        const std::cmatch& m = *it;
        // Not part of a longer run of digits (a frequency, a serial number).
        const auto before = m.position(0), after = before + m.length(0);
        const bool digitBefore = before > 0 && std::isdigit(static_cast<unsigned char>(fileName[before - 1]));
        const bool digitAfter = std::size_t(after) < fileName.size()
            && std::isdigit(static_cast<unsigned char>(fileName[std::size_t(after)]));
        if (digitBefore || digitAfter)
            continue;
        if (auto seconds = FromMatch(m))
            return NameStamp { *seconds, std::size_t(before) };
    }
    return std::nullopt;
}

} // namespace

std::optional<std::int64_t> StartFromFileName(std::string_view fileName)
{
    if (auto stamp = FindNameStamp(fileName))
        return stamp->seconds;
    return std::nullopt;
}

std::string ObservationFromFileName(std::string_view fileName)
{
    const auto stamp = FindNameStamp(fileName);
    // The stamp needs an underscore before it and at least one character before that.
    if (!stamp || stamp->position < 2 || fileName[stamp->position - 1] != '_')
        return {};
    const std::string_view before = fileName.substr(0, stamp->position - 1);
    // In satnogs_1234567_2026-12-21T14-03-12.ogg the stamp is at 16, the text before it is
    // satnogs_1234567, and the cut at 7 leaves 1234567. A cut at 0 would mean no network name.
    const auto cut = before.rfind('_');
    if (cut == std::string_view::npos || cut == 0)
        return {};
    const std::string_view number = before.substr(cut + 1);
    // Up to 18 digits always fit a signed 64-bit integer.
    const bool digits = !number.empty() && number.size() <= 18 && std::all_of(number.begin(), number.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
    return digits ? std::string(number) : std::string();
}

RecordingStart FindRecordingStart(const std::string& path, double durationSeconds, std::optional<std::int64_t> given)
{
    if (given)
        return { *given, RecordingStart::Source::Given };
    const std::filesystem::path file(path);
    // Only the last path component is searched, so a dated folder does not count.
    if (auto stamped = StartFromFileName(file.filename().string()))
        return { *stamped, RecordingStart::Source::FileName };
    std::error_code ec;
    // With the error code, a file whose time cannot be read gives source Unknown instead of an
    // exception.
    const auto written = std::filesystem::last_write_time(file, ec);
    if (ec)
        return {};
    using namespace std::chrono;
    const auto end = floor<seconds>(file_clock::to_sys(written)).time_since_epoch().count();
    // The modification time is taken as the recording's end: 1000.9 s with a length of 59.6 s
    // gives 1000 - 60 = 940.
    return { std::int64_t(end) - std::llround(durationSeconds), RecordingStart::Source::FileTime };
}

} // namespace orvanedec::cw

// SPDX-License-Identifier: GPL-3.0-or-later
// When a recording began, in UTC: from a time the user gave, the time stamp
// in its file name, or else its modification time less its length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanedec::cw {

// The years a time this program takes may lie in: before 1970 or so late
// that a recording's length runs past year 9999, a stamp is not a time of
// this beacon, and the formats that carry it cannot write it.
inline constexpr int EarliestYear = 1970;
inline constexpr int LatestYear = 9998;

// A date and time such as 2026-12-21T14-03-12, 2026-12-21 14:03:12Z or
// 20261221_140312, taken as UTC, in seconds since 1970-01-01. The whole text
// must be the stamp (a trailing Z allowed).
std::optional<std::int64_t> ParseUtcTime(std::string_view text);

// The first such stamp inside a file name ("satnogs_12345_2026-12-21T14-03-12.ogg").
std::optional<std::int64_t> StartFromFileName(std::string_view fileName);

// The observation number of a ground-station network's recording, the run of
// digits between the network's name and the stamp
// ("satnogs_1234567_2026-12-21T14-03-12.ogg" gives "1234567"); empty otherwise.
std::string ObservationFromFileName(std::string_view fileName);

struct RecordingStart {
    enum class Source { Given, FileName, FileTime, Unknown };
    std::int64_t utcSeconds = 0;
    Source source = Source::Unknown;
    bool estimated() const { return source == Source::FileTime || source == Source::Unknown; }
};

// given (the user's) wins over the file name, which wins over the file's time.
RecordingStart FindRecordingStart(
    const std::string& path, double durationSeconds, std::optional<std::int64_t> given = std::nullopt);

} // namespace orvanedec::cw

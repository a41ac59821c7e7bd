// SPDX-License-Identifier: GPL-3.0-or-later
// One frame as the database keeps it: time, source, line, raw fields, values.
#pragma once

#include "core/FrameTable.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

namespace orvanedec::history {

constexpr int ChannelCount = FrameTable::ChannelCount;

struct FrameRecord {
    QDateTime receivedUtc;
    bool estimatedTime = false;
    bool partial = false; // cut off by the start or end of the audio it was decoded from
    QString source;
    QString line; // the space-free frame line; empty for a frame read from a report
    std::array<QString, ChannelCount> raw; // the fields as cut; empty where a report does not tell
    std::array<double, ChannelCount> values {};
};

// The record of one space-free frame line: fields cut and converted as the
// main window does. Nothing when the line is not a complete frame.
std::optional<FrameRecord> RecordFromLine(
    const QString& line, const QDateTime& receivedUtc, const QString& source, bool estimatedTime);

// The eleven readings ("####.0", '.') joined by spaces: what two frames share
// when one of them came from a report and only its readings are known.
QString ReadingsKey(const std::array<double, ChannelCount>& values);

// Column names with their units, in channel order: "solar_current_mA", ...
const std::array<QString, ChannelCount>& ChannelColumnNames();

} // namespace orvanedec::history

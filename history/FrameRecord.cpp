// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/FrameRecord.h"

#include "core/Channels.h"
#include "core/CwParser.h"

#include <string>
#include <vector>

namespace orvanedec::history {

// Turns one beacon line into the record that the history keeps, and gives the readings text and
// column names that go with such records. RecordFromLine passes the line to ParseCwText, takes the
// last frame of the table it fills and converts each cell with ChannelValue. Channel order ties
// the parts together: index c means the same channel in raw, in values and in ChannelColumnNames.
std::optional<FrameRecord> RecordFromLine(
    const QString& line, const QDateTime& receivedUtc, const QString& source, bool estimatedTime)
{
    // The core's parser cuts and checks the fields; a lone line must carry the
    // start mark for it, so one is put in front and the fields cut behind it.
    const std::string text = line.toStdString();
    // Only a mark wholly in capitals or wholly in small letters counts; a line starting with
    // "Hihi" is treated as unmarked.
    const bool marked = line.startsWith(QLatin1String("HIHI")) || line.startsWith(QLatin1String("hihi"));
    std::vector<std::string> lines;
    if (!marked)
        lines.push_back(std::string("HIHI") + std::string(45, '0'));
    lines.push_back(text);
    FrameTable table;
    const ParseOutcome outcome = ParseCwText(lines, table);
    // A complete parse is not enough: the table must hold one frame for a marked line, or two with
    // the filler, or the last frame might not be this line.
    if (outcome != ParseOutcome::Complete || table.FrameCount != static_cast<int>(lines.size()))
        return std::nullopt;

    FrameRecord record;
    record.receivedUtc = receivedUtc.toUTC();
    record.estimatedTime = estimatedTime;
    record.source = source;
    record.line = line;
    const int frame = table.FrameCount - 1;
    for (int c = 0; c < ChannelCount; ++c) {
        const RawField& field = table.cell(frame, c);
        // The stored text is put in capitals, while the value is computed from the field as it was
        // cut.
        record.raw[static_cast<std::size_t>(c)] = QString::fromStdString(field).toUpper();
        record.values[static_cast<std::size_t>(c)] = ChannelValue(c, field);
    }
    return record;
}

QString ReadingsKey(const std::array<double, ChannelCount>& values)
{
    QStringList readings;
    // Values are compared by their printed form, so two that differ only beyond what FormatReading
    // prints give the same key.
    for (double value : values)
        readings << QString::fromStdString(FormatReading(value));
    return readings.join(u' ');
}

const std::array<QString, ChannelCount>& ChannelColumnNames()
{
    // The order is that of the channel index. Each name needs its unit behind the last underscore,
    // because the export cuts there to name the raw column.
    static const std::array<QString, ChannelCount> names {
        QStringLiteral("solar_current_mA"),
        QStringLiteral("battery_current_mA"),
        QStringLiteral("battery_voltage_V"),
        QStringLiteral("middle_voltage_V"),
        QStringLiteral("bus_voltage_V"),
        QStringLiteral("dud_tx_power_mW"),
        QStringLiteral("structure1_temp_C"),
        QStringLiteral("structure2_temp_C"),
        QStringLiteral("structure3_temp_C"),
        QStringLiteral("structure4_temp_C"),
        QStringLiteral("battery_cell_temp_C"),
    };
    return names;
}

} // namespace orvanedec::history

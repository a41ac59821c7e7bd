// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/HistoryColumns.h"

#include "core/Channels.h"

namespace orvanedec {

// Builds the text that the history table displays: a list of columns, each pairing a title with a
// function that renders one cell from a stored frame. Channel titles and units are cut from the
// Channels table, so a heading and its readings go by the same channel index. The column functions
// call the small helpers here for times and readings, which keeps their format in one place.
QString ChannelUnit(int channel)
{
    QString suffix = QString::fromUtf8(Channels[channel].suffix.data(), qsizetype(Channels[channel].suffix.size()));
    suffix = suffix.trimmed();
    return suffix.mid(1, suffix.size() - 2); // " [mA]" -> "mA"
}

QString ChannelTitle(int channel)
{
    const auto& label = Channels[channel].label;
    return QString::fromUtf8(label.data(), qsizetype(label.size())).trimmed()
        + QStringLiteral(" [%1]").arg(ChannelUnit(channel));
}

QString ReadingText(double value)
{
    return QString::fromStdString(FormatReading(value));
}

QString UtcText(const QDateTime& moment)
{
    return moment.toUTC().toString(Qt::ISODate);
}

QList<HistoryColumn> StandardHistoryColumns()
{
    QList<HistoryColumn> columns;
    columns.append({ QStringLiteral("Time (UTC)"),
        [](const history::StoredFrame& frame) {
            const QString text = UtcText(frame.record.receivedUtc);
            return frame.record.estimatedTime ? text + QStringLiteral(" (estimated)") : text;
        },
        Qt::AlignLeft | Qt::AlignVCenter, -1, 20 });
    columns.append({ QStringLiteral("Source"), [](const history::StoredFrame& frame) { return frame.record.source; },
        Qt::AlignLeft | Qt::AlignVCenter, -1, 24 });
    // The function takes channel by value because it stays in the column and runs long after the
    // loop has ended. The same index is stored beside it, so the model can find the limits for
    // these cells.
    for (int channel = 0; channel < history::ChannelCount; ++channel)
        columns.append({ ChannelTitle(channel),
            [channel](const history::StoredFrame& frame) { return ReadingText(frame.record.values[channel]); },
            Qt::AlignRight | Qt::AlignVCenter, channel, 6 });
    columns.append(
        { QStringLiteral("Seen"), [](const history::StoredFrame& frame) { return QString::number(frame.seen); },
            Qt::AlignRight | Qt::AlignVCenter, -1, 4 });
    return columns;
}

} // namespace orvanedec

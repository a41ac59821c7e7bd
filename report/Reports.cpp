// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/Reports.h"

#include "core/Channels.h"

#include <QLocale>

namespace orvanedec {

// Turns decoded channel fields into text: single readings, fixed-width lines, a listing of one
// frame and a report of a whole table. ReadingOf() formats a raw field, ChannelLine() frames the
// result with the channel's label and suffix, and both builders stack those lines under a dated
// header. The listing takes finished readings from its caller, while the report formats each cell
// itself.
QString ReadingSeparator()
{
    return QLocale::system().decimalPoint();
}

QString ReadingOf(int channel, const RawField& field, const QString& separator)
{
    return QString::fromStdString(FormatReading(ChannelValue(channel, field), separator.toStdString()));
}

QString JustifyReading(const QString& text)
{
    return text.rightJustified(6, u' ');
}

QString DateStamp(const QDate& date)
{
    // arg() with a plain %1 ignores the locale, so the year is never grouped as "2,009".
    return QStringLiteral("YMD %1.%2.%3").arg(date.year()).arg(date.month()).arg(date.day());
}

QString ChannelLine(int channel, const QString& reading)
{
    // at() throws for a channel outside the table instead of reading past it.
    const ChannelSpec& row = Channels.at(static_cast<std::size_t>(channel));
    return QString::fromUtf8(row.label.data(), static_cast<qsizetype>(row.label.size())) + JustifyReading(reading)
        + QString::fromUtf8(row.suffix.data(), static_cast<qsizetype>(row.suffix.size()));
}

QString BuildFrameListing(
    const QString& frameNumber, const QString& frameCount, const QStringList& readings, const QDate& date)
{
    QStringList lines;
    lines << DateStamp(date) + QStringLiteral(" [#") + frameNumber + u'/' + frameCount + u']';
    // value() yields an empty string past the end of the list, so a short list still gives every
    // channel its line, with six blanks for the reading.
    for (int c = 0; c < FrameTable::ChannelCount; ++c)
        lines << ChannelLine(c, readings.value(c));
    return lines.join(ReportLineBreak);
}

QString BuildAllDataReport(const FrameTable& table, const QDate& date, const QString& separator)
{
    QString blocks;
    // The count comes with the table, so it is held to 0..MaxFrames before it is used to index
    // cells.
    const int count = std::clamp<int>(table.FrameCount, 0, FrameTable::MaxFrames);
    for (int frame = 0; frame < count; ++frame) {
        blocks += QStringLiteral("[#%1/%2]").arg(frame + 1).arg(table.FrameCount) + ReportLineBreak;
        for (int c = 0; c < FrameTable::ChannelCount; ++c)
            blocks += ChannelLine(c, ReadingOf(c, table.cell(frame, c), separator)) + ReportLineBreak;
        blocks += ReportLineBreak;
    }
    return DateStamp(date) + QStringLiteral(" all_data") + ReportLineBreak + ReportLineBreak + blocks;
}

QString BuildAllDataReport(const FrameTable& table)
{
    const QDate today = QDate::currentDate();
    return BuildAllDataReport(table, today, ReadingSeparator());
}

QString InvisibleCharacterWarning(const QStringList& frameNumbers)
{
    if (frameNumbers.isEmpty())
        return {};
    if (frameNumbers.size() == 1)
        return QStringLiteral("Frame %1 holds an invisible character: its readings may be shifted")
            .arg(frameNumbers.front());
    return QStringLiteral("Frames %1 hold invisible characters: their readings may be shifted")
        .arg(frameNumbers.join(QStringLiteral(", ")));
}

} // namespace orvanedec

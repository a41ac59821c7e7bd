// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Import.h"

#include "history/Stamps.h"

#include "core/Channels.h"
#include "report/OutputFiles.h"
#include "report/ShownText.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

namespace orvanedec::history {

namespace {

// Two upper-case digits with a leading zero, so 10 gives "0A" and 196 gives "C4".
QString HexField(int r)
{
    return QStringLiteral("%1").arg(r, 2, 16, QChar(u'0')).toUpper();
}

// For each channel, the raw values that give each reading ("####.0", '.').
const std::array<QHash<QString, QList<int>>, ChannelCount>& RawByReading()
{
    // Built once, on the first call, by formatting all 256 raw values of each channel. The keys
    // are texts made by FormatReading, so a lookup succeeds only when the report's text equals
    // that output character for character.
    static const auto table = [] {
        std::array<QHash<QString, QList<int>>, ChannelCount> byReading;
        for (int c = 0; c < ChannelCount; ++c)
            for (int r = 0; r < 256; ++r)
                byReading[static_cast<std::size_t>(c)]
                         [QString::fromStdString(FormatReading(ChannelValue(c, HexField(r).toStdString())))]
                             .append(r);
        return byReading;
    }();
    return table;
}

QString NoFrames(const QString& name, const QString& why)
{
    return QStringLiteral("%1 holds no frames: %2.").arg(name, why);
}

// The blocks of an all-data report: "[#i/n]", eleven channel lines, a blank line.
std::optional<QList<std::array<QString, ChannelCount>>> ReportReadings(const QStringList& lines, QString* why)
{
    // At most nine digits, so that toInt cannot overflow: 999999999 still fits an int.
    static const QRegularExpression numberLine(QStringLiteral("^\\[#(\\d{1,9})/(\\d{1,9})\\]$"));
    // Exactly one decimal, after a point or a comma; the digits before it may be absent. "-12,3"
    // and ".5" pass, "12" and "1.25" do not.
    static const QRegularExpression reading(QStringLiteral("^-?\\d*[.,]\\d$"));
    QList<std::array<QString, ChannelCount>> frames;
    // Skips the date line and the blank line after it, which the caller has already checked.
    qsizetype i = 2;
    // -1 until the first block states the total; the later blocks must then repeat it.
    int count = -1;
    // An empty line where a number line would stand ends the frames. If that happens at once, the
    // result is an empty list and not an error, and the caller words that case itself.
    while (i < lines.size() && !lines[i].isEmpty()) {
        const QRegularExpressionMatch number = numberLine.match(lines[i]);
        // Numbers must run 1, 2, 3 without a gap, so a missing, doubled or reordered block is
        // refused. After two frames only "[#3/n]" is accepted, with the same n as before.
        if (!number.hasMatch() || number.capturedView(1).toInt() != frames.size() + 1
            || (count >= 0 && number.capturedView(2).toInt() != count)) {
            *why = QStringLiteral("line %1 is not the number of frame %2").arg(i + 1).arg(frames.size() + 1);
            return std::nullopt;
        }
        count = number.capturedView(2).toInt();
        std::array<QString, ChannelCount> readings;
        for (int c = 0; c < ChannelCount; ++c) {
            // The readings follow the number line directly: for a block at index 2 the first
            // channel is at index 3.
            const qsizetype at = i + 1 + c;
            const ChannelSpec& channel = Channels[static_cast<std::size_t>(c)];
            const QString label
                = QString::fromLatin1(channel.label.data(), static_cast<qsizetype>(channel.label.size()));
            const QString suffix
                = QString::fromLatin1(channel.suffix.data(), static_cast<qsizetype>(channel.suffix.size()));
            // A text cut off inside a block yields an empty line here, which fails the reading
            // check below instead of reading past the end.
            const QString text = at < lines.size() ? lines[at] : QString();
            // A line with the wrong label or suffix becomes an empty value, so one check covers
            // both a misplaced line and a malformed number.
            const QString value = text.startsWith(label) && text.endsWith(suffix)
                ? text.mid(label.size(), text.size() - label.size() - suffix.size()).trimmed()
                : QString();
            if (!reading.match(value).hasMatch()) {
                *why = QStringLiteral("line %1 is not a reading of %2").arg(at + 1).arg(label.trimmed());
                return std::nullopt;
            }
            readings[static_cast<std::size_t>(c)] = QString(value).replace(u',', u'.');
        }
        frames.append(readings);
        // Now at the line after the block, which is either blank or past the end of the text.
        i += 1 + ChannelCount;
        if (i < lines.size() && !lines[i].isEmpty()) {
            *why = QStringLiteral("line %1 should be blank").arg(i + 1);
            return std::nullopt;
        }
        ++i;
    }
    // Catches a report cut off cleanly between two blocks, which the checks inside the loop cannot
    // see.
    if (count >= 0 && frames.size() != count) {
        *why = QStringLiteral("it ends after %1 of its %2 frames").arg(frames.size()).arg(count);
        return std::nullopt;
    }
    // Further blank lines at the end are accepted; any other text is refused, so that frames after
    // a stray gap are not dropped silently.
    for (; i < lines.size(); ++i)
        if (!lines[i].isEmpty()) {
            *why = QStringLiteral("line %1 follows the last frame").arg(i + 1);
            return std::nullopt;
        }
    return frames;
}

// Turns the rounded texts of one frame back into values, exact where the text identifies a single
// raw value and as printed otherwise.
FrameRecord RecordFromReadings(const std::array<QString, ChannelCount>& readings)
{
    FrameRecord record;
    for (int c = 0; c < ChannelCount; ++c) {
        const auto i = static_cast<std::size_t>(c);
        // A reading that only one raw value gives tells the field, and so the exact value.
        const QList<int> raws = RawByReading()[i].value(readings[i]);
        if (raws.size() == 1) {
            record.raw[i] = HexField(raws.front());
            record.values[i] = ChannelValue(c, record.raw[i].toStdString());
        } else {
            // Several raw values print this text, or none does. The raw field is not filled,
            // because choosing one would be a guess, and the value has just the one decimal of the
            // report.
            record.values[i] = readings[i].toDouble();
        }
    }
    return record;
}

} // namespace

// Shared by the paste log and beacon text paths. On a wrong start or a bad field it returns the
// outcome with no lines, so callers must look at the outcome first to word their error.
DecodedPaste DecodePaste(const QStringList& lines)
{
    DecodedPaste decoded;
    const std::vector<std::string> utf8 = ToUtf8Lines(lines);
    FrameTable table;
    decoded.outcome = ParseCwText(utf8, table);
    if (decoded.outcome == ParseOutcome::InvalidStart || decoded.outcome == ParseOutcome::BadValue)
        return decoded;
    // Bounded by both the frame count and the number of lines, so the index stays valid if the two
    // differ.
    for (int i = 0; i < table.FrameCount && i < static_cast<int>(utf8.size()); ++i)
        decoded.lines << QString::fromStdString(WithoutSpaces(utf8[static_cast<std::size_t>(i)]));
    return decoded;
}

namespace {

// A text of beacon lines under a name that tells no time.
ParsedFile ParseBeaconText(
    const QStringList& lines, const QString& name, const QDateTime& modified, const QDateTime& start)
{
    ParsedFile parsed;
    const DecodedPaste paste = DecodePaste(lines);
    if (paste.outcome == ParseOutcome::InvalidStart) {
        parsed.error = QStringLiteral("%1 cannot be imported: it is not a paste log (orvanecw<date>_<time>_log.txt), "
                                      "an all-data report (..._all.txt), or a text whose first line is a beacon line "
                                      "starting with HI HI.")
                           .arg(name);
        return parsed;
    }
    if (paste.outcome == ParseOutcome::BadValue) {
        parsed.error = NoFrames(name, QStringLiteral("a field is not hexadecimal, so the text was rejected"));
        return parsed;
    }
    QDateTime utc;
    bool estimated = false;
    // A start time given by the user wins over the file's modification time and does not mark the
    // frames as estimated.
    if (start.isValid()) {
        utc = start.toUTC();
        parsed.timeFrom = QStringLiteral("the start time given, %1").arg(utc.toString(Qt::ISODate));
    } else if (modified.isValid()) {
        utc = modified.toUTC();
        estimated = true;
        parsed.timeFrom = QStringLiteral("the file's modification time, %1, an estimate (give the time the "
                                         "reception began with --start)")
                              .arg(utc.toString(Qt::ISODate));
    } else {
        parsed.error = QStringLiteral("%1 cannot be imported: its name tells no time and the file has no "
                                      "modification time; give the time the reception began.")
                           .arg(name);
        return parsed;
    }
    parsed.kind = ImportKind::BeaconText;
    // A line that yields no record is skipped without an error. The frames kept all carry the same
    // time, that of the whole text.
    for (const QString& line : paste.lines)
        if (auto record = RecordFromLine(line, utc, name, estimated))
            parsed.frames.append(*record);
    if (parsed.frames.isEmpty())
        parsed.error = NoFrames(name, QStringLiteral("its first line is not a whole frame"));
    return parsed;
}

} // namespace

// The file's name decides how its content is read. A name without a stamp leads to the beacon text
// path, the only one that uses the start argument; stamped names lead to the paste log or report
// path, or to a refusal for listings.
ParsedFile ParseImportFile(
    const QByteArray& bytes, const QString& fileName, const QDateTime& modified, const QDateTime& start)
{
    ParsedFile parsed;
    // Escaped once here, because the name goes into the error messages and is also stored as the
    // source of each frame.
    const QString name = EscapeControls(QFileInfo(fileName).fileName());
    const auto stamped = ParseStampedName(name);
    if (!stamped) {
        QStringDecoder decode(QStringConverter::System);
        return ParseBeaconText(SplitLogLines(decode(bytes)), name, modified, start);
    }
    if (stamped->suffix == ListingSuffix) {
        parsed.error = QStringLiteral("%1 is a frame listing: only paste logs (_log.txt), all-data reports "
                                      "(_all.txt) and texts of beacon lines can be imported.")
                           .arg(name);
        return parsed;
    }
    parsed.timeFrom = QStringLiteral("from its name");
    // Written in the system code page, as the program writes them.
    QStringDecoder decode(QStringConverter::System);
    const QStringList lines = SplitLogLines(decode(bytes));

    if (stamped->suffix == LogSuffix) {
        parsed.kind = ImportKind::PasteLog;
        const DecodedPaste paste = DecodePaste(lines);
        if (paste.outcome == ParseOutcome::InvalidStart) {
            parsed.error = NoFrames(name, QStringLiteral("its first line lacks the HI HI start mark"));
            return parsed;
        }
        if (paste.outcome == ParseOutcome::BadValue) {
            parsed.error = NoFrames(name, QStringLiteral("a field is not hexadecimal, so the paste was rejected"));
            return parsed;
        }
        const auto time = ResolveStamp(*stamped, modified);
        for (const QString& line : paste.lines)
            if (auto record = RecordFromLine(line, time->utc, name, time->estimated)) {
                // The stored line keeps the character; the import says what it may have done.
                if (FieldsMayBeShifted(line.toStdString()))
                    parsed.shiftedFrames << QString::number(parsed.frames.size() + 1);
                // Appended after the shift check, which therefore numbers the frame as size + 1:
                // the first frame is noted as 1.
                parsed.frames.append(*record);
            }
        if (parsed.frames.isEmpty())
            parsed.error = NoFrames(name, QStringLiteral("its first line is not a whole frame"));
        return parsed;
    }

    // Neither a listing nor a log, so the content has to prove that it is a report; on a failed
    // check the kind goes back to Unknown.
    parsed.kind = ImportKind::Report;
    // Month and day carry no leading zero: "YMD 2024.3.7 all_data" matches, "YMD 2024.03.07
    // all_data" does not.
    static const QRegularExpression header(QStringLiteral("^YMD (\\d{4})\\.([1-9]\\d?)\\.([1-9]\\d?) all_data$"));
    const QRegularExpressionMatch date = lines.isEmpty() ? QRegularExpressionMatch() : header.match(lines.front());
    // The size is tested before lines[1] is read. ReportReadings relies on both lines being there,
    // as it starts at the third.
    if (!date.hasMatch() || lines.size() < 2 || !lines[1].isEmpty()) {
        parsed.kind = ImportKind::Unknown;
        parsed.error = QStringLiteral("%1 is not an all-data report: it does not begin with \"YMD <date> all_data\" "
                                      "and a blank line.")
                           .arg(name);
        return parsed;
    }
    QString why;
    const auto readings = ReportReadings(lines, &why);
    if (!readings) {
        parsed.kind = ImportKind::Unknown;
        parsed.error = QStringLiteral("%1 is not an all-data report: %2.").arg(name, why);
        return parsed;
    }
    // The layout was right, so the kind stays Report although there is nothing to import.
    if (readings->isEmpty()) {
        parsed.error = NoFrames(name, QStringLiteral("the report is empty"));
        return parsed;
    }
    const QDate written(date.capturedView(1).toInt(), date.capturedView(2).toInt(), date.capturedView(3).toInt());
    // The header's date settles the name's date; a header that disagrees with
    // the name leaves the name's own candidates, and the time estimated.
    auto time = ResolveStamp(*stamped, modified, written);
    if (!time) {
        time = ResolveStamp(*stamped, modified);
        // Set whatever the second call concluded, since the two dates contradict each other.
        time->estimated = true;
    }
    for (const auto& frame : *readings) {
        FrameRecord record = RecordFromReadings(frame);
        // A report gives one time for the whole file, so its frames share it. No beacon line is
        // set, as the report holds readings only.
        record.receivedUtc = time->utc;
        record.estimatedTime = time->estimated;
        record.source = name;
        parsed.frames.append(record);
    }
    return parsed;
}

} // namespace orvanedec::history

// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Export.h"

#include "history/FrameReader.h"

#include <QSqlError>
#include <QSqlQuery>

#include <charconv>

namespace orvanedec::history {

namespace {

// Rows are written in chunks of this many, with a progress call after each.
constexpr qint64 ChunkRows = 2000;

// Swaps the unit behind the last underscore for "raw": "solar_current_mA" gives
// "solar_current_raw" and "battery_cell_temp_C" gives "battery_cell_temp_raw". channel must lie in
// 0 to ChannelCount - 1, since the index is not checked.
QString RawName(int channel)
{
    const QString& name = ChannelColumnNames()[static_cast<std::size_t>(channel)];
    return name.left(name.lastIndexOf(u'_')) + QStringLiteral("_raw");
}

// Digits written by hand: QDateTime::toString and QString::number were half
// the cost of a million-row export.
void AppendDigits(QString& out, qint64 value, int width)
{
    // The largest qint64 has 19 digits, so 20 places hold any value as long as width stays at 20
    // or less. value must not be negative: its remainders would give characters below '0'.
    char digits[20];
    int n = 0;
    // The digits come out last first and are copied back in reverse below. The body runs at least
    // once, so 0 gives "0", and goes on with zeros until width is reached: 7 with width 2 gives
    // "07".
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 || n < width);
    while (n > 0)
        out += QLatin1Char(digits[--n]);
}

// "2026-12-21T14:03:12.250Z"
void AppendTime(QString& out, const QDateTime& time)
{
    constexpr qint64 DayMs = 86'400'000;
    constexpr qint64 JulianDayOf1970 = 2'440'588;
    const qint64 ms = time.toMSecsSinceEpoch();
    // Division in C++ rounds towards zero, but a time before 1970 belongs to the day that began
    // before it. So -1 ms gives day -1, not day 0, and inDay below becomes 86,399,999 rather than
    // a negative number.
    const qint64 days = ms >= 0 ? ms / DayMs : (ms - DayMs + 1) / DayMs;
    const QDate date = QDate::fromJulianDay(days + JulianDayOf1970);
    // The fixed layout has room for four year digits and no sign; other years are left to Qt.
    if (date.year() < 0 || date.year() > 9999) {
        out += time.toUTC().toString(Qt::ISODateWithMs);
        return;
    }
    const qint64 inDay = ms - days * DayMs;
    AppendDigits(out, date.year(), 4);
    out += u'-';
    AppendDigits(out, date.month(), 2);
    out += u'-';
    AppendDigits(out, date.day(), 2);
    out += u'T';
    // For 14:03:12.250, inDay is 50,592,250: divided by 3,600,000 it gives 14, by 60,000 it gives
    // 843, whose remainder by 60 is 3, and the next two steps give 12 and 250.
    AppendDigits(out, inDay / 3'600'000, 2);
    out += u':';
    AppendDigits(out, inDay / 60'000 % 60, 2);
    out += u':';
    AppendDigits(out, inDay / 1000 % 60, 2);
    out += u'.';
    AppendDigits(out, inDay % 1000, 3);
    out += u'Z';
}

QString Time(const StoredFrame& frame)
{
    QString text;
    AppendTime(text, frame.record.receivedUtc);
    return text;
}

// The shortest text that reads back as the same double, '.' in every locale.
void AppendNumber(QString& out, double value)
{
    char text[32];
    // to_chars writes no terminating zero, so the length has to come from the end pointer it
    // returns. The shortest form of a double takes at most 24 characters, which fit the buffer.
    const auto written = std::to_chars(text, text + sizeof text, value);
    out += QLatin1StringView(text, written.ptr);
}

QString Number(double value)
{
    QString text;
    AppendNumber(text, value);
    return text;
}

bool NeedsQuotes(const QString& text)
{
    for (const QChar ch : text)
        if (ch == u',' || ch == u'"' || ch == u'\r' || ch == u'\n')
            return true;
    return false;
}

void AppendCsvField(QString& out, const QString& text)
{
    if (!NeedsQuotes(text)) {
        out += text;
        return;
    }
    out += u'"';
    // A quote inside a quoted field is doubled, so a"b,c is written as "a""b,c". The replacement
    // works on a copy because the text belongs to the caller's frame.
    out += QString(text).replace(u'"', QStringLiteral("\"\""));
    out += u'"';
}

// The order here must match ExportFieldNames: five fixed fields, the raw fields, the values, then
// partial. Nothing checks this at run time, so a field added in one place has to be added in the
// other and in JsonObject.
void AppendCsvRecord(QString& out, const StoredFrame& frame)
{
    AppendTime(out, frame.record.receivedUtc);
    out += frame.record.estimatedTime ? QLatin1StringView(",true,") : QLatin1StringView(",false,");
    AppendCsvField(out, frame.record.source);
    out += u',';
    AppendDigits(out, frame.seen, 1);
    out += u',';
    AppendCsvField(out, frame.record.line);
    for (const QString& raw : frame.record.raw) {
        out += u',';
        AppendCsvField(out, raw);
    }
    for (double value : frame.record.values) {
        out += u',';
        AppendNumber(out, value);
    }
    out += frame.record.partial ? QLatin1StringView(",true") : QLatin1StringView(",false");
}

} // namespace

const QStringList& ExportFieldNames()
{
    // Built on the first call and shared from then on. With eleven channels the list has 5 + 11 +
    // 11 + 1 = 28 names, and JsonObject looks them up by position.
    static const QStringList names = [] {
        QStringList list { QStringLiteral("received_utc"), QStringLiteral("estimated_time"), QStringLiteral("source"),
            QStringLiteral("seen"), QStringLiteral("line") };
        for (int c = 0; c < ChannelCount; ++c)
            list << RawName(c);
        for (const QString& name : ChannelColumnNames())
            list << name;
        // Last, so that the columns before it keep their places.
        list << QStringLiteral("partial");
        return list;
    }();
    return names;
}

QString CsvField(const QString& text)
{
    QString field;
    AppendCsvField(field, text);
    return field;
}

QString CsvHeader()
{
    // The names hold no comma, quote or line break, so they are joined without going through
    // CsvField.
    return ExportFieldNames().join(u',');
}

QString CsvRecord(const StoredFrame& frame)
{
    QString record;
    AppendCsvRecord(record, frame);
    return record;
}

QString JsonString(const QString& text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += u'"';
    for (const QChar ch : text) {
        if (ch == u'"' || ch == u'\\') {
            quoted += u'\\';
            quoted += ch;
        } else if (ch.unicode() < 0x20) {
            quoted += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QChar(u'0'));
        } else {
            quoted += ch;
        }
    }
    quoted += u'"';
    return quoted;
}

QString JsonObject(const StoredFrame& frame)
{
    // Written by hand rather than through QJsonObject, which would sort the
    // names: the fields keep the order of the CSV header.
    const QStringList& names = ExportFieldNames();
    QString object(u'{');
    // The comma goes in front of each field but number 0, so field 0 has to be written first.
    // value must already be JSON text, quoted by JsonString where it is a string.
    auto field = [&](qsizetype index, const QString& value) {
        if (index > 0)
            object += u',';
        object += u'"' + names[index] + QStringLiteral("\":") + value;
    };
    field(0, JsonString(Time(frame)));
    field(1, frame.record.estimatedTime ? QStringLiteral("true") : QStringLiteral("false"));
    field(2, JsonString(frame.record.source));
    field(3, QString::number(frame.seen));
    field(4, JsonString(frame.record.line));
    // With eleven channels the raw fields take places 5 to 15, the values 16 to 26, and partial
    // 27.
    for (int c = 0; c < ChannelCount; ++c)
        field(5 + c, JsonString(frame.record.raw[static_cast<std::size_t>(c)]));
    for (int c = 0; c < ChannelCount; ++c)
        field(5 + ChannelCount + c, Number(frame.record.values[static_cast<std::size_t>(c)]));
    field(5 + 2 * ChannelCount, frame.record.partial ? QStringLiteral("true") : QStringLiteral("false"));
    object += u'}';
    return object;
}

ExportResult ExportFrames(
    Database& db, const RowFilter& filter, ExportFormat format, QIODevice& out, const ExportProgress& progress)
{
    ExportResult result;
    // Counted by a query of its own before the rows are read; the total serves only the progress
    // calls and does not limit the loop.
    const qint64 total = CountRows(db, filter, &result.status);
    if (!result.status.ok())
        return result;
    FrameReader reader(db, filter);
    // A constructor cannot return a failure, so the reader keeps it in error(), which must be
    // looked at before the first row.
    if (!reader.error().isEmpty()) {
        result.status = { Failure::Other,
            QStringLiteral("The history database %1 cannot be exported: %2").arg(db.path(), reader.error()), {} };
        return result;
    }

    const bool csv = format == ExportFormat::Csv;
    QString chunk = csv ? CsvHeader() + QStringLiteral("\r\n") : QStringLiteral("[");
    // Sends the collected text to out and empties it. A write that takes fewer bytes than given
    // counts as a failure, and the status is set here so that the callers need only stop.
    auto flush = [&] {
        const QByteArray bytes = chunk.toUtf8();
        chunk.truncate(0); // keeps its capacity for the next chunk
        if (out.write(bytes) == bytes.size())
            return true;
        result.status
            = { Failure::Other, QStringLiteral("The export could not be written: %1").arg(out.errorString()), {} };
        return false;
    };
    StoredFrame frame;
    while (reader.next(frame)) {
        if (csv) {
            AppendCsvRecord(chunk, frame);
            chunk += QLatin1StringView("\r\n");
        } else
            chunk += (result.rows == 0 ? QStringLiteral("\n") : QStringLiteral(",\n")) + JsonObject(frame);
        ++result.rows;
        if (result.rows % ChunkRows == 0) {
            if (!flush())
                return result;
            // Cancelling leaves the chunks already written in out, and a JSON array without its
            // closing bracket; the caller learns of it from cancelled, as status stays ok.
            if (progress && !progress(result.rows, total)) {
                result.cancelled = true;
                return result;
            }
        }
    }
    // next() returns false at the end and on an error alike. Without this check a read that broke
    // off would pass for a complete export.
    if (!reader.error().isEmpty()) {
        result.status = { Failure::Other,
            QStringLiteral("The history database %1 cannot be exported: %2").arg(db.path(), reader.error()), {} };
        return result;
    }
    if (!csv)
        chunk += QStringLiteral("\n]\n");
    // Writes what is left below a full chunk and reports the final count: 5000 rows give calls at
    // 2000, 4000 and 5000. The answer is ignored because nothing remains to cancel.
    if (flush() && progress)
        progress(result.rows, total);
    return result;
}

} // namespace orvanedec::history

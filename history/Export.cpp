#include "history/Export.h"

#include "history/FrameRows.h"

#include <QSqlError>
#include <QSqlQuery>

namespace orvanedec::history {

namespace {

// Rows are written in chunks of this many, with a progress call after each.
constexpr qint64 ChunkRows = 2000;

QString RawName(int channel)
{
    const QString& name = ChannelColumnNames()[static_cast<std::size_t>(channel)];
    return name.left(name.lastIndexOf(u'_')) + QStringLiteral("_raw");
}

QString Time(const StoredFrame& frame)
{
    return frame.record.receivedUtc.toUTC().toString(Qt::ISODateWithMs);
}

// The shortest text that reads back as the same double, '.' in every locale.
QString Number(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

const QStringList& ExportFieldNames()
{
    static const QStringList names = [] {
        QStringList list { QStringLiteral("received_utc"), QStringLiteral("estimated_time"), QStringLiteral("source"),
            QStringLiteral("seen"), QStringLiteral("line") };
        for (int c = 0; c < ChannelCount; ++c)
            list << RawName(c);
        for (const QString& name : ChannelColumnNames())
            list << name;
        return list;
    }();
    return names;
}

QString CsvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString CsvHeader()
{
    return ExportFieldNames().join(u',');
}

QString CsvRecord(const StoredFrame& frame)
{
    QString record = Time(frame);
    record += frame.record.estimatedTime ? QStringLiteral(",true,") : QStringLiteral(",false,");
    record += CsvField(frame.record.source);
    record += u',' + QString::number(frame.seen) + u',' + CsvField(frame.record.line);
    for (const QString& raw : frame.record.raw)
        record += u',' + CsvField(raw);
    for (double value : frame.record.values)
        record += u',' + Number(value);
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
    for (int c = 0; c < ChannelCount; ++c)
        field(5 + c, JsonString(frame.record.raw[static_cast<std::size_t>(c)]));
    for (int c = 0; c < ChannelCount; ++c)
        field(5 + ChannelCount + c, Number(frame.record.values[static_cast<std::size_t>(c)]));
    object += u'}';
    return object;
}

ExportResult ExportFrames(
    Database& db, const RowFilter& filter, ExportFormat format, QIODevice& out, const ExportProgress& progress)
{
    ExportResult result;
    const qint64 total = CountRows(db, filter, &result.status);
    if (!result.status.ok())
        return result;
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT %1 FROM frames WHERE 1%2 ORDER BY received_ms DESC, id DESC")
                           .arg(FrameColumns(), FilterCondition(filter)))) {
        result.status = db.statusOf(query.lastError(), QStringLiteral("exporting"));
        return result;
    }
    BindFilter(query, filter);
    if (!query.exec()) {
        result.status = db.statusOf(query.lastError(), QStringLiteral("exporting"));
        return result;
    }

    const bool csv = format == ExportFormat::Csv;
    QString chunk = csv ? CsvHeader() + QStringLiteral("\r\n") : QStringLiteral("[");
    auto flush = [&] {
        const QByteArray bytes = chunk.toUtf8();
        chunk.clear();
        if (out.write(bytes) == bytes.size())
            return true;
        result.status
            = { Failure::Other, QStringLiteral("The export could not be written: %1").arg(out.errorString()), {} };
        return false;
    };
    while (query.next()) {
        const StoredFrame frame = FrameFromQuery(query);
        if (csv)
            chunk += CsvRecord(frame) + QStringLiteral("\r\n");
        else
            chunk += (result.rows == 0 ? QStringLiteral("\n") : QStringLiteral(",\n")) + JsonObject(frame);
        ++result.rows;
        if (result.rows % ChunkRows == 0) {
            if (!flush())
                return result;
            if (progress && !progress(result.rows, total)) {
                result.cancelled = true;
                return result;
            }
        }
    }
    if (query.lastError().type() != QSqlError::NoError) {
        result.status = db.statusOf(query.lastError(), QStringLiteral("exporting"));
        return result;
    }
    if (!csv)
        chunk += QStringLiteral("\n]\n");
    if (flush() && progress)
        progress(result.rows, total);
    return result;
}

} // namespace orvanedec::history

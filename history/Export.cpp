#include "history/Export.h"

namespace orvanedec::history {

const QStringList& ExportFieldNames()
{
    static const QStringList names;
    return names;
}
QString CsvHeader()
{
    return {};
}
QString CsvRecord(const StoredFrame&)
{
    return {};
}
QString JsonObject(const StoredFrame&)
{
    return {};
}
QString CsvField(const QString& text)
{
    return text;
}
ExportResult ExportFrames(Database&, const RowFilter&, ExportFormat, QIODevice&, const ExportProgress&)
{
    return {};
}

} // namespace orvanedec::history

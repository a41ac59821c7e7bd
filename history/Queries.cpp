#include "history/Queries.h"

namespace orvanedec::history {

RowPage QueryRows(Database&, const RowFilter&, int, const std::optional<PageKey>&, Status*)
{
    return {};
}
qint64 CountRows(Database&, const RowFilter&, Status*)
{
    return 0;
}
std::optional<StoredFrame> QueryFrame(Database&, qint64, Status*)
{
    return {};
}
std::optional<qint64> RowIndex(Database&, const RowFilter&, qint64, Status*)
{
    return {};
}
QStringList QuerySources(Database&, Status*)
{
    return {};
}
std::optional<TimeSpan> QueryTimeSpan(Database&, const RowFilter&, Status*)
{
    return {};
}
QList<Bucket> QueryDecimated(Database&, int, const RowFilter&, int, Status*)
{
    return {};
}
std::optional<StoredFrame> QueryNearest(Database&, const RowFilter&, const QDateTime&, Status*)
{
    return {};
}

RowPage QueryRowsAt(Database&, const RowFilter&, qint64, int, Status*)
{
    return {};
}

} // namespace orvanedec::history

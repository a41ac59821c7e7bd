#include "history/FrameRecord.h"

namespace orvanedec::history {

std::optional<FrameRecord> RecordFromLine(const QString&, const QDateTime&, const QString&, bool)
{
    return {};
}
QString ReadingsKey(const std::array<double, ChannelCount>&)
{
    return {};
}
const std::array<QString, ChannelCount>& ChannelColumnNames()
{
    static const std::array<QString, ChannelCount> names {};
    return names;
}

} // namespace orvanedec::history

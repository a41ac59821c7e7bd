#include "history/Stamps.h"

namespace orvanedec::history {

std::optional<StampedName> ParseStampedName(const QString&)
{
    return {};
}
std::optional<ResolvedTime> ResolveStamp(const StampedName&, const QDateTime&, const QDate&)
{
    return {};
}

} // namespace orvanedec::history

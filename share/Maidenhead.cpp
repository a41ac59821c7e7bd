// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/Maidenhead.h"

#include "core/Maidenhead.h"

namespace orvanedec::share {

bool IsValidPosition(const GeoPosition& position)
{
    return core::IsValidPosition({ position.latitude, position.longitude });
}

std::optional<GeoPosition> LocatorToPosition(QStringView locator)
{
    // Anything outside ASCII is no locator; toLatin1 would turn it into '?'.
    std::string ascii;
    for (const QChar c : locator) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
        ascii += char(c.unicode());
    }
    const auto position = core::LocatorToPosition(ascii);
    if (!position)
        return std::nullopt;
    return GeoPosition { position->latitude, position->longitude };
}

std::optional<QString> PositionToLocator(const GeoPosition& position)
{
    const auto locator = core::PositionToLocator({ position.latitude, position.longitude });
    if (!locator)
        return std::nullopt;
    return QString::fromStdString(*locator);
}

} // namespace orvanedec::share

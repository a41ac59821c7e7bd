// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/Maidenhead.h"

#include "core/Maidenhead.h"

namespace orvanedec::share {

// Bridges Qt strings and GeoPosition to the locator conversions in core, and reads a position from
// typed fields. The grid arithmetic and the range check are core's; what is added here is the text
// handling and the messages for the dialog.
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

std::optional<GeoPosition> PositionFromFields(
    const QString& locator, const QString& latitude, const QString& longitude, QString* problem)
{
    // Cleared first, so that with an empty result the caller can tell fields left blank (no text)
    // from a bad entry (a reason). The pointer must not be null.
    problem->clear();
    if (!locator.isEmpty()) {
        const std::optional<GeoPosition> position = LocatorToPosition(locator);
        if (!position)
            *problem = QStringLiteral("%1 is not a Maidenhead locator.").arg(locator);
        return position;
    }
    if (latitude.isEmpty() && longitude.isEmpty())
        return std::nullopt;
    bool latOk = false;
    bool lonOk = false;
    const GeoPosition position { latitude.toDouble(&latOk), longitude.toDouble(&lonOk) };
    if (!latOk || !lonOk || !IsValidPosition(position)) {
        *problem = QStringLiteral("Give the latitude (-90 to 90) and the longitude (-180 to 180) in degrees.");
        return std::nullopt;
    }
    return position;
}

} // namespace orvanedec::share

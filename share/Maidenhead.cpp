// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/Maidenhead.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvanedec::share {

namespace {

// One pair of characters: its alphabet's first letter, how many values it
// takes, and the size of one step in degrees of longitude and latitude.
struct Pair {
    char16_t first;
    int count;
    double lonStep;
    double latStep;
};

constexpr std::array<Pair, 4> Pairs { {
    { u'A', 18, 20.0, 10.0 }, // field
    { u'0', 10, 2.0, 1.0 }, // square
    { u'A', 24, 2.0 / 24, 1.0 / 24 }, // subsquare
    { u'0', 10, 2.0 / 240, 1.0 / 240 }, // extended square
} };

std::optional<int> pairValue(QChar c, const Pair& pair)
{
    // ASCII only: Unicode case mapping turns the dotless i into an I.
    if (c.unicode() > 0x7f)
        return std::nullopt;
    const int value = c.toUpper().unicode() - pair.first;
    if (value < 0 || value >= pair.count)
        return std::nullopt;
    return value;
}

} // namespace

bool IsValidPosition(const GeoPosition& position)
{
    return std::isfinite(position.latitude) && std::isfinite(position.longitude) && position.latitude >= -90
        && position.latitude <= 90 && position.longitude >= -180 && position.longitude <= 180;
}

std::optional<GeoPosition> LocatorToPosition(QStringView locator)
{
    const qsizetype pairs = locator.size() / 2;
    if (locator.size() % 2 != 0 || pairs < 1 || pairs > qsizetype(Pairs.size()))
        return std::nullopt;
    double lon = -180;
    double lat = -90;
    for (qsizetype i = 0; i < pairs; ++i) {
        const auto x = pairValue(locator[2 * i], Pairs[i]);
        const auto y = pairValue(locator[2 * i + 1], Pairs[i]);
        if (!x || !y)
            return std::nullopt;
        lon += *x * Pairs[i].lonStep;
        lat += *y * Pairs[i].latStep;
    }
    const Pair& last = Pairs[pairs - 1];
    return GeoPosition { lat + last.latStep / 2, lon + last.lonStep / 2 };
}

std::optional<QString> PositionToLocator(const GeoPosition& position)
{
    if (!IsValidPosition(position))
        return std::nullopt;
    // The north pole and the antimeridian belong to the last square, not to one past it.
    double lon = std::min(position.longitude + 180, 360 - 1e-9);
    double lat = std::min(position.latitude + 90, 180 - 1e-9);
    QString text;
    for (std::size_t i = 0; i < 3; ++i) {
        const Pair& pair = Pairs[i];
        const int x = std::min(int(lon / pair.lonStep), pair.count - 1);
        const int y = std::min(int(lat / pair.latStep), pair.count - 1);
        lon -= x * pair.lonStep;
        lat -= y * pair.latStep;
        const char16_t base = (i == 2) ? u'a' : pair.first;
        text += QChar(char16_t(base + x));
        text += QChar(char16_t(base + y));
    }
    return text;
}

} // namespace orvanedec::share

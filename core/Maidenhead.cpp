// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Maidenhead.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvanedec::core {

namespace {

// One pair of characters: its alphabet's first letter, how many values it
// takes, and the size of one step in degrees of longitude and latitude.
struct Pair {
    char first;
    int count;
    double lonStep;
    double latStep;
};

constexpr std::array<Pair, 4> Pairs { {
    { 'A', 18, 20.0, 10.0 }, // field
    { '0', 10, 2.0, 1.0 }, // square
    { 'A', 24, 2.0 / 24, 1.0 / 24 }, // subsquare
    { '0', 10, 2.0 / 240, 1.0 / 240 }, // extended square
} };

std::optional<int> pairValue(char c, const Pair& pair)
{
    // ASCII only, and no locale: the letters are the Latin ones.
    if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    const int value = c - pair.first;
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

std::optional<GeoPosition> LocatorToPosition(std::string_view locator)
{
    const std::size_t pairs = locator.size() / 2;
    if (locator.size() % 2 != 0 || pairs < 1 || pairs > Pairs.size())
        return std::nullopt;
    double lon = -180;
    double lat = -90;
    for (std::size_t i = 0; i < pairs; ++i) {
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

std::optional<std::string> PositionToLocator(const GeoPosition& position)
{
    if (!IsValidPosition(position))
        return std::nullopt;
    // The north pole and the antimeridian belong to the last square, not to one past it.
    double lon = std::min(position.longitude + 180, 360 - 1e-9);
    double lat = std::min(position.latitude + 90, 180 - 1e-9);
    std::string text;
    for (std::size_t i = 0; i < 3; ++i) {
        const Pair& pair = Pairs[i];
        const int x = std::min(int(lon / pair.lonStep), pair.count - 1);
        const int y = std::min(int(lat / pair.latStep), pair.count - 1);
        lon -= x * pair.lonStep;
        lat -= y * pair.latStep;
        const char base = (i == 2) ? 'a' : pair.first;
        text += char(base + x);
        text += char(base + y);
    }
    return text;
}

} // namespace orvanedec::core

// SPDX-License-Identifier: GPL-3.0-or-later
// Maidenhead locators ("JO62qm") to latitude and longitude and back, for the
// sharing form and the orbit's ground station alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanedec::core {

struct GeoPosition {
    double latitude = 0; // degrees, north positive
    double longitude = 0; // degrees, east positive
};

// The centre of the square that a locator of 2, 4, 6 or 8 ASCII characters
// names, in either letter case. Nothing when it is not one.
std::optional<GeoPosition> LocatorToPosition(std::string_view locator);

// The six-character locator ("JO62qm") of a position; nothing outside the
// range of latitudes (-90..90) and longitudes (-180..180).
std::optional<std::string> PositionToLocator(const GeoPosition& position);

// Latitude and longitude in the ranges a station can have.
bool IsValidPosition(const GeoPosition& position);

} // namespace orvanedec::core

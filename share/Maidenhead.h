// SPDX-License-Identifier: GPL-3.0-or-later
// Maidenhead locators ("JO62qm") to latitude and longitude and back.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace orvanedec::share {

struct GeoPosition {
    double latitude = 0; // degrees, north positive
    double longitude = 0; // degrees, east positive
};

// The centre of the square that a locator of 2, 4, 6 or 8 characters names,
// in either letter case. Nothing when it is not one.
std::optional<GeoPosition> LocatorToPosition(QStringView locator);

// The six-character locator ("JO62qm") of a position; nothing outside the
// range of latitudes (-90..90) and longitudes (-180..180).
std::optional<QString> PositionToLocator(const GeoPosition& position);

// Latitude and longitude in the ranges a station can have.
bool IsValidPosition(const GeoPosition& position);

// A station's position as a user gives it: a locator, else latitude and
// longitude in degrees; nothing when all three are empty. A position that is
// not one leaves *problem saying why, for the dialog to show.
std::optional<GeoPosition> PositionFromFields(
    const QString& locator, const QString& latitude, const QString& longitude, QString* problem);

} // namespace orvanedec::share

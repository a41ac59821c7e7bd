// SPDX-License-Identifier: GPL-3.0-or-later
// A station on the WGS-84 ellipsoid and what it sees of a satellite: azimuth,
// elevation, range and range rate, from the satellite's TEME state.
#pragma once

#include "orbit/Sgp4.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvanedec::orbit {

struct Geodetic {
    double latitudeDeg = 0; // north positive
    double longitudeDeg = 0; // east positive
    double altitudeM = 0; // above the ellipsoid
};

struct LookAngles {
    double azimuthDeg = 0; // 0 north, 90 east
    double elevationDeg = 0;
    double rangeKm = 0;
    double rangeRateKmS = 0; // positive while the satellite moves away
};

class GroundStation {
public:
    // Nothing, with the reason, for a latitude, longitude or altitude no station can have.
    static std::optional<GroundStation> Create(const Geodetic& position, std::string* error);
    // The centre of a Maidenhead locator's square.
    static std::optional<GroundStation> FromLocator(std::string_view locator, double altitudeM, std::string* error);

    LookAngles look(const StateVector& teme, double unixSeconds) const;
    const Geodetic& position() const { return position_; }
    const Vector3& ecef() const { return ecef_; }

private:
    GroundStation() = default;

    Geodetic position_;
    Vector3 ecef_ {}; // km
    Vector3 east_ {}, north_ {}, up_ {};
};

// Greenwich mean sidereal time (IAU 1982), radians, taking UTC for UT1.
double Gmst(double unixSeconds);

// The TEME state turned into the Earth-fixed frame, polar motion left out.
StateVector TemeToEcef(const StateVector& teme, double unixSeconds);

// The latitude and longitude under the satellite, and its height, on WGS-84.
Geodetic SubSatellitePoint(const Vector3& ecefKm);

} // namespace orvanedec::orbit

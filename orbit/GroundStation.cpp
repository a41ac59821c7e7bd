// SPDX-License-Identifier: GPL-3.0-or-later
#include "orbit/GroundStation.h"

#include "core/Maidenhead.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvanedec::orbit {

namespace {

// Places a station on the Earth ellipsoid and converts a satellite's inertial state into what that
// station sees. Create checks the coordinates once and precomputes the station's position and
// local axes; look then turns the satellite into the Earth-fixed frame by the sidereal angle and
// projects the difference onto those axes. Vectors are in kilometres, geodetic altitudes in
// metres.
constexpr double A = 6378.137; // WGS-84 equatorial radius, km
constexpr double F = 1.0 / 298.257223563;
constexpr double E2 = F * (2.0 - F);
constexpr double EarthRotation = 7.292115146706979e-5; // rad/s
constexpr double Degree = std::numbers::pi / 180.0;

double Dot(const Vector3& a, const Vector3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

double Gmst(double unixSeconds)
{
    const double jdUt1 = unixSeconds / 86400.0 + 2440587.5;
    const double tut1 = (jdUt1 - 2451545.0) / 36525.0;
    double seconds = -6.2e-6 * tut1 * tut1 * tut1 + 0.093104 * tut1 * tut1 + (876600.0 * 3600.0 + 8640184.812866) * tut1
        + 67310.54841;
    // A degree is 240 seconds of sidereal time, so at tut1 = 0 the 67310.54841 s give about 280.46
    // degrees. fmod keeps the sign, hence the added turn for negative results.
    double theta = std::fmod(seconds * Degree / 240.0, 2 * std::numbers::pi);
    if (theta < 0)
        theta += 2 * std::numbers::pi;
    return theta;
}

StateVector TemeToEcef(const StateVector& teme, double unixSeconds)
{
    const double g = Gmst(unixSeconds);
    const double c = std::cos(g);
    const double s = std::sin(g);
    StateVector e;
    const auto& r = teme.position;
    const auto& v = teme.velocity;
    // Set before the velocity, whose correction reads this already rotated position.
    e.position = { c * r[0] + s * r[1], -s * r[0] + c * r[1], r[2] };
    // The frame turns under the satellite: take away ω × r.
    e.velocity = { c * v[0] + s * v[1] + EarthRotation * e.position[1],
        -s * v[0] + c * v[1] - EarthRotation * e.position[0], v[2] };
    return e;
}

Geodetic SubSatellitePoint(const Vector3& r)
{
    const double p = std::hypot(r[0], r[1]);
    double lat = std::atan2(r[2], p * (1 - E2));
    double h = 0;
    // Latitude and height depend on each other, so six rounds refine both, starting from the
    // latitude that is exact for a point on the surface.
    for (int i = 0; i < 6; ++i) {
        const double s = std::sin(lat);
        const double n = A / std::sqrt(1 - E2 * s * s);
        // Near a pole p and cos(lat) both approach zero, so the height comes from z: 7156.752 km
        // less the polar radius of 6356.752 gives 800.
        h = std::fabs(std::cos(lat)) > 1e-9 ? p / std::cos(lat) - n : std::fabs(r[2]) - n * (1 - E2);
        lat = std::atan2(r[2], p * (1 - E2 * n / (n + h)));
    }
    return { lat / Degree, std::atan2(r[1], r[0]) / Degree, h * 1000.0 };
}

std::optional<GroundStation> GroundStation::Create(const Geodetic& position, std::string* error)
{
    auto fail = [&](const char* message) -> std::optional<GroundStation> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    // NaN passes both range comparisons, so isfinite is what rejects it.
    if (!std::isfinite(position.latitudeDeg) || position.latitudeDeg < -90 || position.latitudeDeg > 90)
        return fail("the latitude must be between -90 and 90 degrees");
    if (!std::isfinite(position.longitudeDeg) || position.longitudeDeg < -180 || position.longitudeDeg > 180)
        return fail("the longitude must be between -180 and 180 degrees");
    // From the Dead Sea shore to an aircraft's height.
    if (!std::isfinite(position.altitudeM) || position.altitudeM < -500 || position.altitudeM > 20000)
        return fail("the altitude must be between -500 and 20000 metres");
    GroundStation station;
    station.position_ = position;
    const double lat = position.latitudeDeg * Degree;
    const double lon = position.longitudeDeg * Degree;
    const double h = position.altitudeM / 1000.0;
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    // Distance along the ellipsoid's normal from the surface to the polar axis; the factor 1 - E2
    // below shortens it for z.
    const double n = A / std::sqrt(1 - E2 * sl * sl);
    station.ecef_ = { (n + h) * cl * co, (n + h) * cl * so, (n * (1 - E2) + h) * sl };
    // At a pole the given longitude still fixes which way is "north".
    station.east_ = { -so, co, 0 };
    station.north_ = { -sl * co, -sl * so, cl };
    station.up_ = { cl * co, cl * so, sl };
    return station;
}

std::optional<GroundStation> GroundStation::FromLocator(std::string_view locator, double altitudeM, std::string* error)
{
    const auto position = core::LocatorToPosition(locator);
    if (!position) {
        if (error)
            *error = "'" + std::string(locator) + "' is not a Maidenhead locator";
        return std::nullopt;
    }
    return Create({ position->latitude, position->longitude, altitudeM }, error);
}

LookAngles GroundStation::look(const StateVector& teme, double unixSeconds) const
{
    const StateVector sat = TemeToEcef(teme, unixSeconds);
    const Vector3 rho { sat.position[0] - ecef_[0], sat.position[1] - ecef_[1], sat.position[2] - ecef_[2] };
    const double range = std::sqrt(Dot(rho, rho));
    const double e = Dot(rho, east_);
    const double n = Dot(rho, north_);
    const double u = Dot(rho, up_);
    LookAngles look;
    // East comes first so that angles run clockwise from north; due west gives -90, which becomes
    // 270.
    double az = std::atan2(e, n) / Degree;
    if (az < 0)
        az += 360;
    look.azimuthDeg = az;
    // Rounding can push the ratio just past 1 overhead, where asin would return NaN.
    look.elevationDeg = std::asin(std::clamp(u / range, -1.0, 1.0)) / Degree;
    look.rangeKm = range;
    // The station is at rest in this frame, so the satellite's velocity along the line of sight is
    // the whole range rate.
    look.rangeRateKmS = Dot(rho, sat.velocity) / range;
    return look;
}

} // namespace orvanedec::orbit

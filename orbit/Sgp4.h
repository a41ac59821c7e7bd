// SPDX-License-Identifier: GPL-3.0-or-later
// The SGP4 model for near-Earth orbits (periods under 225 minutes), with the
// WGS-72 constants element sets are fitted with. Positions and velocities are
// in the TEME frame, km and km/s.
#pragma once

#include "orbit/Tle.h"

#include <array>
#include <optional>
#include <span>
#include <string>

namespace orvanedec::orbit {

// The model's own error codes; 5 is no longer used by it.
enum class Sgp4Error {
    None = 0,
    MeanEccentricity = 1, // mean eccentricity outside 0 <= e < 1
    MeanMotion = 2, // mean motion below zero
    PerturbedEccentricity = 3,
    SemiLatusRectum = 4, // below zero
    Decayed = 6, // the orbit's radius is below the Earth's
};

const char* Sgp4ErrorMessage(Sgp4Error error);

using Vector3 = std::array<double, 3>;

struct StateVector {
    Vector3 position {}; // km
    Vector3 velocity {}; // km/s
};

class Sgp4 {
public:
    // The model of an element set; nothing, with the reason, for a deep-space
    // set or one the model refuses at its epoch.
    static std::optional<Sgp4> Create(const Tle& tle, std::string* error);

    // The state at minutes from the element set's epoch.
    Sgp4Error propagate(double minutesSinceEpoch, StateVector* state) const;
    // Many times at once; errors[i] belongs to times[i]. All spans are the same size.
    void propagate(
        std::span<const double> minutesSinceEpoch, std::span<StateVector> states, std::span<Sgp4Error> errors) const;

    double minutesSinceEpoch(double unixSeconds) const { return (unixSeconds - epochUnix_) / 60.0; }
    double epochUnix() const { return epochUnix_; }
    double periodMinutes() const;
    // The fastest the satellite turns about the Earth's centre, radians per
    // second, from perigee: the pass search steps by it.
    double maxAngularRate() const;
    const Tle& tle() const { return tle_; }

private:
    Sgp4() = default;

    Tle tle_;
    double epochUnix_ = 0;
    // Mean elements at epoch (radians, radians per minute).
    double ecco = 0, inclo = 0, nodeo = 0, argpo = 0, mo = 0, noUnkozai = 0, bstar = 0;
    // Terms of the secular and periodic corrections, as the model names them.
    bool isimp = false;
    double aycof = 0, con41 = 0, cc1 = 0, cc4 = 0, cc5 = 0, d2 = 0, d3 = 0, d4 = 0, delmo = 0, eta = 0;
    double argpdot = 0, omgcof = 0, sinmao = 0, t2cof = 0, t3cof = 0, t4cof = 0, t5cof = 0;
    double x1mth2 = 0, x7thm1 = 0, mdot = 0, nodedot = 0, xlcof = 0, xmcof = 0, nodecf = 0;
};

} // namespace orvanedec::orbit

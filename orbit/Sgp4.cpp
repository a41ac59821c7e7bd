// SPDX-License-Identifier: GPL-3.0-or-later
// Written from Spacetrack Report #3 as revised by Vallado, Crawford, Hujsak
// and Kelso (AIAA 2006-6753), near-Earth branch; the variable names are the
// report's, so that each line can be checked against it.
#include "orbit/Sgp4.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvanedec::orbit {

namespace {

// WGS-72, the constants the element sets are fitted with.
constexpr double Mu = 398600.8; // km³/s²
constexpr double RadiusEarthKm = 6378.135;
constexpr double J2 = 0.001082616;
constexpr double J3 = -0.00000253881;
constexpr double J4 = -0.00000165597;
constexpr double J3oJ2 = J3 / J2;
constexpr double TwoPi = 2 * std::numbers::pi;
constexpr double X2o3 = 2.0 / 3.0;
constexpr double DeepSpaceMinutes = 225;

// Works in Earth radii and minutes, so Xke is the square root of the gravitational parameter in
// those units, about 0.0744. Kepler's third law then reads a = (Xke / n)^(2/3), the form used
// throughout. VkmPerSec turns the matching velocity unit into km/s, about 7.905, and has to be
// defined after Xke.
const double Xke = 60.0 / std::sqrt(RadiusEarthKm * RadiusEarthKm * RadiusEarthKm / Mu);
const double VkmPerSec = RadiusEarthKm * Xke / 60.0;

constexpr double Radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

} // namespace

// Returns string literals, so the caller never frees them. The return after the switch, in place
// of a default case, lets compilers warn about an enumerator without a text.
const char* Sgp4ErrorMessage(Sgp4Error error)
{
    switch (error) {
    case Sgp4Error::None:
        return "no error";
    case Sgp4Error::MeanEccentricity:
        return "the mean eccentricity left the range 0 to 1 (the orbit has decayed or the element set is wrong)";
    case Sgp4Error::MeanMotion:
        return "the mean motion fell below zero";
    case Sgp4Error::PerturbedEccentricity:
        return "the perturbed eccentricity left the range 0 to 1";
    case Sgp4Error::SemiLatusRectum:
        return "the semi-latus rectum fell below zero (the orbit has decayed)";
    case Sgp4Error::Decayed:
        return "the satellite has decayed: its orbit passes below the Earth's surface";
    }
    return "unknown error";
}

// Computes once every coefficient that depends only on the element set, so that propagate() merely
// reads members. On failure the reason goes to *error, if a pointer was given; on success *error
// is left untouched.
std::optional<Sgp4> Sgp4::Create(const Tle& tle, std::string* error)
{
    auto fail = [&](const std::string& message) -> std::optional<Sgp4> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    Sgp4 m;
    m.tle_ = tle;
    m.epochUnix_ = tle.epochUnix;
    // Revolutions per day to radians per minute: 15.5 / 229.18 gives 0.0676, a period of about
    // 92.9 minutes.
    const double xpdotp = 1440.0 / TwoPi;
    const double noKozai = tle.meanMotion / xpdotp; // radians per minute
    m.bstar = tle.bstar;
    m.ecco = tle.eccentricity;
    m.inclo = Radians(tle.inclinationDeg);
    m.nodeo = Radians(tle.raanDeg);
    m.argpo = Radians(tle.argPerigeeDeg);
    m.mo = Radians(tle.meanAnomalyDeg);
    // The comparisons are negated so that a NaN fails them too. An eccentricity of 1 would divide
    // by zero in the terms below.
    if (!(noKozai > 0) || !(m.ecco >= 0 && m.ecco < 1))
        return fail("the element set's mean motion or eccentricity is out of range");

    // Un-Kozai the mean motion.
    const double eccsq = m.ecco * m.ecco;
    const double omeosq = 1.0 - eccsq;
    const double rteosq = std::sqrt(omeosq);
    const double cosio = std::cos(m.inclo);
    const double cosio2 = cosio * cosio;
    const double ak = std::pow(Xke / noKozai, X2o3);
    const double d1 = 0.75 * J2 * (3.0 * cosio2 - 1.0) / (rteosq * omeosq);
    // The correction is evaluated twice, first with the uncorrected axis ak and then with the
    // improved axis adel; only the second value reaches the mean motion.
    double del = d1 / (ak * ak);
    const double adel = ak * (1.0 - del * del - del * (1.0 / 3.0 + 134.0 * del * del / 81.0));
    del = d1 / (adel * adel);
    m.noUnkozai = noKozai / (1.0 + del);

    // Tested on the corrected mean motion, not the one in the element set. The limit lies near 6.4
    // revolutions per day, since 1440 / 6.4 = 225.
    if (TwoPi / m.noUnkozai >= DeepSpaceMinutes) {
        return fail("a deep-space element set (period " + std::to_string(int(std::lround(TwoPi / m.noUnkozai)))
            + " minutes); only orbits under 225 minutes are modelled");
    }

    const double ao = std::pow(Xke / m.noUnkozai, X2o3);
    const double sinio = std::sin(m.inclo);
    const double po = ao * omeosq;
    const double con42 = 1.0 - 5.0 * cosio2;
    // This is 3 cos² i - 1, written through con42: -(1 - 5c) - 2c = 3c - 1.
    m.con41 = -con42 - cosio2 - cosio2;
    const double posq = po * po;
    const double rp = ao * (1.0 - m.ecco);

    // Perigees below 220 km take the simplified drag terms.
    m.isimp = rp < (220.0 / RadiusEarthKm + 1.0);
    double sfour = 78.0 / RadiusEarthKm + 1.0;
    double qzms24 = std::pow((120.0 - 78.0) / RadiusEarthKm, 4);
    const double perige = (rp - 1.0) * RadiusEarthKm;
    // sfour is a height in km inside this block and becomes a radius in Earth radii only on its
    // last line, so qzms24 has to be computed before that. A perigee of 150 km gives 72 and (120 -
    // 72)⁴. Both limits join smoothly: 156 - 78 is the default 78, and 98 - 78 is the floor of 20.
    if (perige < 156.0) {
        sfour = perige - 78.0;
        if (perige < 98.0)
            sfour = 20.0;
        qzms24 = std::pow((120.0 - sfour) / RadiusEarthKm, 4);
        sfour = sfour / RadiusEarthKm + 1.0;
    }
    const double pinvsq = 1.0 / posq;
    const double tsi = 1.0 / (ao - sfour);
    m.eta = ao * m.ecco * tsi;
    const double etasq = m.eta * m.eta;
    const double eeta = m.ecco * m.eta;
    const double psisq = std::fabs(1.0 - etasq);
    const double coef = qzms24 * std::pow(tsi, 4);
    const double coef1 = coef / std::pow(psisq, 3.5);
    const double cc2 = coef1 * m.noUnkozai
        * (ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq))
            + 0.375 * J2 * tsi / psisq * m.con41 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
    // Drag enters through bstar. When it is zero, cc1 and all coefficients built from it vanish,
    // and propagate() is left with the gravity terms alone.
    m.cc1 = m.bstar * cc2;
    double cc3 = 0;
    // cc3 divides by the eccentricity, so for nearly circular orbits it stays zero, and omgcof
    // with it. xmcof below has the same guard because eeta contains the eccentricity.
    if (m.ecco > 1.0e-4)
        cc3 = -2.0 * coef * tsi * J3oJ2 * m.noUnkozai * sinio / m.ecco;
    m.x1mth2 = 1.0 - cosio2;
    m.cc4 = 2.0 * m.noUnkozai * coef1 * ao * omeosq
        * (m.eta * (2.0 + 0.5 * etasq) + m.ecco * (0.5 + 2.0 * etasq)
            - J2 * tsi / (ao * psisq)
                * (-3.0 * m.con41 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta))
                    + 0.75 * m.x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * std::cos(2.0 * m.argpo)));
    m.cc5 = 2.0 * coef1 * ao * omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);
    const double cosio4 = cosio2 * cosio2;
    const double temp1 = 1.5 * J2 * pinvsq * m.noUnkozai;
    const double temp2 = 0.5 * temp1 * J2 * pinvsq;
    const double temp3 = -0.46875 * J4 * pinvsq * pinvsq * m.noUnkozai;
    m.mdot = m.noUnkozai + 0.5 * temp1 * rteosq * m.con41
        + 0.0625 * temp2 * rteosq * (13.0 - 78.0 * cosio2 + 137.0 * cosio4);
    // The leading term carries con42 = 1 - 5 cos² i, which is zero near 63.4°: there the perigee
    // hardly turns.
    m.argpdot = -0.5 * temp1 * con42 + 0.0625 * temp2 * (7.0 - 114.0 * cosio2 + 395.0 * cosio4)
        + temp3 * (3.0 - 36.0 * cosio2 + 49.0 * cosio4);
    // Negative for inclinations under 90°, where the node drifts westward, and positive for
    // retrograde orbits.
    const double xhdot1 = -temp1 * cosio;
    m.nodedot = xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * cosio2) + 2.0 * temp3 * (3.0 - 7.0 * cosio2)) * cosio;
    m.omgcof = m.bstar * cc3 * std::cos(m.argpo);
    m.xmcof = 0;
    if (m.ecco > 1.0e-4)
        m.xmcof = -X2o3 * coef * m.bstar / eeta;
    m.nodecf = 3.5 * omeosq * xhdot1 * m.cc1;
    m.t2cof = 1.5 * m.cc1;
    // The report's guard against division by zero at an inclination of 180°.
    const double onePlusCos = std::fabs(cosio + 1.0) > 1.5e-12 ? 1.0 + cosio : 1.5e-12;
    m.xlcof = -0.25 * J3oJ2 * sinio * (3.0 + 5.0 * cosio) / onePlusCos;
    m.aycof = -0.5 * J3oJ2 * sinio;
    // delmo and sinmao hold the epoch values of terms that propagate() recomputes at each time and
    // subtracts these from, so the corrections start from zero at t = 0.
    const double delmotemp = 1.0 + m.eta * std::cos(m.mo);
    m.delmo = delmotemp * delmotemp * delmotemp;
    m.sinmao = std::sin(m.mo);
    m.x7thm1 = 7.0 * cosio2 - 1.0;

    // Under the simplified drag these coefficients keep their zero defaults; propagate() tests the
    // same flag and skips the terms that use them.
    if (!m.isimp) {
        const double cc1sq = m.cc1 * m.cc1;
        m.d2 = 4.0 * ao * tsi * cc1sq;
        const double temp = m.d2 * tsi * m.cc1 / 3.0;
        m.d3 = (17.0 * ao + sfour) * temp;
        m.d4 = 0.5 * temp * ao * tsi * (221.0 * ao + 31.0 * sfour) * m.cc1;
        m.t3cof = m.d2 + 2.0 * cc1sq;
        m.t4cof = 0.25 * (3.0 * m.d3 + m.cc1 * (12.0 * m.d2 + 10.0 * cc1sq));
        m.t5cof = 0.2 * (3.0 * m.d4 + 12.0 * m.cc1 * m.d3 + 6.0 * m.d2 * m.d2 + 15.0 * cc1sq * (2.0 * m.d2 + cc1sq));
    }

    // A trial run at the epoch, after all coefficients are set, so that a set the model cannot
    // evaluate even there never becomes an object. A radius below the Earth's is refused here as
    // well.
    StateVector atEpoch;
    if (const Sgp4Error e = m.propagate(0.0, &atEpoch); e != Sgp4Error::None)
        return fail(std::string("the model refuses the element set at its epoch: ") + Sgp4ErrorMessage(e));
    return m;
}

double Sgp4::periodMinutes() const
{
    return TwoPi / noUnkozai;
}

// Evaluated from the epoch elements, without drag. A circular orbit gives the mean motion itself;
// an eccentricity of 0.1 gives about 1.23 times as much.
double Sgp4::maxAngularRate() const
{
    // Kepler's second law: the angular rate at perigee is n (1 + e)² / (1 - e²)^1.5.
    const double e = ecco;
    return noUnkozai / 60.0 * (1 + e) * (1 + e) / std::pow(1 - e * e, 1.5);
}

// Takes minutes from the epoch, negative ones included, and changes no member. Mean elements are
// moved to t first, then Kepler's equation is solved, then the periodic terms are added. *state is
// written on success and for Decayed, but left untouched by the other errors.
Sgp4Error Sgp4::propagate(double t, StateVector* state) const
{
    // Secular gravity and atmospheric drag.
    const double xmdf = mo + mdot * t;
    const double argpdf = argpo + argpdot * t;
    const double nodedf = nodeo + nodedot * t;
    double argpm = argpdf;
    double mm = xmdf;
    const double t2 = t * t;
    double nodem = nodedf + nodecf * t2;
    double tempa = 1.0 - cc1 * t;
    double tempe = bstar * cc4 * t;
    double templ = t2cof * t2;
    if (!isimp) {
        const double delomg = omgcof * t;
        const double delmtemp = 1.0 + eta * std::cos(xmdf);
        const double delm = xmcof * (delmtemp * delmtemp * delmtemp - delmo);
        const double temp = delomg + delm;
        // What is added to the mean anomaly is taken from the argument of perigee, so their sum,
        // and with it the mean longitude, is unaffected.
        mm = xmdf + temp;
        argpm = argpdf - temp;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        tempa = tempa - d2 * t2 - d3 * t3 - d4 * t4;
        tempe = tempe + bstar * cc5 * (std::sin(mm) - sinmao);
        templ = templ + t3cof * t3 + t4 * (t4cof + t * t5cof);
    }
    double nm = noUnkozai;
    double em = ecco;
    const double inclm = inclo;
    if (nm <= 0.0)
        return Sgp4Error::MeanMotion;
    // tempa scales the square root of the semi-major axis: 0.99 shrinks the axis to 0.9801 of its
    // size, and the mean motion recomputed from it rises by about 3%.
    const double am = std::pow(Xke / nm, X2o3) * tempa * tempa;
    nm = Xke / std::pow(am, 1.5);
    em = em - tempe;
    // Drag may push the eccentricity slightly below zero; down to -0.001 this is tolerated and
    // raised to 1e-6 below.
    if (em >= 1.0 || em < -0.001 || !std::isfinite(am))
        return Sgp4Error::MeanEccentricity;
    if (em < 1.0e-6)
        em = 1.0e-6;
    mm = mm + noUnkozai * templ;
    // The sum is formed before the angles are wrapped, and the mean anomaly is then recovered from
    // it. fmod keeps the sign, so the angles lie between -2π and 2π.
    double xlm = mm + argpm + nodem;
    nodem = std::fmod(nodem, TwoPi);
    argpm = std::fmod(argpm, TwoPi);
    xlm = std::fmod(xlm, TwoPi);
    mm = std::fmod(xlm - argpm - nodem, TwoPi);

    const double sinim = std::sin(inclm);
    const double cosim = std::cos(inclm);
    const double ep = em;
    const double xincp = inclm;
    const double argpp = argpm;
    const double nodep = nodem;
    const double mp = mm;

    // Long-period periodics.
    const double axnl = ep * std::cos(argpp);
    double temp = 1.0 / (am * (1.0 - ep * ep));
    // axnl and aynl are the eccentricity vector's components. Using them instead of e and the
    // perigee angle avoids dividing by a tiny eccentricity.
    const double aynl = ep * std::sin(argpp) + temp * aycof;
    const double xl = mp + argpp + nodep + temp * xlcof * axnl;

    // Kepler's equation.
    const double u = std::fmod(xl - nodep, TwoPi);
    double eo1 = u;
    double tem5 = 9999.9;
    double sineo1 = 0;
    double coseo1 = 0;
    // Newton's method, for at most ten rounds or until a step is under 1e-12; the large starting
    // tem5 only lets the loop begin. Steps are limited to 0.95 radians, which keeps high
    // eccentricities from overshooting.
    for (int ktr = 1; std::fabs(tem5) >= 1.0e-12 && ktr <= 10; ++ktr) {
        sineo1 = std::sin(eo1);
        coseo1 = std::cos(eo1);
        tem5 = 1.0 - coseo1 * axnl - sineo1 * aynl;
        tem5 = (u - aynl * coseo1 + axnl * sineo1 - eo1) / tem5;
        if (std::fabs(tem5) >= 0.95)
            tem5 = tem5 > 0.0 ? 0.95 : -0.95;
        eo1 = eo1 + tem5;
    }

    // Short-period periodics.
    const double ecose = axnl * coseo1 + aynl * sineo1;
    const double esine = axnl * sineo1 - aynl * coseo1;
    const double el2 = axnl * axnl + aynl * aynl;
    const double pl = am * (1.0 - el2);
    // Has to precede the square roots of pl and 1 - el2, which would be NaN once el2 exceeds 1.
    if (pl < 0.0)
        return Sgp4Error::SemiLatusRectum;
    const double rl = am * (1.0 - ecose);
    const double rdotl = std::sqrt(am) * esine / rl;
    const double rvdotl = std::sqrt(pl) / rl;
    const double betal = std::sqrt(1.0 - el2);
    temp = esine / (1.0 + betal);
    const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
    const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
    double su = std::atan2(sinu, cosu);
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1.0 - 2.0 * sinu * sinu;
    temp = 1.0 / pl;
    const double temp1 = 0.5 * J2 * temp;
    const double temp2 = temp1 * temp;

    // The J2 corrections all use the uncorrected angle through sin2u and cos2u, so changing su on
    // the next line does not disturb those after it.
    const double mrt = rl * (1.0 - 1.5 * temp2 * betal * con41) + 0.5 * temp1 * x1mth2 * cos2u;
    su = su - 0.25 * temp2 * x7thm1 * sin2u;
    const double xnode = nodep + 1.5 * temp2 * cosim * sin2u;
    const double xinc = xincp + 1.5 * temp2 * cosim * sinim * cos2u;
    const double mvt = rdotl - nm * temp1 * x1mth2 * sin2u / Xke;
    const double rvdot = rvdotl + nm * temp1 * (x1mth2 * cos2u + 1.5 * con41) / Xke;

    // Orientation vectors.
    const double sinsu = std::sin(su);
    const double cossu = std::cos(su);
    const double snod = std::sin(xnode);
    const double cnod = std::cos(xnode);
    const double sini = std::sin(xinc);
    const double cosi = std::cos(xinc);
    const double xmx = -snod * cosi;
    const double xmy = cnod * cosi;
    // u points from the Earth's centre to the satellite and v is perpendicular to it in the
    // orbital plane, along the motion. With su and the node at zero, u is (1, 0, 0) and v is (0,
    // cos i, sin i).
    const double ux = xmx * sinsu + cnod * cossu;
    const double uy = xmy * sinsu + snod * cossu;
    const double uz = sini * sinsu;
    const double vx = xmx * cossu - cnod * sinsu;
    const double vy = xmy * cossu - snod * sinsu;
    const double vz = sini * cossu;

    const double mr = mrt * RadiusEarthKm;
    state->position = { mr * ux, mr * uy, mr * uz };
    state->velocity = { (mvt * ux + rvdot * vx) * VkmPerSec, (mvt * uy + rvdot * vy) * VkmPerSec,
        (mvt * uz + rvdot * vz) * VkmPerSec };
    // mrt is in Earth radii, so 1.0 is the surface. The state has already been stored.
    return mrt < 1.0 ? Sgp4Error::Decayed : Sgp4Error::None;
}

void Sgp4::propagate(
    std::span<const double> minutesSinceEpoch, std::span<StateVector> states, std::span<Sgp4Error> errors) const
{
    // The shortest span sets the count, so unequal sizes never index past an end; surplus entries
    // keep their old values.
    const std::size_t n = std::min({ minutesSinceEpoch.size(), states.size(), errors.size() });
    for (std::size_t i = 0; i < n; ++i)
        errors[i] = propagate(minutesSinceEpoch[i], &states[i]);
}

} // namespace orvanedec::orbit

// SPDX-License-Identifier: GPL-3.0-or-later
#include "orbit/Passes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orvanedec::orbit {

namespace {

constexpr double Degree = std::numbers::pi / 180.0;
constexpr double EarthRotation = 7.292115146706979e-5; // rad/s
constexpr double FineStep = 10; // s: sampling while the satellite is near the station's sky
constexpr double Resolution = 1e-3; // s: how closely AOS, LOS and the maximum are found
// How far past the geometric horizon (on a sphere) the coarse search still
// samples finely: the ellipsoid and refraction-free horizon differ by less.
constexpr double HorizonMargin = 3 * Degree;

// The elevation at t, or NaN (with the error kept) when the model fails.
struct Sampler {
    const PassPredictor& predictor;
    Sgp4Error error = Sgp4Error::None;
    double errorUnix = 0;

    double elevation(double t)
    {
        LookAngles look;
        return sample(t, &look) ? look.elevationDeg : std::nan("");
    }
    bool sample(double t, LookAngles* look)
    {
        if (error != Sgp4Error::None)
            return false;
        const Sgp4Error e = predictor.look(t, look);
        if (e != Sgp4Error::None) {
            error = e;
            errorUnix = t;
            return false;
        }
        return true;
    }
};

// A root of the elevation between a (below) and b (above), or the other way.
double Bisect(Sampler& s, double a, double b)
{
    const bool aBelow = s.elevation(a) < 0;
    while (std::fabs(b - a) > Resolution && s.error == Sgp4Error::None) {
        const double m = 0.5 * (a + b);
        if ((s.elevation(m) < 0) == aBelow)
            a = m;
        else
            b = m;
    }
    return 0.5 * (a + b);
}

// The time of the highest elevation between a and b (one maximum there).
double GoldenMaximum(Sampler& s, double a, double b)
{
    const double r = (std::sqrt(5.0) - 1) / 2;
    double c = b - r * (b - a);
    double d = a + r * (b - a);
    double fc = s.elevation(c);
    double fd = s.elevation(d);
    while (b - a > Resolution && s.error == Sgp4Error::None) {
        if (fc > fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - r * (b - a);
            fc = s.elevation(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + r * (b - a);
            fd = s.elevation(d);
        }
    }
    return 0.5 * (a + b);
}

// The closest approach: the smallest range, where the range rate turns from
// approaching to receding. A long eccentric pass can turn more than once.
double ClosestApproach(Sampler& s, double aos, double los)
{
    LookAngles look;
    double best = aos;
    double bestRange = std::numeric_limits<double>::infinity();
    for (double t = aos;; t = std::min(t + FineStep, los)) {
        if (!s.sample(t, &look))
            return best;
        if (look.rangeKm < bestRange) {
            bestRange = look.rangeKm;
            best = t;
        }
        if (t >= los)
            break;
    }
    double a = std::max(aos, best - FineStep);
    double b = std::min(los, best + FineStep);
    if (!s.sample(a, &look) || look.rangeRateKmS >= 0)
        return a;
    if (!s.sample(b, &look) || look.rangeRateKmS <= 0)
        return b;
    while (b - a > Resolution && s.error == Sgp4Error::None) {
        const double m = 0.5 * (a + b);
        if (!s.sample(m, &look))
            break;
        (look.rangeRateKmS < 0 ? a : b) = m;
    }
    return 0.5 * (a + b);
}

} // namespace

std::string PassList::message() const
{
    if (error == Sgp4Error::None)
        return {};
    return "the orbit cannot be computed from " + FormatUtc(errorUnix) + " on: " + Sgp4ErrorMessage(error);
}

Sgp4Error PassPredictor::look(double unixSeconds, LookAngles* angles) const
{
    StateVector state;
    const Sgp4Error error = model_.propagate(model_.minutesSinceEpoch(unixSeconds), &state);
    if (error != Sgp4Error::None)
        return error;
    *angles = station_.look(state, unixSeconds);
    return Sgp4Error::None;
}

PassList PassPredictor::find(double fromUnix, double toUnix, double minElevationDeg) const
{
    PassList list;
    Sampler s { *this };
    const double maxRate = 1.05 * (model_.maxAngularRate() + EarthRotation);
    const Vector3& st = station_.ecef();
    const double stationRadius = std::sqrt(st[0] * st[0] + st[1] * st[1] + st[2] * st[2]);
    const double period = model_.periodMinutes() * 60;

    auto finish = [&](double aos, double los) {
        Pass pass;
        pass.aosUnix = aos;
        pass.losUnix = los;
        pass.maxElevationUnix = GoldenMaximum(s, aos, los);
        pass.tcaUnix = ClosestApproach(s, aos, los);
        LookAngles look;
        if (s.sample(aos, &look))
            pass.aosAzimuthDeg = look.azimuthDeg;
        if (s.sample(los, &look))
            pass.losAzimuthDeg = look.azimuthDeg;
        if (s.sample(pass.maxElevationUnix, &look)) {
            pass.maxElevationDeg = look.elevationDeg;
            pass.maxElevationAzimuthDeg = look.azimuthDeg;
        }
        if (s.error == Sgp4Error::None && pass.maxElevationDeg >= minElevationDeg)
            list.passes.push_back(pass);
    };
    auto done = [&] {
        list.error = s.error;
        list.errorUnix = s.errorUnix;
        return list;
    };

    double t = fromUnix;
    double el = s.elevation(t);
    double aos = 0;
    bool up = el >= 0;
    if (up) {
        // Under way: go back to its rise.
        double back = t;
        while (back > fromUnix - period && s.elevation(back) >= 0)
            back -= FineStep;
        aos = s.elevation(back) >= 0 ? back : Bisect(s, back, back + FineStep);
    }
    double before = std::nan(""); // the elevation one fine step earlier, for grazes
    while (s.error == Sgp4Error::None && (t < toUnix || up)) {
        if (up && t > toUnix + period)
            break; // no LOS within an orbit of the end: a satellite that never sets here
        if (!up) {
            StateVector state;
            if (model_.propagate(model_.minutesSinceEpoch(t), &state) != Sgp4Error::None) {
                s.elevation(t); // records the error
                break;
            }
            const StateVector e = TemeToEcef(state, t);
            const Vector3& r = e.position;
            const double radius = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            const double cosAngle = (r[0] * st[0] + r[1] * st[1] + r[2] * st[2]) / (radius * stationRadius);
            const double angle = std::acos(std::clamp(cosAngle, -1.0, 1.0));
            const double horizon = std::acos(std::clamp(stationRadius / radius, -1.0, 1.0)) + HorizonMargin;
            if (angle > horizon) {
                // Far from this sky: no pass can begin before the satellite could cover the gap.
                t += std::max(FineStep, (angle - horizon) / maxRate);
                before = std::nan("");
                el = std::nan("");
                continue;
            }
        }
        if (std::isnan(el))
            el = s.elevation(t);
        const double next = t + FineStep;
        const double elNext = s.elevation(next);
        if (s.error != Sgp4Error::None)
            break;
        if (!up && elNext >= 0) {
            aos = el < 0 ? Bisect(s, t, next) : t;
            up = true;
        } else if (up && elNext < 0) {
            finish(aos, Bisect(s, t, next));
            up = false;
        } else if (!up && before < el && el > elNext) {
            // A maximum below the samples' horizon crossing may still peek above it.
            const double peak = GoldenMaximum(s, t - FineStep, next);
            if (s.elevation(peak) >= 0)
                finish(Bisect(s, t - FineStep, peak), Bisect(s, peak, next));
        }
        before = el;
        el = elNext;
        t = next;
    }
    return done();
}

std::vector<TrackPoint> PassPredictor::track(const Pass& pass, double stepSeconds) const
{
    std::vector<TrackPoint> points;
    if (!(stepSeconds > 0) || !(pass.losUnix >= pass.aosUnix))
        return points;
    for (double t = pass.aosUnix;; t += stepSeconds) {
        const double at = std::min(t, pass.losUnix);
        TrackPoint point { at, {} };
        if (look(at, &point.look) != Sgp4Error::None)
            break;
        points.push_back(point);
        if (at >= pass.losUnix)
            break;
    }
    return points;
}

} // namespace orvanedec::orbit

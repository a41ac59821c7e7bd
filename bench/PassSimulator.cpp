// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/PassSimulator.h"

#include "tests/support/MorseKeying.h"

#include "cw/MorseCode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace orvanedec::bench {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double earthMu = 398600.4418; // km^3/s^2
constexpr double earthRadius = 6378.137; // km
constexpr double earthRotation = 7.2921159e-5; // rad/s
constexpr double lightSpeed = 299792.458; // km/s
constexpr double inclination = 97.8 * pi / 180.0; // sun-synchronous near 600 km
constexpr double stationLatitude = 48.0 * pi / 180.0;
constexpr double bandHz = 2500.0;
constexpr double edgeSeconds = 0.004; // raised-cosine key edges
constexpr double unitsPerWord = 50.0;
constexpr double filterLowHz = 300.0;
constexpr double filterHighHz = 2700.0;
constexpr int filterOrder = 8;
constexpr double noiseOutputRms = 0.03; // of full scale, noise alone: room for the beacon, clicks and crashes
constexpr double agcThreshold = 6.0; // times the noise's rms: noise and a weak beacon pass untouched
constexpr double agcAttackSeconds = 0.002;
constexpr double agcHoldSeconds = 0.1;
constexpr double agcReleaseSeconds = 0.5;

// Distances are in km and velocities in km/s throughout, in the node-aligned frame that Geometry
// uses.
struct Vector {
    double x, y, z;
};
Vector operator-(Vector a, Vector b)
{
    return { a.x - b.x, a.y - b.y, a.z - b.z };
}
double dot(Vector a, Vector b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double norm(Vector a)
{
    return std::sqrt(dot(a, a));
}

// Positions and velocities in an inertial frame whose x axis points at the
// ascending node; tau from the node, the station's longitude theta0 at tau 0.
struct Geometry {
    // Distance from the Earth's centre in km, so altitude plus earthRadius. motion must be the
    // rate that belongs to this radius; the constructor derives it before it makes any query.
    double radius;
    double motion; // rad/s
    double theta0;

    // Satellite and station are placed in the same inertial frame, so their difference is the line
    // of sight. The range rate is the relative velocity projected on that line: positive when the
    // satellite recedes, which is why the Doppler formulas carry a minus sign.
    void at(double tau, double& rangeKm, double& rangeRate, double& elevationDeg) const
    {
        const double u = motion * tau;
        const Vector sat { radius * std::cos(u), radius * std::sin(u) * std::cos(inclination),
            radius * std::sin(u) * std::sin(inclination) };
        const Vector satVelocity { -radius * motion * std::sin(u),
            radius * motion * std::cos(u) * std::cos(inclination),
            radius * motion * std::cos(u) * std::sin(inclination) };
        const double theta = theta0 + earthRotation * tau;
        const Vector station { earthRadius * std::cos(stationLatitude) * std::cos(theta),
            earthRadius * std::cos(stationLatitude) * std::sin(theta), earthRadius * std::sin(stationLatitude) };
        // The station is carried east by the rotation, about 0.31 km/s at 48 degrees, and the
        // Doppler shift depends on the relative velocity, so this has to be subtracted from the
        // satellite's.
        const Vector stationVelocity { -earthRadius * earthRotation * std::cos(stationLatitude) * std::sin(theta),
            earthRadius * earthRotation * std::cos(stationLatitude) * std::cos(theta), 0.0 };
        const Vector line = sat - station;
        rangeKm = norm(line);
        rangeRate = dot(line, satVelocity - stationVelocity) / rangeKm;
        // On a spherical Earth the station vector is also the local vertical, so its dot product
        // with the line of sight, divided by both lengths, is the sine of the elevation. Below the
        // horizon the result is negative.
        elevationDeg = std::asin(dot(line, station) / (rangeKm * earthRadius)) * 180.0 / pi;
    }
    double elevation(double tau) const
    {
        double r, rr, el;
        at(tau, r, rr, el);
        return el;
    }
    // The highest elevation within a quarter orbit of tau, and when.
    double highest(double around, double& when) const
    {
        // A coarse scan in 2 s steps finds the best grid point, and the true peak then lies
        // between its two neighbours. The scan keeps the later search away from any other local
        // rise.
        double best = -90.0;
        when = around;
        const double span = 0.25 * 2.0 * pi / motion;
        for (double tau = around - span; tau <= around + span; tau += 2.0) {
            const double el = elevation(tau);
            if (el > best) {
                best = el;
                when = tau;
            }
        }
        double a = when - 2.0, b = when + 2.0;
        // Each round keeps 0.618 of the bracket, so 60 rounds shrink 4 s to around 1e-12 s. Both
        // probes are evaluated afresh each time, which is simple and costs little here.
        for (int i = 0; i < 60; ++i) { // golden section on the peak
            const double c = b - (b - a) * 0.618, d = a + (b - a) * 0.618;
            if (elevation(c) > elevation(d))
                b = d;
            else
                a = c;
        }
        when = 0.5 * (a + b);
        return elevation(when);
    }
};

// Butterworth sections: the poles' angles give each second-order section's Q.
double sectionQ(int k, int order)
{
    // k runs from 1 to order / 2. For order 8 the four values are about 0.51, 0.60, 0.90 and 2.56;
    // only together do they give a flat passband, so no section can be dropped or given another's
    // Q.
    return 1.0 / (2.0 * std::cos(pi * (2.0 * k - 1.0) / (2.0 * order)));
}

// The neighbour's overs are strung together from random picks out of this list. Its size enters
// the index calculation, so the declared length and the number of entries must agree: a missing
// entry would be a null pointer.
const std::array<const char*, 12> qsoPhrases {
    "CQ CQ CQ DE G4XYZ G4XYZ K",
    "DL2ABC DE G4XYZ GM OM TNX FER CALL UR RST 599 599",
    "NAME IS JOHN JOHN QTH NR LONDON HW?",
    "R R FB OM WX HR CLOUDY ES COOL TEMP 12C",
    "RIG HR IS IC7300 PWR 100W ANT DIPOLE",
    "TNX FER QSO HPE CUAGN 73 ES GL",
    "DL2ABC DE G4XYZ KN",
    "BK UR SIGS FB ES SOLID",
    "OK OM QSL VIA BURO",
    "GE DR OM TNX RPRT",
    "73 73 SK",
    "PSE QRS QRM HR",
};

} // namespace

// Everything that defines the pass is settled here, in dependent order: geometry, then frames,
// which may lengthen the recording, then the sample count, the orbit and tone tables, levels,
// filter and crashes. The per-frame SNR comes last because it reads nearly all of them. Rendering
// afterwards only plays this plan and adds noise and clicks.
PassSimulator::PassSimulator(const PassOptions& options)
    : options_(options)
    , random_(options.seed * 0x9E3779B97F4A7C15ull + 7)
    , uniform_(0.0, 1.0)
{
    const double rate = options.sampleRate;
    Geometry geometry { earthRadius + options.altitudeKm, 0.0, 0.0 };
    // Kepler's third law for a circular orbit. At 600 km altitude it gives about 0.00108 rad/s, an
    // orbit of roughly 97 minutes.
    geometry.motion = std::sqrt(earthMu / std::pow(geometry.radius, 3));
    // The station right under the track, then moved east until the pass is as high as asked.
    const double u1 = std::asin(std::sin(stationLatitude) / std::sin(inclination));
    // u1 is the angle from the node at which the track reaches the station's latitude, about 48.6
    // degrees, and tau1 is the time it gets there. It only anchors the search for the peak; the
    // pass's real peak shifts slightly as the station moves.
    const double tau1 = u1 / geometry.motion;
    // The satellite's inertial longitude at tau1, less the angle the Earth turns by then, is the
    // station longitude at tau 0 that puts it directly underneath.
    const double overhead = std::atan2(std::sin(u1) * std::cos(inclination), std::cos(u1)) - earthRotation * tau1;
    const double wanted = std::clamp(options.maxElevationDeg, 2.0, 89.0);
    // Bisection on the eastward offset in radians. Still too high means the station must go
    // further east, so the midpoint becomes the lower bound. Forty halvings of 0.7 rad leave less
    // than 1e-12 rad.
    double low = 0.0, high = 0.7, when = tau1;
    for (int i = 0; i < 40; ++i) {
        geometry.theta0 = overhead + 0.5 * (low + high);
        (geometry.highest(tau1, when) > wanted ? low : high) = 0.5 * (low + high);
    }
    // The loop leaves theta0 at its last trial value, so it is set to the final midpoint and the
    // peak time is found once more for exactly this station.
    geometry.theta0 = overhead + 0.5 * (low + high);
    geometry.highest(tau1, when);
    // Both ends walk outwards from the peak in whole seconds until the elevation is 2 degrees or
    // less, so each lies up to a second beyond the actual crossing.
    double rise = when, set = when;
    while (geometry.elevation(rise) > 2.0)
        rise -= 1.0;
    while (geometry.elevation(set) > 2.0)
        set += 1.0;
    riseSeconds_ = rise;
    // Two clocks are in use from here on: orbit time tau, and recording time, which is tau - rise.
    closestSeconds_ = when - rise;

    // The beacon's frames, the recording starting inside the first.
    std::mt19937_64 keyRandom(options.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Length of one dot in seconds: at 20 words per minute, 60 / (50 * 20) = 0.06.
    const double unitSeconds = 60.0 / (unitsPerWord * options.wpm);
    std::vector<int> telemetry(static_cast<std::size_t>(std::max(0, options.groups)));
    for (int& value : telemetry)
        value = static_cast<int>(unit(keyRandom) * 256.0) & 0xFF;
    // Appends the keyed elements of text, starting at t, to out and hands back the time keying
    // finished. Every length draws a random number even with zero jitter, so keying a frame also
    // advances keyRandom and thereby influences the telemetry that follows. The floor of 0.3 keeps
    // a rare extreme draw from making a length negative.
    auto keyText = [&](const std::string& text, double t, double unitLength, double jitter,
                       std::vector<KeyedElement>& out, std::mt19937_64& jitterRandom) {
        std::normal_distribution<double> gauss;
        auto length
            = [&](double units) { return units * unitLength * std::max(0.3, 1.0 + jitter * gauss(jitterRandom)); };
        return testsupport::keyMorse(text, t, length, [&](double on, double off) { out.push_back({ on, off }); });
    };
    // Each call advances the telemetry, so it must run exactly once per frame. The counter group
    // wraps from 255 to 0, while the others stop at 0 and 255. A value of 167 is sent as A7.
    auto frameText = [&] {
        std::string text = "HI HI";
        const char* hex = "0123456789ABCDEF";
        for (std::size_t g = 0; g < telemetry.size(); ++g) {
            int& value = telemetry[g];
            // Telemetry moves slowly: the first group counts frames, the rest drift a step at a time.
            value = g == 0 ? (value + 1) & 0xFF
                           : std::clamp(value + (unit(keyRandom) < 0.3 ? (unit(keyRandom) < 0.5 ? -1 : 1) : 0), 0, 255);
            text += ' ';
            text += hex[value >> 4];
            text += hex[value & 15];
        }
        return text;
    };
    double duration = set - rise;
    {
        std::vector<KeyedElement> probe;
        const std::string first = frameText();
        const double frameSeconds = keyText(first, 0.0, unitSeconds, 0.0, probe, keyRandom);
        // The first frame is keyed once at time 0 just to measure it, then placed so that 20 to 80
        // percent of it has gone by when the recording starts.
        double t = -(0.2 + 0.6 * unit(keyRandom)) * frameSeconds;
        std::string text = first;
        // The duration can grow inside this loop but never shrinks. With an end at 600 s, a frame
        // from 580 to 640 s moves it to 610, the frame's midpoint, while one from 560 to 620 s
        // leaves it alone. If the end falls in a pause, it moves past the pause by half a frame,
        // so the loop runs again and keys the frame that will be cut.
        while (t < duration) {
            SentFrame frame;
            frame.text = text;
            frame.start = t;
            std::vector<KeyedElement> elements;
            frame.end = keyText(text, t, unitSeconds, 0.0, elements, keyRandom);
            // The recording ends inside a frame, as one stopped by hand does.
            if (t < duration && frame.end > duration)
                duration = std::max(duration, t + 0.5 * (frame.end - t));
            else if (frame.end <= duration && frame.end + options.pauseSeconds > duration)
                duration = frame.end + options.pauseSeconds + 0.5 * (frame.end - frame.start);
            // The keyer gets all elements, including those outside the recording, so a partly
            // recorded element still sounds. The copy must come before the move below. Frames are
            // added in time order, which keyEnvelope relies on.
            beacon_.elements.insert(beacon_.elements.end(), elements.begin(), elements.end());
            frame.elements = std::move(elements);
            frames_.push_back(std::move(frame));
            t = frames_.back().end + options.pauseSeconds;
            text = frameText();
        }
    }
    if (options.beacon != PassOptions::Beacon::Frames) {
        // Scheduled all the same, so the recording and every other effect stay as they are.
        frames_.clear();
        // For the steady tone a single element replaces the keying. It reaches a second past both
        // ends, so its shaped edges never fall inside the recording.
        beacon_.elements.clear();
        if (options.beacon == PassOptions::Beacon::Steady)
            beacon_.elements.push_back({ -1.0, duration + 1.0 });
    }
    totalSamples_ = static_cast<std::size_t>(duration * rate);
    for (SentFrame& frame : frames_) {
        // The duration is final only now, so cuts cannot be decided while the frames are being
        // laid out. An element that straddles either end is dropped from the scoring list
        // altogether.
        frame.cut = frame.start < 0.0 || frame.end > duration;
        std::erase_if(frame.elements, [&](const KeyedElement& e) { return e.start < 0.0 || e.end > duration; });
    }

    // The orbit, the tone and the strength every 10 ms, a second beyond either end.
    const std::size_t steps = static_cast<std::size_t>((duration + 2.0) / orbitStep_) + 2;
    // Entry i stands for recording time i * 0.01 - 1 s. The spare entries at the end leave a
    // right-hand neighbour for interpolation.
    orbit_.resize(steps);
    // Shift in Hz at an orbit time. Approaching at 7 km/s on 435 MHz gives about +10157 Hz.
    auto doppler = [&](double tau) {
        double r, rr, el;
        geometry.at(tau, r, rr, el);
        return -options.downlinkMHz * 1e6 * rr / lightSpeed;
    };
    tone_.resize(steps);
    const double closestDoppler = doppler(when);
    for (std::size_t i = 0; i < steps; ++i) {
        const double tau = rise - 1.0 + static_cast<double>(i) * orbitStep_;
        Sample& s = orbit_[i];
        geometry.at(tau, s.rangeKm, s.rangeRate, s.elevationDeg);
        const double shift = -options.downlinkMHz * 1e6 * s.rangeRate / lightSpeed;
        // In the corrected case the prediction for now is the real shift of tleLagSeconds ago, so
        // what remains is the change in Doppler over the lag. It is largest near closest approach,
        // where the shift changes fastest. With a fixed dial the shift at the peak is subtracted,
        // so the tone passes through toneHz there.
        switch (options.tuning) {
        case Tuning::Steady:
            tone_[i] = options.toneHz;
            break;
        case Tuning::Corrected:
            tone_[i] = options.toneHz + options.tuningOffsetHz + shift - doppler(tau - options.tleLagSeconds);
            break;
        case Tuning::FixedDial:
            tone_[i] = options.toneHz + shift - closestDoppler;
            break;
        }
    }
    double closestRange, rr, el;
    geometry.at(when, closestRange, rr, el);
    closestRangeKm_ = closestRange;

    // The neighbour's overs: a few phrases, then the other side's turn, unheard.
    if (options.neighbour) {
        // A generator of its own keeps the beacon's frames and the receiver noise the same whether
        // or not the neighbour is on.
        std::mt19937_64 qsoRandom(options.seed * 31 + 5);
        std::uniform_real_distribution<double> q(0.0, 1.0);
        double t = 2.0 + 15.0 * q(qsoRandom);
        const double neighbourUnit = 60.0 / (unitsPerWord * options.neighbourWpm);
        while (t < duration) {
            std::string over;
            // Two to four phrases per over, since the draw stays below 1. The modulo below guards
            // the index should rounding ever bring the product up to the list's size.
            const int phrases = 2 + static_cast<int>(q(qsoRandom) * 3.0);
            for (int p = 0; p < phrases; ++p)
                over += std::string(p ? " " : "")
                    + qsoPhrases[static_cast<std::size_t>(q(qsoRandom) * qsoPhrases.size()) % qsoPhrases.size()];
            // The 6 percent jitter gives the neighbour an uneven hand. The next over follows 8 to
            // 20 s after this one ends.
            t = keyText(over, t, neighbourUnit, 0.06, neighbour_.elements, qsoRandom) + 8.0 + 12.0 * q(qsoRandom);
        }
    }

    // Noise levels follow from the tone, whose amplitude is fixed. At 6 dB the tone power 0.005
    // allows 0.001256 of noise in 2500 Hz. White noise spreads evenly up to half the sample rate,
    // so at 48 kHz the variance is 24000 / 2500 times that and sigma about 0.110. The 2400 Hz
    // passband keeps an rms of about 0.0347, which sets the output gain to about 0.86.
    const double tonePower = amplitude_ * amplitude_ / 2.0;
    const double noiseInBand = tonePower / std::pow(10.0, options.snrDb / 10.0);
    noiseSigma_ = std::sqrt(noiseInBand * (rate / 2.0) / bandHz);
    noiseBandRms_ = std::sqrt(noiseInBand * (filterHighHz - filterLowHz) / bandHz);
    outputGain_ = noiseOutputRms / noiseBandRms_;
    agcEnvelope_ = noiseBandRms_;
    // Half a turn is enough for the spin, as the fading power repeats every pi. These four draws
    // happen whether or not their effects are on, so the noise that follows does not depend on
    // those switches.
    spinPhase0_ = uniform_(random_) * pi;
    multipathPhase0_ = uniform_(random_) * 2.0 * pi;
    carrierWanderPhase_[0] = uniform_(random_) * 2.0 * pi;
    carrierWanderPhase_[1] = uniform_(random_) * 2.0 * pi;

    // Four high-pass and four low-pass sections, each group an eighth-order Butterworth. Their
    // coefficients are divided by a0, which biquads takes for granted. The sample rate must exceed
    // twice filterHighHz for the low-pass to make sense.
    for (int k = 1; k <= filterOrder / 2; ++k) {
        const double q = sectionQ(k, filterOrder);
        for (const bool highPass : { true, false }) {
            // Audio EQ cookbook sections, in double: the poles sit close to 1.
            const double w = 2.0 * pi * (highPass ? filterLowHz : filterHighHz) / rate;
            const double alpha = std::sin(w) / (2.0 * q);
            const double c = std::cos(w);
            const double a0 = 1.0 + alpha;
            Biquad s {};
            if (highPass) {
                s.b0 = (1.0 + c) / 2.0 / a0;
                s.b1 = -(1.0 + c) / a0;
            } else {
                s.b0 = (1.0 - c) / 2.0 / a0;
                s.b1 = (1.0 - c) / a0;
            }
            s.b2 = s.b0;
            s.a1 = -2.0 * c / a0;
            s.a2 = (1.0 - alpha) / a0;
            filter_.push_back(s);
        }
    }

    if (options.crashesPerMinute > 0.0) {
        std::mt19937_64 crashRandom(options.seed * 0x9E3779B97F4A7C15ull + 11);
        // Exponential gaps make the crashes arrive independently at the requested mean rate. They
        // also leave the list sorted by start, which the binary search in crashPowerAt and the
        // cursor in render both need.
        std::exponential_distribution<double> between(options.crashesPerMinute / 60.0);
        for (double t = between(crashRandom); t < static_cast<double>(totalSamples_) / rate;
             t += between(crashRandom)) {
            // 6 to 20 dB is an amplitude of 2 to 10 times the noise's sigma. The decay constant is
            // a third of the drawn length, so after that length the crash is down to about 5
            // percent.
            const double peakDb = 6.0 + 14.0 * uniform_(crashRandom);
            const double seconds = 0.05 + 0.35 * uniform_(crashRandom);
            crashes_.push_back({ static_cast<std::size_t>(t * rate), std::pow(10.0, peakDb / 20.0),
                std::exp(-1.0 / (seconds / 3.0 * rate)) });
        }
    }

    for (SentFrame& frame : frames_) {
        double least = 1e9;
        for (const KeyedElement& e : frame.elements) {
            double sum = 0.0;
            int n = 0;
            // Only the flat part of the element is sampled, every 2 ms with both edges left out,
            // about 26 points for a 60 ms dot. Power ratios are averaged, not decibels, with crash
            // power added to a noise power of 1. Clicks are drawn during rendering and so do not
            // count.
            for (double t = e.start + edgeSeconds; t < e.end - edgeSeconds; t += 0.002, ++n)
                sum += std::pow(10.0, snrDbAt(t) / 10.0) / (1.0 + crashPowerAt(t));
            if (n > 0)
                least = std::min(least, 10.0 * std::log10(sum / n + 1e-30));
        }
        frame.leastSnrDb = frame.elements.empty() ? -99.0 : least;
    }
}

double PassSimulator::crashPowerAt(double seconds) const
{
    // A crash is white noise like the receiver's, so it adds to it in the band as it does wideband.
    const auto sample = static_cast<std::size_t>(seconds * options_.sampleRate);
    // Finds the first crash that starts after the sample; the one before it is the latest to have
    // begun. Only that one counts, just as render lets a new crash replace the envelope of the
    // old.
    auto after = std::upper_bound(
        crashes_.begin(), crashes_.end(), sample, [](std::size_t s, const Crash& c) { return s < c.start; });
    if (after == crashes_.begin())
        return 0.0;
    const Crash& c = *(after - 1);
    const double amplitude = c.peak * std::pow(c.decay, static_cast<double>(sample - c.start));
    return amplitude * amplitude;
}

PassSimulator::Sample PassSimulator::orbitAt(double seconds) const
{
    // Times outside the table hold its end values, and the upper limit keeps entry i + 1 valid.
    // Recording time 2.345 s gives x = 334.5, halfway between entries 334 and 335.
    const double x = std::clamp((seconds + 1.0) / orbitStep_, 0.0, static_cast<double>(orbit_.size() - 2));
    const auto i = static_cast<std::size_t>(x);
    const double f = x - static_cast<double>(i);
    const Sample& a = orbit_[i];
    const Sample& b = orbit_[i + 1];
    return { a.rangeKm + f * (b.rangeKm - a.rangeKm), a.rangeRate + f * (b.rangeRate - a.rangeRate),
        a.elevationDeg + f * (b.elevationDeg - a.elevationDeg) };
}

double PassSimulator::toneHzAt(double seconds) const
{
    // Same indexing as orbitAt, as both tables share their time steps.
    const double x = std::clamp((seconds + 1.0) / orbitStep_, 0.0, static_cast<double>(tone_.size() - 2));
    const auto i = static_cast<std::size_t>(x);
    const double f = x - static_cast<double>(i);
    return tone_[i] + f * (tone_[i + 1] - tone_[i]);
}

double PassSimulator::elevationDegAt(double seconds) const
{
    return orbitAt(seconds).elevationDeg;
}
double PassSimulator::rangeKmAt(double seconds) const
{
    return orbitAt(seconds).rangeKm;
}

double PassSimulator::filterGain(double hz) const
{
    if (!options_.receiverFilter)
        return 1.0;
    // Avoids a division by zero, and a tone at or below the dial does not get through.
    if (hz <= 0.0)
        return 0.0;
    // The textbook Butterworth power response, standing in for the sections that biquads runs. It
    // is one half at either corner; at 150 Hz the first factor is 1 / 65537, about -48 dB.
    return 1.0 / (1.0 + std::pow(filterLowHz / hz, 2 * filterOrder))
        / (1.0 + std::pow(hz / filterHighHz, 2 * filterOrder));
}

double PassSimulator::pathAmplitude(double seconds) const
{
    if (!options_.pathLoss)
        return 1.0;
    const Sample s = orbitAt(seconds);
    // Below a few degrees the path runs through more air and clutter.
    const double horizonDb = options_.horizonLossDb * std::exp(-std::max(0.0, s.elevationDeg) / 6.0);
    // Amplitude falls with the inverse of range, so twice the closest range costs 6 dB. With the
    // default 5 dB, the horizon loss is about 1.8 dB at 6 degrees elevation.
    return closestRangeKm_ / s.rangeKm * std::pow(10.0, -horizonDb / 20.0);
}

void PassSimulator::gainAt(double seconds, double& re, double& im) const
{
    // A complex gain, so that fading can turn the tone's phase as well as scale it. The effects
    // multiply, and each one that is switched off leaves the gain untouched.
    std::complex<double> g = pathAmplitude(seconds);
    if (options_.spinHz > 0.0) {
        // A tumbling antenna: the gain passes through a null of the given
        // depth once per spin period, its phase turning half a cycle as it does.
        const double psi = spinPhase0_ + pi * options_.spinHz * seconds;
        // At the null the cosine is zero and only this quadrature part is left, about 0.056 for 25
        // dB. Because it is not zero, the phase swings through the null instead of jumping.
        const double depth = std::pow(10.0, -options_.spinNullDb / 20.0);
        g *= std::complex<double>(std::cos(psi), depth * std::sin(psi));
    }
    if (options_.multipathDepth > 0.0) {
        const double el = orbitAt(seconds).elevationDeg;
        // With a depth of 0.5 fading out at 20 degrees, an elevation of 5 gives 0.375, so the
        // amplitude beats between 0.625 and 1.375.
        const double rho
            = options_.multipathDepth * std::max(0.0, 1.0 - std::max(0.0, el) / options_.multipathBelowDeg);
        g *= 1.0 + rho * std::polar(1.0, multipathPhase0_ + 2.0 * pi * options_.multipathHz * seconds);
    }
    re = g.real();
    im = g.imag();
}

double PassSimulator::snrDbAt(double seconds) const
{
    double re, im;
    gainAt(seconds, re, im);
    // Signal power relative to closest approach. The small constant in the logarithm keeps a zero
    // gain finite, at -300 dB.
    const double power = (re * re + im * im) * filterGain(toneHzAt(seconds));
    return options_.snrDb + 10.0 * std::log10(power + 1e-30);
}

// The cursor in keyer only moves forward, so calls must come with times that never decrease and
// the elements must be in order. That is why the scoring functions do not use it.
double PassSimulator::keyEnvelope(Keyer& keyer, double seconds) const
{
    while (keyer.next < keyer.elements.size() && keyer.elements[keyer.next].end <= seconds)
        ++keyer.next;
    if (keyer.next == keyer.elements.size() || keyer.elements[keyer.next].start > seconds)
        return 0.0;
    const KeyedElement& e = keyer.elements[keyer.next];
    // The edges lie inside the element, so it reaches full strength only 4 ms after key-down. The
    // distance to the nearer end serves both edges with one formula: 1 ms in gives 0.15, 2 ms
    // gives 0.5.
    const double nearest = std::min(seconds - e.start, e.end - seconds);
    return nearest < edgeSeconds ? 0.5 - 0.5 * std::cos(pi * nearest / edgeSeconds) : 1.0;
}

double PassSimulator::biquads(double x)
{
    for (Biquad& s : filter_) {
        // Each section's output is the next one's input. z1 has to be updated before z2, because
        // it needs the z2 of the previous sample. The state carries over, so this must run exactly
        // once per sample.
        const double y = s.b0 * x + s.z1;
        s.z1 = s.b1 * x - s.a1 * y + s.z2;
        s.z2 = s.b2 * x - s.a2 * y;
        x = y;
    }
    return x;
}

std::size_t PassSimulator::render(float* out, std::size_t count)
{
    const double rate = options_.sampleRate;
    // position_ persists between calls, so successive blocks continue the same recording, and the
    // count drops to 0 once it is used up.
    const std::size_t n = std::min(count, totalSamples_ - position_);
    const double clickChance = options_.clicksPerSecond / rate;
    const double neighbourAmplitude = amplitude_ * std::pow(10.0, options_.neighbourDb / 20.0);
    const double carrierAmplitude = amplitude_ * std::pow(10.0, options_.carrierDb / 20.0);
    const double attack = 1.0 - std::exp(-1.0 / (agcAttackSeconds * rate));
    const double release = std::exp(-1.0 / (agcReleaseSeconds * rate));
    // The fading and the orbit change slowly: taken every millisecond.
    const std::size_t slowEvery = std::max<std::size_t>(1, static_cast<std::size_t>(rate / 1000.0));
    for (std::size_t i = 0; i < n; ++i, ++position_) {
        const double t = static_cast<double>(position_) / rate;
        if (position_ % slowEvery == 0 || i == 0) {
            gainAt(t, gainRe_, gainIm_);
            toneNow_ = toneHzAt(t);
        }
        double x = 0.0;
        // The phase is accumulated instead of computed from the time, so a drifting tone stays
        // continuous. It advances through key-up too, and the wrap keeps it small enough to stay
        // precise.
        beacon_.phase = std::fmod(beacon_.phase + 2.0 * pi * toneNow_ / rate, 2.0 * pi);
        // Below the dial the tone is on the other sideband, which the receiver rejects.
        if (const double key = keyEnvelope(beacon_, t); key > 0.0 && toneNow_ > 0.0)
            x += amplitude_ * key * (gainRe_ * std::cos(beacon_.phase) - gainIm_ * std::sin(beacon_.phase));
        if (options_.neighbour) {
            neighbour_.phase = std::fmod(
                neighbour_.phase + 2.0 * pi * (options_.toneHz + options_.neighbourOffsetHz) / rate, 2.0 * pi);
            if (const double key = keyEnvelope(neighbour_, t); key > 0.0)
                x += neighbourAmplitude * key * std::cos(neighbour_.phase);
        }
        if (options_.carrier) {
            // The weights 0.6 and 0.4 add up to 1, so the spur never strays further than
            // carrierWanderHz from its nominal offset.
            const double wander = options_.carrierWanderHz
                * (0.6 * std::sin(2.0 * pi * t / 97.0 + carrierWanderPhase_[0])
                    + 0.4 * std::sin(2.0 * pi * t / 41.0 + carrierWanderPhase_[1]));
            carrierPhase_ = std::fmod(
                carrierPhase_ + 2.0 * pi * (options_.toneHz + options_.carrierOffsetHz + wander) / rate, 2.0 * pi);
            x += carrierAmplitude * std::cos(carrierPhase_);
        }
        if (options_.noise)
            x += noiseSigma_ * gauss_(random_);
        // With clicks off, the chance is tested first and no random number is drawn.
        if (clickChance > 0.0 && uniform_(random_) < clickChance) {
            // 20 to 40 dB over the noise, ringing a fraction of a millisecond.
            impulse_ += (uniform_(random_) < 0.5 ? -1.0 : 1.0) * noiseSigma_
                * std::pow(10.0, (20.0 + 20.0 * uniform_(random_)) / 20.0);
            // A decay constant of 0.05 to 0.25 ms, which is 2.4 to 12 samples at 48 kHz. A click
            // that lands on one still ringing adds to it, and both then decay at the new rate.
            impulseDecay_ = std::exp(-1.0 / ((0.00005 + 0.0002 * uniform_(random_)) * rate));
        }
        if (nextCrash_ < crashes_.size() && crashes_[nextCrash_].start <= position_) {
            crash_ = noiseSigma_ * crashes_[nextCrash_].peak;
            crashDecay_ = crashes_[nextCrash_].decay;
            ++nextCrash_;
        }
        x += impulse_;
        impulse_ *= impulseDecay_;
        // Once a crash is 60 dB below the noise it is dropped, which also ends its extra random
        // draws.
        if (crash_ > 1e-3 * noiseSigma_) {
            x += crash_ * gauss_(random_);
            crash_ *= crashDecay_;
        }
        if (options_.receiverFilter)
            x = biquads(x);
        if (options_.agc) {
            // The envelope follows peaks with a 2 ms attack, and each sample above it restarts the
            // hold. Only after 0.1 s without such a sample does the slow release begin, so a click
            // holds the gain down well after it has gone.
            const double level = std::abs(x);
            if (level > agcEnvelope_) {
                agcEnvelope_ += (level - agcEnvelope_) * attack;
                agcHold_ = agcHoldSeconds * rate;
            } else if (agcHold_ > 0.0) {
                agcHold_ -= 1.0;
            } else {
                agcEnvelope_ *= release;
            }
            const double threshold = agcThreshold * noiseBandRms_;
            // Below the threshold the gain is exactly 1. An envelope at twice the threshold halves
            // the signal, so a sustained level settles near the threshold, 0.18 of full scale
            // after the output gain.
            x *= threshold / std::max(threshold, agcEnvelope_);
        }
        out[i] = static_cast<float>(x * outputGain_);
    }
    return n;
}

std::size_t editDistance(const std::string& want, const std::string& got, bool freeEnds)
{
    // With free ends the first row and the last column cost nothing: want may match anywhere inside got.
    std::vector<std::size_t> row(got.size() + 1);
    for (std::size_t j = 0; j <= got.size(); ++j)
        row[j] = freeEnds ? 0 : j;
    for (std::size_t i = 1; i <= want.size(); ++i) {
        // One row serves for the whole table. diagonal holds the previous row's value one column
        // to the left, which the loop would otherwise have overwritten, hence the saved copy in
        // above.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= got.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (want[i - 1] == got[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    // Taking the minimum over the last row lets got run on after the match for free. For "73" in
    // "TNX 73 SK" this gives 0, against 7 with fixed ends.
    return freeEnds ? *std::min_element(row.begin(), row.end()) : row[got.size()];
}

std::vector<bool> matchedCharacters(const std::string& want, const std::string& got)
{
    const std::size_t w = want.size(), g = got.size();
    // The full table is kept, unlike in editDistance, because the walk back from its last corner
    // needs every cell.
    std::vector<std::size_t> cost((w + 1) * (g + 1));
    auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return cost[i * (g + 1) + j]; };
    for (std::size_t i = 0; i <= w; ++i)
        at(i, 0) = i;
    for (std::size_t j = 0; j <= g; ++j)
        at(0, j) = j;
    for (std::size_t i = 1; i <= w; ++i)
        for (std::size_t j = 1; j <= g; ++j)
            at(i, j) = std::min(
                { at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (want[i - 1] == got[j - 1] ? 0 : 1) });
    std::vector<bool> matched(g, false);
    // Retraces one cheapest alignment, preferring a match, then a substitution, then an extra
    // character in got, and last a missing one. For "ABC" against "AXC" it marks the first and
    // third characters. In row 0 the cost equals j, so the extra-character branch always applies
    // and i cannot go below zero. Characters of want left over at j = 0 have nothing to mark.
    for (std::size_t i = w, j = g; j > 0;) {
        if (i > 0 && want[i - 1] == got[j - 1] && at(i, j) == at(i - 1, j - 1)) {
            matched[j - 1] = true;
            --i;
            --j;
        } else if (i > 0 && at(i, j) == at(i - 1, j - 1) + 1) {
            --i;
            --j;
        } else if (at(i, j) == at(i, j - 1) + 1) {
            --j;
        } else {
            --i;
        }
    }
    return matched;
}

} // namespace orvanedec::bench

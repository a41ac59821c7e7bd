// SPDX-License-Identifier: GPL-3.0-or-later
// Decides how well a mark fits the audio: the key-down level, the phase prior
// from the frames either side, and how coherent the keying has been.
#include "cw/SymbolDecoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvanedec::cw {

namespace {

constexpr double assumedUnitSnr = 8.0;
constexpr std::size_t longestFadeUnits = 40; // without keying for longer, it is a pause, not a fade
// The steepest fall of the key-down level, per unit: a slow deep fade (1 to 0.1
// in 2.5 s) falls fastest near its floor, and a level that lags it reads weak
// marks as gaps.
constexpr double fadePerUnit = 0.7;
// The upper class over the noise, at the least, for keying to count: keying at
// -15 dB puts it near 5, noise alone near 2.
constexpr double keyedUnitSnr = 4.0;
constexpr double keyedShare = 0.08; // of unit windows above the level threshold: keying, not noise
// Between these the key-down level is taken from the windows on the marks
// (-11 to -4 dB in 2500 Hz at 20 WPM): weaker, a run's ends stray too far
// with the noise for its middle to be known; stronger, the level follows the
// last units or the fade envelope.
constexpr double leastMarkedUnitSnr = 12.0;
constexpr double mostMarkedUnitSnr = 60.0;
constexpr std::size_t leastMarks = 3; // runs over the threshold, for their middles to count
// Of unit windows under it: a zero, the densest character, leaves some 30 %.
constexpr double leastUnkeyedShare = 0.1;
constexpr double coherenceUnits = 150.0; // the phase's coherence is judged over about this long
constexpr double coherenceGapUnits = 1.75; // either side of the frame it is judged at
constexpr double leastAgreement = 0.25;
constexpr double fullAgreement = 0.6;
// Over the last seconds the key-down level stood this far over the noise, per
// unit, at its strongest: -4 dB in 2500 Hz and up. Weaker, the long window's
// average is worth more than following the level.
constexpr double localUnitSnr = 50.0;
// Stronger still (0 dB and up), its fade envelope is fitted.
constexpr double envelopeUnitSnr = 70.0;
constexpr double strongDecayPerUnit = 0.98;
// A fast fade's envelope is fitted over this many units either side, a slow
// one's over the whole window.
constexpr double envelopeUnits = 3.0;
constexpr int envelopeIterations = 4;
constexpr double clearWindowSnr = 6.0; // noise alone passes it once in 400
constexpr double leastSupportUnits = 1.0; // of frames clearly keyed, for a fit
constexpr double apartSds = 2.0;
constexpr double leastVarianceShare = 0.1;
constexpr double leastNoiseShare = 1e-6; // of the key-down power, per frame
constexpr double hedgedUnitSnr = 300.0; // +3 dB in 2500 Hz at 20 WPM
constexpr double hedgedShare = 0.3; // of the fitted power
const double keyDownOdds = std::log(0.45 / 0.55);
// The steepest slope and sharpest curvature of the key-down power that a null
// every second gives at 20 WPM, per unit and unit^2, as shares of its peak.
constexpr double steepestSlope = 0.3;
constexpr double sharpestCurvature = 0.06;
constexpr double clearFlank = 9.0; // a flank's power over its noise: its phase known within some 20 degrees

// ln I0(x), after Abramowitz and Stegun 9.8.1 and 9.8.2.
double logBesselI0(double x)
{
    if (x < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return std::log(1.0
            + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
    }
    if (x > 30.0) {
        // The asymptotic series: close enough here, and one logarithm.
        return x - 0.5 * std::log(2.0 * std::numbers::pi * x) + 1.0 / (8.0 * x);
    }
    const double t = 3.75 / x;
    const double p = 0.39894228
        + t
            * (0.01328592
                + t
                    * (0.00225319
                        + t
                            * (-0.00157565
                                + t
                                    * (0.00916281
                                        + t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
    return x - 0.5 * std::log(x) + std::log(p);
}

// The mean of the windows that sit wholly on a mark. Over the threshold, the
// windows that reach only partly onto a mark hold (1 + s + s^2) / 3 of its
// power on average, where s^2 is the threshold's share of it (about a half):
// a dot has no others, so where dots run (5, 6, H) the upper class's mean
// dips by a quarter, just where the gaps between them must be told. A run of
// windows over the threshold is a mark; its middle (a dot's one window, a
// dash's two units) sits on it, wherever noise moves its ends.
template <typename UnitPower>
double markedPower(std::size_t windows, UnitPower& unitPower, double threshold, std::size_t unit, double upper)
{
    // Half a run's length beyond the windows wholly on the mark: 1 - s units
    // at either end, and a tenth of a unit more for the noise on its ends.
    const double rampUnits = 1.0 - std::numbers::sqrt2 / 2.0 + 0.1;
    double sum = 0.0;
    std::size_t count = 0, marks = 0;
    std::size_t i = 0;
    while (i < windows) {
        if (!(unitPower(i) > threshold)) {
            ++i;
            continue;
        }
        const std::size_t a = i;
        while (i < windows && unitPower(i) > threshold) {
            ++i;
        }
        const std::size_t b = i - 1;
        // A run cut by the span's edge has no middle known.
        if (a == 0 || i == windows) {
            continue;
        }
        const double middle = 0.5 * static_cast<double>(a + b);
        const double half = std::max(0.5, 0.5 * static_cast<double>(b - a + 1) - rampUnits * static_cast<double>(unit));
        const auto from = static_cast<std::size_t>(std::ceil(middle - half));
        const auto to = static_cast<std::size_t>(std::floor(middle + half));
        for (std::size_t k = from; k <= to; ++k) {
            sum += unitPower(k);
            ++count;
        }
        ++marks;
    }
    return marks >= leastMarks && count > 0 ? sum / static_cast<double>(count) : upper;
}

// The key-down level from unit-long coherent sums q[i]: they fall into noise
// alone (whose level is known) and tone plus noise; the upper class's mean
// gives the tone. Noise alone puts about 14 % of the windows over the
// threshold it settles at, the upper class at three times the noise; keying
// puts a third or more over it, and higher. Returns 0 without keying.
template <typename UnitPower>
double keyDownLevel(
    std::size_t windows, UnitPower&& unitPower, double noiseOfUnit, std::size_t unit, bool onMarks = false)
{
    double threshold = 3.0 * noiseOfUnit;
    double upper = threshold;
    std::size_t above = 0;
    for (int iteration = 0; iteration < 4; ++iteration) {
        double sum = 0.0;
        above = 0;
        for (std::size_t i = 0; i < windows; ++i) {
            const double q = unitPower(i);
            if (q > threshold) {
                sum += q;
                ++above;
            }
        }
        if (above == 0) {
            break;
        }
        upper = sum / static_cast<double>(above);
        threshold = 0.5 * (noiseOfUnit + upper);
    }
    // On noise alone the classes settle at twice the noise over it. Keying
    // leaves some windows under the threshold, in its gaps; a steady carrier none.
    if (static_cast<double>(above) < keyedShare * static_cast<double>(windows) || upper < keyedUnitSnr * noiseOfUnit
        || static_cast<double>(above) > (1.0 - leastUnkeyedShare) * static_cast<double>(windows)) {
        return 0.0;
    }
    if (onMarks) {
        const double unitSnr = (upper - noiseOfUnit) / noiseOfUnit;
        if (unitSnr > leastMarkedUnitSnr && unitSnr < mostMarkedUnitSnr) {
            upper = markedPower(windows, unitPower, threshold, unit, upper);
        }
    }
    return std::sqrt(std::max(upper - noiseOfUnit, 0.05 * noiseOfUnit)) / static_cast<double>(unit);
}

// The least-squares parabola c0 + c1 t + c2 t^2 from the weighted moments
// w[k] = sum weight t^k and y[k] = sum weight t^k v; a slope or curvature
// beyond its bound is held at the bound and the rest fitted again.
bool solveParabola(const double w[5], const double y[3], double steepest, double sharpest, double c[3])
{
    auto det3 = [](double a, double b, double d, double e, double f, double g, double h, double i, double j) {
        return a * (f * j - g * i) - b * (e * j - g * h) + d * (e * i - f * h);
    };
    const double d = det3(w[0], w[1], w[2], w[1], w[2], w[3], w[2], w[3], w[4]);
    if (std::abs(d) > 1e-12 * w[0] * w[2] * w[4]) {
        c[0] = det3(y[0], w[1], w[2], y[1], w[2], w[3], y[2], w[3], w[4]) / d;
        c[1] = det3(w[0], y[0], w[2], w[1], y[1], w[3], w[2], y[2], w[4]) / d;
        c[2] = det3(w[0], w[1], y[0], w[1], w[2], y[1], w[2], w[3], y[2]) / d;
    } else {
        c[2] = 0.0;
        c[1] = 0.0;
    }
    if (std::abs(c[2]) > sharpest || !(std::abs(d) > 1e-12 * w[0] * w[2] * w[4])) {
        c[2] = std::clamp(c[2], -sharpest, sharpest);
        const double y0 = y[0] - c[2] * w[2];
        const double y1 = y[1] - c[2] * w[3];
        const double d2 = w[0] * w[2] - w[1] * w[1];
        if (std::abs(d2) > 1e-12 * w[0] * w[2]) {
            c[0] = (y0 * w[2] - y1 * w[1]) / d2;
            c[1] = (w[0] * y1 - w[1] * y0) / d2;
        } else {
            c[1] = 0.0;
        }
    }
    if (std::abs(c[1]) > steepest || !(w[0] > 0.0)) {
        c[1] = std::clamp(c[1], -steepest, steepest);
    }
    if (!(w[0] > 0.0)) {
        return false;
    }
    c[0] = (y[0] - c[1] * w[1] - c[2] * w[2]) / w[0];
    return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
}

} // namespace

void SymbolDecoder::primeAmplitude(const std::vector<BasebandFrame>& frames)
{
    const auto unit = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(unit_)));
    if (frames.size() < 2 * unit) {
        return;
    }
    std::vector<std::complex<double>> prefix(frames.size() + 1);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        prefix[i + 1] = prefix[i] + std::complex<double>(frames[i].value);
    }
    const double level = keyDownLevel(
        frames.size() - unit + 1, [&](std::size_t i) { return std::norm(prefix[i + unit] - prefix[i]); },
        static_cast<double>(unit) * frames[frames.size() / 2].noise, unit);
    if (level > 0.0) {
        amplitude_ = level;
        keyedAmplitude_ = level;
    }
    // The coherence too, over all of what waited: the first seconds of a
    // frame are judged as knowingly as the rest.
    std::size_t apart = 0;
    const std::size_t flank = coherenceReach(apart);
    double correlation = 0.0, power = 0.0;
    std::size_t count = 0;
    for (std::size_t t = flank + apart; t + flank + apart <= frames.size(); ++t) {
        const std::complex<double> left = prefix[t - apart] - prefix[t - apart - flank];
        const std::complex<double> right = prefix[t + apart + flank] - prefix[t + apart];
        correlation += std::real(left * std::conj(right));
        power += 0.5 * (std::norm(left) + std::norm(right)) - static_cast<double>(flank) * frames[t - 1].noise;
        ++count;
    }
    if (count > 0) {
        correlation_ = correlation / static_cast<double>(count);
        power_ = power / static_cast<double>(count);
        settleCoherence();
    }
}

double SymbolDecoder::amplitudeAt(std::size_t frame) const
{
    if (!envelopeFitted_) {
        return amplitude_;
    }
    const double tau = (static_cast<double>(frame) - envelopeCentre_) / unit_;
    // The fit is unsure through a fade, and a level set too high reads a
    // mark as a gap (at twice the level its score is gone) while one too low
    // only loses some of the mark's lead: a strong tone, whose lead is large
    // and whose misjudged marks cost the most, is judged at 55 % of its fit.
    const double share = recentUnitSnr_ > hedgedUnitSnr ? hedgedShare : 1.0;
    return std::sqrt(std::max(share * (envelope_[0] + tau * (envelope_[1] + tau * envelope_[2])), 0.0));
}

bool SymbolDecoder::fitEnvelope(std::size_t frame, double level)
{
    // The key-down power as a parabola in time, fitted to the frames' power
    // where the key is down. A spinning antenna's complex gain is smooth, so
    // its power is locally a parabola even through a null, where it passes
    // near zero: there the fit goes under the noise and a mark scores about
    // as well as a gap, instead of reading as one. A slow fade is fitted
    // over the whole window, a fast one (a null every second) only over a few
    // units: the wide fit is taken unless it stands over the narrow one by
    // more than their noise allows. A level too low costs a mark little; one
    // twice too high reads it as a gap.
    const double centre = static_cast<double>(frame) + 0.5 * unit_ - 0.5;
    double narrow[3], wide[3];
    double narrowVariance = 0.0, wideVariance = 0.0;
    const bool haveNarrow = fitParabola(centre, envelopeUnits, level, narrow, narrowVariance);
    const bool haveWide = fitParabola(centre, lookaheadUnitsOf(), level, wide, wideVariance);
    const double* c = nullptr;
    if (haveWide && haveNarrow) {
        const double noise = apartSds * std::sqrt(narrowVariance + wideVariance);
        const double n = std::max(narrow[0], 0.0), w = std::max(wide[0], 0.0);
        c = w > n + noise ? narrow : wide;
    } else if (haveWide) {
        c = wide;
    } else if (haveNarrow) {
        c = narrow;
    } else {
        return false;
    }
    envelopeCentre_ = centre;
    std::copy(c, c + 3, envelope_);
    return true;
}

bool SymbolDecoder::fitParabola(double centre, double reachUnits, double level, double c[3], double& variance) const
{
    // Whether the key is down is judged by the window of a unit around each
    // frame under the fit itself, a few times over (first by the windows
    // clearly over the noise alone).
    const auto half = static_cast<std::size_t>(std::floor(0.5 * unit_));
    const double length = static_cast<double>(2 * half + 1);
    const double peak = level * level;
    const std::size_t earliest = received_ > frameRing_ - 1 ? received_ - (frameRing_ - 1) : 0;
    const double reach = std::ceil(reachUnits * unit_);
    const std::size_t first
        = std::max({ earliest + half, static_cast<std::size_t>(std::max(0.0, std::ceil(centre - reach))), half });
    const std::size_t last
        = std::min(static_cast<std::size_t>(std::floor(centre + std::min(reach, static_cast<double>(lookahead_)))) + 1,
            received_ > half ? received_ - half : 0);
    if (static_cast<double>(last) < static_cast<double>(first) + unit_) {
        return false;
    }
    // A gap between marks could as well be a null with the key down; no
    // spin turns the level that fast.
    double strongest = peak;
    for (std::size_t t = first; t < last; ++t) {
        if (gain_[t & frameMask_] < 1.0f) {
            continue;
        }
        const double window
            = std::norm(plainPrefix_[(t + half + 1) & frameMask_] - plainPrefix_[(t - half) & frameMask_]);
        strongest = std::max(strongest, (window - length * noise_[t & frameMask_]) / (length * length));
    }
    const double steepest = steepestSlope * strongest;
    const double sharpest = sharpestCurvature * strongest;
    c[0] = peak;
    c[1] = 0.0;
    c[2] = 0.0;
    bool fitted = false;
    for (int iteration = 0; iteration < envelopeIterations; ++iteration) {
        // Moments of tau (in units from the centre) and of the power, by
        // kernel and the odds of the key being down.
        double w[5] = {};
        double y[3] = {};
        double support = 0.0, squares = 0.0;
        for (std::size_t t = first; t < last; ++t) {
            // What the blanker scaled back says nothing of the fade.
            if (gain_[t & frameMask_] < 1.0f) {
                continue;
            }
            const double tau = (static_cast<double>(t) - centre) / unit_;
            const double a = std::abs(tau) / (reach / unit_ + 0.5);
            const double r = 1.0 - a * a * a;
            const double kernel = r * r * r;
            // Without noise the odds below would cancel to nothing in rounding.
            const double noise = std::max<double>(noise_[t & frameMask_], leastNoiseShare * strongest);
            const double window
                = std::norm(plainPrefix_[(t + half + 1) & frameMask_] - plainPrefix_[(t - half) & frameMask_]);
            const bool clear = window > clearWindowSnr * length * noise;
            const double power = std::max(c[0] + tau * (c[1] + tau * c[2]), 0.0);
            double down = clear ? 1.0 : 0.0;
            if (iteration > 0) {
                const double odds
                    = keyDownOdds - length * power / noise + logBesselI0(2.0 * std::sqrt(power * window) / noise);
                down = 1.0 / (1.0 + std::exp(-std::clamp(odds, -50.0, 50.0)));
            }
            if (clear) {
                support += down;
            }
            // Weighed by the inverse of the power's variance there, as it
            // stands at a tenth of the strongest at the least: where the fit
            // has gone to zero, it would otherwise hold itself there.
            const double variance = noise * (noise + 2.0 * std::max(power, leastVarianceShare * strongest));
            const double weight = kernel * down / variance;
            squares += weight * weight * variance;
            const double v = std::norm(std::complex<double>(value_[t & frameMask_])) - noise;
            double p = weight;
            for (int k = 0; k < 5; ++k) {
                w[k] += p;
                if (k < 3) {
                    y[k] += p * v;
                }
                p *= tau;
            }
        }
        if (support < leastSupportUnits * unit_ || !solveParabola(w, y, steepest, sharpest, c)) {
            break;
        }
        // A parabola's value at the centre has about 9/4 the variance of a mean.
        variance = 2.25 * squares / (w[0] * w[0]);
        fitted = iteration > 0;
    }
    return fitted;
}

void SymbolDecoder::estimateAmplitude(std::size_t frame)
{
    const auto unit = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(unit_)));
    if (amplitudeFrame_ != 0 && frame < amplitudeFrame_ + unit) {
        return;
    }
    amplitudeFrame_ = frame;
    const std::size_t from = frame > lookbehind_ ? frame - lookbehind_ : 0;
    const std::size_t to = std::min(frame + lookahead_, received_);
    if (to < from + unit) {
        return;
    }
    const double noiseOfUnit = static_cast<double>(unit) * noise_[frame & frameMask_];
    auto levelOver = [&](std::size_t first, std::size_t last, bool onMarks = false) {
        return keyDownLevel(
            last - first - unit + 1,
            [&](std::size_t i) {
                return std::norm(
                    plainPrefix_[(first + i + unit) & frameMask_] - plainPrefix_[(first + i) & frameMask_]);
            },
            noiseOfUnit, unit, onMarks);
    };
    // Only where the keying runs coherent: a keyer that restarts its phase
    // is judged without the phase prior, and there the lower level of all the
    // windows over the threshold reads more of its dots.
    double level = levelOver(from, to, coherence_ > 0.5);
    const double unitSnr = level * level * static_cast<double>(unit * unit) / noiseOfUnit;
    recentUnitSnr_ = std::max(unitSnr, recentUnitSnr_ * strongDecayPerUnit);
    // A strong tone's level follows its fades: spin fading turns the level
    // over within a second, faster than the long window shows, and a mark
    // misjudged by its level costs more the stronger it is.
    envelopeFitted_
        = level > 0.0 && recentUnitSnr_ > envelopeUnitSnr && fitEnvelope(frame, std::max(level, keyedAmplitude_));
    if (envelopeFitted_) {
        // Where the fit ends, the long window's level takes over.
        amplitude_ = level;
        keyedAmplitude_ = level;
        unkeyedUnits_ = 0;
        return;
    }
    // Weaker, a fitted envelope strays into the gaps; the key-down level of
    // the few units either side is followed instead.
    const auto reach = static_cast<std::size_t>(std::ceil(envelopeUnits * unit_));
    if (level > 0.0 && recentUnitSnr_ > localUnitSnr) {
        const std::size_t near = frame > reach ? frame - reach : 0;
        const std::size_t far = std::min(frame + std::min(reach, lookahead_), received_);
        if (far >= near + 2 * unit) {
            if (const double local = levelOver(near, far); local > 0.0) {
                level = local;
            }
        }
    }
    // With keying the level follows it, falling no faster than a fade. Without,
    // it first fades on, down to a signal just strong enough to read (under
    // which noise scores worse than silence); once that has lasted longer
    // than a fade does, it is a pause, and the last keyed level holds, so the
    // pause's noise is not read as faint keying.
    const double least = std::sqrt(assumedUnitSnr * noise_[frame & frameMask_] / static_cast<double>(unit));
    if (level > 0.0) {
        amplitude_ = std::max(level, amplitude_ * fadePerUnit);
        keyedAmplitude_ = amplitude_;
        unkeyedUnits_ = 0;
    } else if (++unkeyedUnits_ <= longestFadeUnits) {
        amplitude_ = std::max(least, amplitude_ * fadePerUnit);
    } else {
        amplitude_ = std::max(least, keyedAmplitude_);
    }
}

std::size_t SymbolDecoder::coherenceReach(std::size_t& apart) const
{
    // The sums stand apart by more than a dash, so no element falls in both.
    apart = static_cast<std::size_t>(std::ceil(coherenceGapUnits * unit_));
    return lookahead_ > apart + 1 ? lookahead_ - apart : 1;
}

void SymbolDecoder::settleCoherence()
{
    // Keyed with a running phase it settles at 0.6 to 0.9, with a restarted one under 0.2.
    const double agreement = power_ > 0.0 ? correlation_ / power_ : 0.0;
    coherence_ = std::clamp((agreement - leastAgreement) / (fullAgreement - leastAgreement), 0.0, 1.0);
}

void SymbolDecoder::updateCoherence(std::size_t t)
{
    // Whether the phase runs on: the sums before and after each frame agree in
    // phase where it does, and not where the keyer restarts it (nor in noise).
    // Their correlation over the power of the tone in them, over some seconds.
    std::size_t apart = 0;
    const std::size_t flank = coherenceReach(apart);
    if (t < flank + apart || t + flank + apart > received_) {
        return;
    }
    const std::complex<double> left
        = plainPrefix_[(t - apart) & frameMask_] - plainPrefix_[(t - apart - flank) & frameMask_];
    const std::complex<double> right
        = plainPrefix_[(t + apart + flank) & frameMask_] - plainPrefix_[(t + apart) & frameMask_];
    const double noise = static_cast<double>(flank) * noise_[(t - 1) & frameMask_];
    const double memory = 1.0 / (coherenceUnits * unit_);
    correlation_ += memory * (std::real(left * std::conj(right)) - correlation_);
    power_ += memory * (0.5 * (std::norm(left) + std::norm(right)) - noise - power_);
    settleCoherence();
}

double SymbolDecoder::markScore(std::size_t start, std::size_t end) const
{
    const double noise = noise_[(end - 1) & frameMask_];
    const std::complex<double> sum = weightedPrefix_[end & frameMask_] - weightedPrefix_[start & frameMask_];
    const double energy = energyPrefix_[end & frameMask_] - energyPrefix_[start & frameMask_];
    // sqrt of the norm: std::abs goes through hypot, several times slower here.
    auto unknownPhase = [&] { return logBesselI0(2.0 * std::sqrt(std::norm(sum)) / noise); };
    // The tone's phase as the frames either side of the mark show it: where
    // the keyer's phase runs on and the tone is followed closely, their sum
    // points where the mark's must, and the mark is judged nearly coherently.
    // The prior on the phase is von Mises, with the flanks' sum for its
    // direction and their SNR, scaled by how coherent the keying has been, for
    // its concentration. Unless the keying has been fully coherent, the better
    // of that and the judgement with the phase unknown counts, so a keyer that
    // restarts its phase loses nothing by it.
    const std::size_t flank = lookahead_;
    const std::size_t before = start > flank ? start - flank : 0;
    const std::size_t after = std::min(end + flank, received_);
    const std::complex<double> right = plainPrefix_[after & frameMask_] - plainPrefix_[end & frameMask_];
    const std::complex<double> left = plainPrefix_[start & frameMask_] - plainPrefix_[before & frameMask_];
    const std::complex<double> flanks = left + right;
    const double flankNoise = static_cast<double>((after - end) + (start - before)) * noise;
    if (flankNoise <= 0.0 || coherence_ <= 0.0) {
        return unknownPhase() - energy / noise;
    }
    // A tumbling antenna turns the phase half a cycle across each null: where
    // both flanks hold the tone clearly and point apart, the phase has flipped
    // between them and neither says where the mark's points.
    const double leftNoise = static_cast<double>(start - before) * noise;
    const double rightNoise = static_cast<double>(after - end) * noise;
    if (std::real(left * std::conj(right)) < 0.0 && std::norm(left) > clearFlank * leftNoise
        && std::norm(right) > clearFlank * rightNoise) {
        return unknownPhase() - energy / noise;
    }
    const double spread = 2.0 * coherence_ / flankNoise; // kappa = spread * |flanks|^2
    const std::complex<double> prior = spread * std::sqrt(std::norm(flanks)) * flanks;
    const double kappa = spread * std::norm(flanks);
    const double withPrior = logBesselI0(std::sqrt(std::norm(2.0 * sum / noise + prior))) - logBesselI0(kappa);
    return (coherence_ >= 1.0 ? withPrior : std::max(withPrior, unknownPhase())) - energy / noise;
}

} // namespace orvanedec::cw

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/SymbolDecoder.h"

#include "cw/MorseCode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <numbers>

namespace orvanedec::cw {

namespace {

constexpr double impossible = -1e18;
constexpr double lookaheadUnits = 8.0; // the amplitude is estimated over this much either side
constexpr double slackFrames = 0.5; // frames are whole, the keying is not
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
constexpr double rangeSds = 2.5;
constexpr double coherenceUnits = 150.0; // the phase's coherence is judged over about this long
constexpr double coherenceGapUnits = 1.75; // either side of the frame it is judged at
constexpr double leastAgreement = 0.25;
constexpr double fullAgreement = 0.6;
constexpr double longestFrameUnits
    = 1600.0; // a frame is read whole: 40 groups and more // segment lengths considered around the nominal one
constexpr double scoringMarginUnits = 2.2; // how far a rival reading may reach beyond the decided one
constexpr std::size_t scoredKept = 512; // characters whose scores are kept for their second telling

// Live, the amplitude looks no further ahead than this: every unit of it
// delays each character. The window behind keeps its length: on a shorter
// one, noise in a pause passes for faint keying and is read as characters.
constexpr double shortLookaheadUnits = 3.0;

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

std::size_t ringFor(std::size_t frames)
{
    return std::bit_ceil(std::max<std::size_t>(frames, 16));
}

} // namespace

SymbolDecoder::SymbolDecoder(double unitFrames, std::size_t lagFrames, bool shortLookahead)
    : grammar_(buildGrammar())
    , unit_(unitFrames)
    , lag_(lagFrames)
    , lookahead_(static_cast<std::size_t>(
          std::ceil((shortLookahead ? std::min(lookaheadUnits, shortLookaheadUnits) : lookaheadUnits) * unitFrames)))
    , lookbehind_(static_cast<std::size_t>(std::ceil(lookaheadUnits * unitFrames)))
{
    const std::size_t states = grammar_.states.size();
    minFrames_.resize(states);
    maxFrames_.resize(states);
    durationScore_.resize(states);
    for (std::size_t s = 0; s < states; ++s) {
        const GrammarState& state = grammar_.states[s];
        const double nominal = state.units * unit_;
        if (state.kind == SegmentKind::Idle) {
            minFrames_[s] = std::max(1, static_cast<int>(std::lround(nominal)));
            maxFrames_[s] = minFrames_[s];
            continue;
        }
        if (state.mostUnits > 0.0) {
            minFrames_[s] = std::max(1, static_cast<int>(std::lround(state.leastUnits * unit_)));
            maxFrames_[s] = std::clamp(static_cast<int>(std::lround(state.mostUnits * unit_)), minFrames_[s], 255);
            durationScore_[s].assign(static_cast<std::size_t>(maxFrames_[s] - minFrames_[s] + 1), 0.0);
            continue;
        }
        const double sd = std::hypot(state.sdUnits * unit_, slackFrames);
        minFrames_[s] = std::max(1, static_cast<int>(std::floor(nominal - rangeSds * sd)));
        maxFrames_[s] = std::clamp(static_cast<int>(std::ceil(nominal + rangeSds * sd)), minFrames_[s], 255);
        for (int d = minFrames_[s]; d <= maxFrames_[s]; ++d) {
            const double z = (d - nominal) / sd;
            durationScore_[s].push_back(-0.5 * z * z);
        }
    }
    longestSegment_ = static_cast<std::size_t>(*std::max_element(maxFrames_.begin(), maxFrames_.end()));
    // A pause closes a frame only once it has outlasted the longest fade
    // inside a frame: a deep fade first looks like a pause, and a frame told
    // then would be broken in two.
    pauseSettled_ = static_cast<std::size_t>(minFrames_[static_cast<std::size_t>(grammar_.pause)]);
    for (std::size_t s = 0; s < states; ++s) {
        if (grammar_.states[s].kind == SegmentKind::Gap && grammar_.states[s].mostUnits > 0.0) {
            pauseSettled_ = std::max(pauseSettled_,
                static_cast<std::size_t>(maxFrames_[s] + minFrames_[static_cast<std::size_t>(grammar_.pause)]));
        }
    }
    std::vector<bool> used;
    for (std::size_t s = 0; s < states; ++s) {
        if (grammar_.states[s].kind == SegmentKind::Mark) {
            used.resize(std::max(used.size(), static_cast<std::size_t>(maxFrames_[s]) + 1), false);
            for (int d = minFrames_[s]; d <= maxFrames_[s]; ++d) {
                used[static_cast<std::size_t>(d)] = true;
            }
        }
    }
    for (std::size_t d = 1; d < used.size(); ++d) {
        if (used[d]) {
            markLengths_.push_back(d);
        }
    }

    deltaRing_ = ringFor(longestSegment_ + 2);
    deltaMask_ = deltaRing_ - 1;
    delta_.assign(states * deltaRing_, impossible);
    gapEntry_.assign(states * deltaRing_, impossible);
    hubScore_.assign(grammar_.hubs.size() * deltaRing_, impossible);
    const auto longestCharacter = static_cast<std::size_t>(std::ceil(40.0 * unit_));
    traceRing_ = ringFor(lag_ + static_cast<std::size_t>(std::ceil(longestFrameUnits * unit_)));
    traceMask_ = traceRing_ - 1;
    length_.assign(traceRing_ * states, 0);
    gapSource_.assign(traceRing_ * states, -1);
    endState_.assign(traceRing_ * roleCount, -1);
    hubSource_.assign(traceRing_ * grammar_.hubs.size(), -1);
    frameRing_ = ringFor(traceRing_ + 2 * lookahead_ + longestCharacter + 2);
    frameMask_ = frameRing_ - 1;
    value_.assign(frameRing_, {});
    noise_.assign(frameRing_, 1.0f);
    toneHz_.assign(frameRing_, 0.0f);
    plainPrefix_.assign(frameRing_, {});
    weightedPrefix_.assign(frameRing_, {});
    energyPrefix_.assign(frameRing_, 0.0);
    markScores_.assign(longestSegment_ + 1, impossible);

    for (const auto& [gap, logp] : grammar_.initial) {
        delta(gap, 0) = logp;
    }
    for (std::size_t h = 0; h < grammar_.hubs.size(); ++h) {
        for (const auto& [gap, logp] : grammar_.hubs[h].from) {
            double& hub = hubScore_[h * deltaRing_];
            if (delta(gap, 0) + logp > hub) {
                hub = delta(gap, 0) + logp;
                hubSource_[h] = static_cast<std::int16_t>(gap);
            }
        }
    }
    nextDecision_ = lag_;
}

void SymbolDecoder::push(
    const BasebandFrame& frame, std::vector<SymbolEvent>& events, std::vector<FrameReading>& frames)
{
    const std::size_t i = received_ & frameMask_;
    const bool finite = std::isfinite(frame.value.real()) && std::isfinite(frame.value.imag());
    value_[i] = finite ? frame.value : std::complex<float>();
    noise_[i] = frame.noise > 0.0f && std::isfinite(frame.noise) ? frame.noise : 1e-20f;
    toneHz_[i] = frame.toneHz;
    plainPrefix_[(received_ + 1) & frameMask_] = plainPrefix_[i] + std::complex<double>(value_[i]);
    ++received_;
    while (received_ > time_ + lookahead_) {
        step();
        if (time_ >= nextDecision_) {
            decide(time_ - lag_, false, events, frames);
            nextDecision_ = time_ + std::max<std::size_t>(1, static_cast<std::size_t>(unit_));
        }
    }
}

void SymbolDecoder::finish(std::vector<SymbolEvent>& events, std::vector<FrameReading>& frames)
{
    while (received_ > time_) {
        step();
    }
    decide(time_, true, events, frames);
}

namespace {

// The key-down level from unit-long coherent sums q[i]: they fall into noise
// alone (whose level is known) and tone plus noise; the upper class's mean
// gives the tone. Noise alone puts about 14 % of the windows over the
// threshold it settles at, the upper class at three times the noise; keying
// puts a third or more over it, and higher. Returns 0 without keying.
template <typename UnitPower>
double keyDownLevel(std::size_t windows, UnitPower&& unitPower, double noiseOfUnit, std::size_t unit)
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
    // On noise alone the classes settle at twice the noise over it.
    if (static_cast<double>(above) < keyedShare * static_cast<double>(windows) || upper < keyedUnitSnr * noiseOfUnit) {
        return 0.0;
    }
    return std::sqrt(std::max(upper - noiseOfUnit, 0.05 * noiseOfUnit)) / static_cast<double>(unit);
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
    const double level = keyDownLevel(
        to - from - unit + 1,
        [&](std::size_t i) {
            return std::norm(plainPrefix_[(from + i + unit) & frameMask_] - plainPrefix_[(from + i) & frameMask_]);
        },
        static_cast<double>(unit) * noise_[frame & frameMask_], unit);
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
    const std::complex<double> flanks = (plainPrefix_[after & frameMask_] - plainPrefix_[end & frameMask_])
        + (plainPrefix_[start & frameMask_] - plainPrefix_[before & frameMask_]);
    const double flankNoise = static_cast<double>((after - end) + (start - before)) * noise;
    if (flankNoise <= 0.0 || coherence_ <= 0.0) {
        return unknownPhase() - energy / noise;
    }
    const double spread = 2.0 * coherence_ / flankNoise; // kappa = spread * |flanks|^2
    const std::complex<double> prior = spread * std::sqrt(std::norm(flanks)) * flanks;
    const double kappa = spread * std::norm(flanks);
    const double withPrior = logBesselI0(std::sqrt(std::norm(2.0 * sum / noise + prior))) - logBesselI0(kappa);
    return (coherence_ >= 1.0 ? withPrior : std::max(withPrior, unknownPhase())) - energy / noise;
}

void SymbolDecoder::step()
{
    // Frame time_ joins with its amplitude; the boundary after it is scored.
    const std::size_t f = time_;
    estimateAmplitude(f);
    const std::size_t fi = f & frameMask_;
    weightedPrefix_[(f + 1) & frameMask_] = weightedPrefix_[fi] + amplitude_ * std::complex<double>(value_[fi]);
    energyPrefix_[(f + 1) & frameMask_] = energyPrefix_[fi] + amplitude_ * amplitude_;
    const std::size_t t = ++time_;
    updateCoherence(t);

    for (const std::size_t d : markLengths_) {
        markScores_[d] = d <= t ? markScore(t - d, t) : impossible;
    }
    const std::size_t states = grammar_.states.size();
    std::uint8_t* lengths = &length_[(t & traceMask_) * states];
    for (std::size_t s = 0; s < states; ++s) {
        const GrammarState& state = grammar_.states[s];
        const int si = static_cast<int>(s);
        double best = impossible;
        int bestLength = 0;
        if (state.kind == SegmentKind::Idle) {
            best = delta(si, t - 1);
            const auto least = static_cast<std::size_t>(minFrames_[s]);
            if (t >= least && gapEntry_[s * deltaRing_ + ((t - least) & deltaMask_)] > best) {
                best = gapEntry_[s * deltaRing_ + ((t - least) & deltaMask_)];
                bestLength = minFrames_[s];
            }
        } else {
            const int lo = minFrames_[s];
            const int hi = std::min<int>(maxFrames_[s], static_cast<int>(t));
            // The innermost loop of the decoder: what leads in, as one ring row.
            const double* in;
            double prior = 0.0;
            if (state.previous >= 0) {
                in = &delta_[static_cast<std::size_t>(state.previous) * deltaRing_];
            } else if (state.kind == SegmentKind::Mark) {
                in = &hubScore_[static_cast<std::size_t>(state.hub) * deltaRing_];
                prior = state.logPrior;
            } else {
                in = &gapEntry_[s * deltaRing_];
            }
            const double* durations = durationScore_[s].data() - lo;
            if (state.kind == SegmentKind::Mark) {
                for (int d = lo; d <= hi; ++d) {
                    const double candidate = in[(t - static_cast<std::size_t>(d)) & deltaMask_] + durations[d]
                        + markScores_[static_cast<std::size_t>(d)];
                    if (candidate > best) {
                        best = candidate;
                        bestLength = d;
                    }
                }
            } else {
                for (int d = lo; d <= hi; ++d) {
                    const double candidate = in[(t - static_cast<std::size_t>(d)) & deltaMask_] + durations[d];
                    if (candidate > best) {
                        best = candidate;
                        bestLength = d;
                    }
                }
            }
            best += prior;
            // The audio may begin inside a gap of any length.
            if (t <= static_cast<std::size_t>(maxFrames_[s])) {
                for (const auto& [gap, logp] : grammar_.initial) {
                    if (gap == si && logp > best) {
                        best = logp;
                        bestLength = static_cast<int>(t);
                    }
                }
            }
        }
        delta(si, t) = best;
        lengths[s] = static_cast<std::uint8_t>(std::min(bestLength, 255));
    }

    // Characters ending now, per role; gaps and the pause that may start now.
    double endScore[roleCount];
    std::int16_t* ends = &endState_[(t & traceMask_) * roleCount];
    for (int r = 0; r < roleCount; ++r) {
        endScore[r] = impossible;
        ends[r] = -1;
    }
    for (std::size_t s = 0; s < states; ++s) {
        const GrammarState& state = grammar_.states[s];
        if (state.lastMark) {
            const int r = static_cast<int>(state.role);
            const double score = delta(static_cast<int>(s), t);
            if (score > endScore[r]) {
                endScore[r] = score;
                ends[r] = static_cast<std::int16_t>(s);
            }
        }
    }
    std::int8_t* sources = &gapSource_[(t & traceMask_) * states];
    for (std::size_t s = 0; s < states; ++s) {
        const GrammarState& state = grammar_.states[s];
        if (state.after.empty()) {
            continue;
        }
        double best = impossible;
        std::int8_t source = -1;
        for (std::size_t k = 0; k < state.after.size(); ++k) {
            const double score = endScore[static_cast<int>(state.after[k].first)] + state.after[k].second;
            if (score > best) {
                best = score;
                source = static_cast<std::int8_t>(k);
            }
        }
        gapEntry_[s * deltaRing_ + (t & deltaMask_)] = best;
        sources[s] = source;
    }
    std::int16_t* hubSources = &hubSource_[(t & traceMask_) * grammar_.hubs.size()];
    for (std::size_t h = 0; h < grammar_.hubs.size(); ++h) {
        double best = impossible;
        std::int16_t source = -1;
        for (const auto& [gap, logp] : grammar_.hubs[h].from) {
            if (delta(gap, t) + logp > best) {
                best = delta(gap, t) + logp;
                source = static_cast<std::int16_t>(gap);
            }
        }
        hubScore_[h * deltaRing_ + (t & deltaMask_)] = best;
        hubSources[h] = source;
    }
}

bool SymbolDecoder::startMarkFollows(
    const std::vector<Segment>& segments, std::size_t idle, std::size_t cutoff, bool atEnd) const
{
    for (std::size_t j = idle + 1; j < segments.size(); ++j) {
        const GrammarState& g = grammar_.states[static_cast<std::size_t>(segments[j].state)];
        if (g.kind == SegmentKind::Mark && g.hub >= 0) {
            return g.role == Role::StartH1 && (atEnd || segments[j].end <= cutoff);
        }
    }
    return false;
}

std::size_t SymbolDecoder::pauseBegins(std::size_t t) const
{
    // Where the pause that the trace reached at `t` began, if it is still kept.
    const std::size_t states = grammar_.states.size();
    const auto pauseState = static_cast<std::size_t>(grammar_.pause);
    std::size_t start = t;
    while (start > 0 && time_ - start < traceRing_ - 1 && length_[(start & traceMask_) * states + pauseState] == 0) {
        --start;
    }
    const std::uint8_t length
        = start > 0 && time_ - start < traceRing_ - 1 ? length_[(start & traceMask_) * states + pauseState] : 0;
    return length > 0 ? start - length : noPause;
}

int SymbolDecoder::sourceOf(int state, std::size_t start) const
{
    // What led into a segment of `state` starting at `start`.
    const GrammarState& g = grammar_.states[static_cast<std::size_t>(state)];
    const std::size_t states = grammar_.states.size();
    if (g.previous >= 0) {
        return g.previous;
    }
    if (g.kind == SegmentKind::Mark) {
        return hubSource_[(start & traceMask_) * grammar_.hubs.size() + static_cast<std::size_t>(g.hub)];
    }
    const std::int8_t k = gapSource_[(start & traceMask_) * states + static_cast<std::size_t>(state)];
    return k >= 0
        ? endState_[(start & traceMask_) * roleCount + static_cast<int>(g.after[static_cast<std::size_t>(k)].first)]
        : -1;
}

void SymbolDecoder::traceBack(
    int state, std::size_t t, std::size_t stop, bool stopAtPause, std::vector<Segment>& segments) const
{
    // Newest first; stops where the reading reaches `stop`, the start of the
    // audio, the oldest frame kept, or (if asked) a pause.
    const std::size_t states = grammar_.states.size();
    while (state >= 0 && t > 0 && time_ - t < traceRing_ - 1 && t > stop) {
        const GrammarState& g = grammar_.states[static_cast<std::size_t>(state)];
        const bool idle = g.kind == SegmentKind::Idle;
        if (idle && stopAtPause) {
            segments.push_back({ state, t, t, true, false });
            return;
        }
        const std::uint8_t length = length_[(t & traceMask_) * states + static_cast<std::size_t>(state)];
        if (length == 0 && !idle) {
            return;
        }
        const std::size_t tau = idle && length == 0 ? t - 1 : t - length;
        if (idle && !segments.empty() && segments.back().state == state && segments.back().start == t) {
            segments.back().start = tau;
        } else {
            segments.push_back({ state, tau, t, false, false });
        }
        if (idle && length == 0) {
            t = tau;
            continue;
        }
        segments.back().entered = true;
        if (tau == 0) {
            return;
        }
        state = sourceOf(state, tau);
        t = tau;
    }
}

std::vector<SymbolEvent> SymbolDecoder::characters(const std::vector<Segment>& segments, bool atEnd, std::size_t cutoff,
    std::size_t from, std::size_t* decidedUpTo, std::vector<std::size_t>* pauses) const
{
    // The characters of a reading (oldest segment first), and where pauses begin.
    std::vector<SymbolEvent> out;
    Separation before = Separation::Pause;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        const GrammarState& g = grammar_.states[static_cast<std::size_t>(segment.state)];
        if (g.kind == SegmentKind::Idle) {
            // A pause settles once it outlasts the longest fade, or at once
            // when a start mark follows it: only a new frame begins so.
            const std::size_t least = segment.start
                + (startMarkFollows(segments, i, cutoff, atEnd)
                        ? static_cast<std::size_t>(minFrames_[static_cast<std::size_t>(segment.state)])
                        : pauseSettled_);
            // A pause that begins before what went out live counts too, once:
            // the reading changed its mind about the characters there.
            const bool fresh = segment.start >= from || segment.start > framesReadUpTo_;
            if (pauses && segment.entered && !segment.cut && fresh && (atEnd || least <= cutoff)) {
                pauses->push_back(segment.start);
                *decidedUpTo = least;
            }
            before = Separation::Pause;
            continue;
        }
        if (g.kind == SegmentKind::Gap && g.previous < 0) {
            before = g.separation;
            continue;
        }
        if (g.kind != SegmentKind::Mark || g.hub < 0) {
            continue;
        }
        // A character: from this first mark to the mark the reading leaves it after.
        auto innerGap = [&](std::size_t k) {
            if (k >= segments.size()) {
                return false;
            }
            const GrammarState& next = grammar_.states[static_cast<std::size_t>(segments[k].state)];
            return next.kind == SegmentKind::Gap && next.previous >= 0;
        };
        std::size_t last = i;
        while (innerGap(last + 1) && last + 2 < segments.size()) {
            last += 2;
        }
        // A character is whole once a gap between characters follows it, or the audio ends.
        const bool followed = last + 1 < segments.size() && !innerGap(last + 1);
        const GrammarState& lastState = grammar_.states[static_cast<std::size_t>(segments[last].state)];
        if (!lastState.lastMark || segments[last].cut || !(followed || atEnd)) {
            break;
        }
        const Segment& lastSegment = segments[last];
        if (!atEnd && lastSegment.end > cutoff) {
            break;
        }
        if (segment.start >= from) {
            SymbolEvent event;
            event.symbol = lastState.symbol;
            event.role = g.role;
            event.before = before;
            event.start = segment.start;
            event.end = lastSegment.end;
            event.toneHz = toneHz_[((segment.start + lastSegment.end) / 2) & frameMask_];
            score(event);
            out.push_back(event);
            if (decidedUpTo) {
                *decidedUpTo = lastSegment.end;
            }
        }
        i = last;
    }
    return out;
}

void SymbolDecoder::decide(
    std::size_t cutoff, bool atEnd, std::vector<SymbolEvent>& events, std::vector<FrameReading>& frames)
{
    const std::size_t states = grammar_.states.size();
    const std::size_t now = time_;
    if (now == 0) {
        return;
    }
    // Where the best reading is traced back from: the best of every segment
    // that is under way now, finished or not. Comparing only finished segments
    // would favour, inside a character, a reading of free text that has a
    // character for every partial pattern, over the beacon's grammar.
    int state = -1;
    double best = impossible;
    std::size_t t = now;
    bool partial = false;
    for (std::size_t s = 0; s < states; ++s) {
        const GrammarState& g = grammar_.states[s];
        const int si = static_cast<int>(s);
        if (delta(si, now) > best) {
            best = delta(si, now);
            state = si;
            t = now;
            partial = false;
        }
        const auto longest = static_cast<std::size_t>(maxFrames_[s]);
        for (std::size_t d = 1; d <= longest && d <= now; ++d) {
            const std::size_t tau = now - d;
            double in;
            if (g.previous >= 0) {
                in = delta(g.previous, tau);
            } else if (g.kind == SegmentKind::Mark) {
                in = hubScore_[static_cast<std::size_t>(g.hub) * deltaRing_ + (tau & deltaMask_)] + g.logPrior;
            } else {
                in = gapEntry_[s * deltaRing_ + (tau & deltaMask_)];
            }
            if (g.kind == SegmentKind::Mark) {
                in += markScores_[d];
            }
            if (in > best) {
                best = in;
                state = si;
                t = tau;
                partial = true;
            }
        }
    }
    if (state < 0) {
        return;
    }
    std::vector<Segment> segments;
    if (partial) {
        // The unfinished segment is not told; the trace goes on from what led into it.
        segments.push_back({ state, t, now, false, true });
        state = sourceOf(state, t);
    }
    const int head = state;
    const std::size_t headTime = t;
    traceBack(state, t, emittedUpTo_, false, segments);
    std::reverse(segments.begin(), segments.end());

    // Characters as they are decided, a fixed lag behind, for whoever shows them live.
    std::vector<std::size_t> pauses;
    // A reading can change its mind after characters went out live: the pause
    // after a frame may then begin before what was told. Its frame is still read.
    if (!segments.empty() && segments.front().state == grammar_.pause && !segments.front().entered) {
        const std::size_t start = pauseBegins(segments.front().start);
        if (start != noPause && start > framesReadUpTo_ && (atEnd || start + pauseSettled_ <= cutoff)) {
            pauses.push_back(start);
        }
    }
    std::size_t decided = emittedUpTo_;
    for (SymbolEvent& event : characters(segments, atEnd, cutoff, emittedUpTo_, &decided, &pauses)) {
        events.push_back(event);
    }
    emittedUpTo_ = std::max(emittedUpTo_, decided);

    // Frames from one consistent reading each: traced back whole from the
    // pause after them (or the end of the audio) to the pause before them.
    std::function<void(int, std::size_t, bool)> readFrame = [&](int from, std::size_t at, bool endsInPause) {
        std::vector<Segment> reading;
        traceBack(from, at, 0, true, reading);
        std::reverse(reading.begin(), reading.end());
        const bool afterPause = !reading.empty()
            && grammar_.states[static_cast<std::size_t>(reading.front().state)].kind == SegmentKind::Idle;
        // A pause that had not settled before a stray character came after it
        // (noise read past a frame's end) still ends the frame before it.
        if (afterPause) {
            const std::size_t before = pauseBegins(reading.front().start);
            if (before != noPause && before > framesReadUpTo_) {
                readFrame(sourceOf(grammar_.pause, before), before, true);
            }
        }
        FrameReading frame;
        frame.afterPause = afterPause;
        frame.beforePause = endsInPause;
        frame.characters = characters(reading, true, at, 0, nullptr, nullptr);
        // What an earlier reading has told already is not told again: a later
        // reading can run on past a pause that was decided before.
        std::erase_if(frame.characters, [&](const SymbolEvent& e) { return e.start < framesReadUpTo_; });
        framesReadUpTo_ = std::max(framesReadUpTo_, at);
        if (!frame.characters.empty()) {
            frames.push_back(std::move(frame));
        }
    };
    for (std::size_t pause : pauses) {
        readFrame(sourceOf(grammar_.pause, pause), pause, true);
    }
    if (atEnd) {
        const bool inPause = !partial && head == grammar_.pause;
        if (!inPause) {
            readFrame(head, headTime, false);
        }
    }
}

void SymbolDecoder::score(SymbolEvent& event) const
{
    // Every reading the role allows, fitted to the audio around the decided
    // one with its own element lengths: their likelihoods give the confidence.
    const auto margin = static_cast<std::size_t>(std::lround(scoringMarginUnits * unit_));
    const std::size_t from = event.start > margin ? event.start - margin : 0;
    const std::size_t to = std::min(time_, event.end + margin);
    const std::size_t span = to - from;
    const Role judgedAs = event.role == Role::GroupFirst || event.role == Role::GroupSecond ? event.role : Role::Free;
    // A character is told live and again in its frame's reading: scored once.
    for (const ScoredCharacter& known : scored_) {
        if (known.start == event.start && known.end == event.end && known.to == to && known.symbol == event.symbol
            && known.role == judgedAs) {
            event.confidence = known.confidence;
            event.alternative = known.alternative;
            return;
        }
    }
    const std::vector<int>& candidates = grammar_.alphabet[static_cast<int>(judgedAs)];

    // Lengths and their scores for a dot, a dash and the gap between elements,
    // taken from the grammar's first character with each.
    const GrammarState* dot = nullptr;
    const GrammarState* dash = nullptr;
    const GrammarState* inner = nullptr;
    std::size_t dotIndex = 0, dashIndex = 0, innerIndex = 0;
    for (std::size_t s = 0; s < grammar_.states.size() && (!dot || !dash || !inner); ++s) {
        const GrammarState& g = grammar_.states[s];
        if (g.kind == SegmentKind::Mark && g.units == 1.0 && !dot) {
            dot = &g;
            dotIndex = s;
        } else if (g.kind == SegmentKind::Mark && g.units == 3.0 && !dash) {
            dash = &g;
            dashIndex = s;
        } else if (g.kind == SegmentKind::Gap && g.previous >= 0 && !inner) {
            inner = &g;
            innerIndex = s;
        }
    }
    struct Range {
        int lo, hi;
        const std::vector<double>* scores;
    };
    const Range dotRange { minFrames_[dotIndex], maxFrames_[dotIndex], &durationScore_[dotIndex] };
    const Range dashRange { minFrames_[dashIndex], maxFrames_[dashIndex], &durationScore_[dashIndex] };
    const Range innerRange { minFrames_[innerIndex], maxFrames_[innerIndex], &durationScore_[innerIndex] };

    std::vector<double> marks((span + 1) * static_cast<std::size_t>(dashRange.hi + 1), impossible);
    auto markAt = [&](std::size_t end, int length) -> double& {
        return marks[end * static_cast<std::size_t>(dashRange.hi + 1) + static_cast<std::size_t>(length)];
    };
    for (std::size_t end = 1; end <= span; ++end) {
        for (const Range* range : { &dotRange, &dashRange }) {
            for (int d = range->lo; d <= range->hi && static_cast<std::size_t>(d) <= end; ++d) {
                markAt(end, d) = markScore(from + end - static_cast<std::size_t>(d), from + end);
            }
        }
    }

    std::vector<double> startAt(span + 1);
    std::vector<double> endAt(span + 1);
    std::vector<double> scores(candidates.size(), impossible);
    double top = impossible;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const std::string_view code = morseAlphabet()[static_cast<std::size_t>(candidates[c])].code;
        std::fill(startAt.begin(), startAt.end(), 0.0);
        for (std::size_t e = 0; e < code.size(); ++e) {
            const Range& range = code[e] == '-' ? dashRange : dotRange;
            std::fill(endAt.begin(), endAt.end(), impossible);
            for (std::size_t end = 1; end <= span; ++end) {
                for (int d = range.lo; d <= range.hi && static_cast<std::size_t>(d) <= end; ++d) {
                    const double s = startAt[end - static_cast<std::size_t>(d)] + markAt(end, d)
                        + (*range.scores)[static_cast<std::size_t>(d - range.lo)];
                    endAt[end] = std::max(endAt[end], s);
                }
            }
            if (e + 1 == code.size()) {
                break;
            }
            std::fill(startAt.begin(), startAt.end(), impossible);
            for (std::size_t start = 1; start <= span; ++start) {
                for (int g = innerRange.lo; g <= innerRange.hi && static_cast<std::size_t>(g) <= start; ++g) {
                    startAt[start] = std::max(startAt[start],
                        endAt[start - static_cast<std::size_t>(g)]
                            + (*innerRange.scores)[static_cast<std::size_t>(g - innerRange.lo)]);
                }
            }
        }
        scores[c] = *std::max_element(endAt.begin(), endAt.end());
        top = std::max(top, scores[c]);
    }
    double total = 0.0;
    double own = 0.0;
    double rival = impossible;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const double p = std::exp(std::max(scores[c] - top, -700.0));
        total += p;
        if (candidates[c] == event.symbol) {
            own = p;
        } else if (scores[c] > rival) {
            rival = scores[c];
            event.alternative = candidates[c];
        }
    }
    event.confidence = total > 0.0 ? static_cast<float>(own / total) : 0.0f;
    if (scored_.size() >= scoredKept) {
        scored_.erase(scored_.begin(), scored_.begin() + scoredKept / 2);
    }
    scored_.push_back({ event.start, event.end, to, event.symbol, judgedAs, event.confidence, event.alternative });
}

} // namespace orvanedec::cw

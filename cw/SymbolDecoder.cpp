// SPDX-License-Identifier: GPL-3.0-or-later
// Decides which reading of the grammar fits the audio best: a Viterbi search
// over marks and gaps of explicit lengths, one step per baseband frame.
#include "cw/SymbolDecoder.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace orvanedec::cw {

namespace {

constexpr double lookaheadUnits = 8.0; // the amplitude is estimated over this much either side
// Added to the timing spread of a state through hypot, so the deviation never falls below half a
// frame and the division by it stays defined even for a state with no spread.
constexpr double slackFrames = 0.5; // frames are whole, the keying is not
constexpr double rangeSds = 2.5; // segment lengths considered around the nominal one
constexpr double longestFrameUnits = 1600.0; // a frame is read whole: 40 groups and more
constexpr std::size_t leastFlatTail = 8; // lengths

// Live, the amplitude looks no further ahead than this: every unit of it
// delays each character. The window behind keeps its length: on a shorter
// one, noise in a pause passes for faint keying and is read as characters.
constexpr double shortLookaheadUnits = 3.0;

// A power of two lets every ring turn a running count into an index with a mask instead of a
// division: 300 frames give a ring of 512, indexed with & 511. The counts themselves are never
// wrapped.
std::size_t ringFor(std::size_t frames)
{
    return std::bit_ceil(std::max<std::size_t>(frames, 16));
}

} // namespace

// Sizes every table and ring from the unit length, then seeds boundary 0. The duration tables come
// first, since the longest segment, the flat tails and the list of mark lengths are all derived
// from them.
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
        // An idle state has no upper length. Only its least length is kept here, and step() lets
        // it go on frame by frame after that, so it needs no duration scores.
        if (state.kind == SegmentKind::Idle) {
            minFrames_[s] = std::max(1, static_cast<int>(std::lround(nominal)));
            maxFrames_[s] = minFrames_[s];
            continue;
        }
        // Any length between leastUnits and mostUnits is equally good: the scores are all zero.
        // The limit of 255 applies because step() stores a segment length in one byte.
        if (state.mostUnits > 0.0) {
            minFrames_[s] = std::max(1, static_cast<int>(std::lround(state.leastUnits * unit_)));
            maxFrames_[s] = std::clamp(static_cast<int>(std::lround(state.mostUnits * unit_)), minFrames_[s], 255);
            durationScore_[s].assign(static_cast<std::size_t>(maxFrames_[s] - minFrames_[s] + 1), 0.0);
            continue;
        }
        // Lengths are scored as a bell curve around the nominal one. With 10 frames to the unit, a
        // state of 3 units and sdUnits 0.2 has sd = hypot(2, 0.5), about 2.06, so 2.5 deviations
        // either side give lengths 24 to 36.
        const double sd = std::hypot(state.sdUnits * unit_, slackFrames);
        double shortest = nominal - rangeSds * sd;
        if (state.shrinkUnits > 0.0) {
            shortest = std::min(shortest, state.shrinkUnits * unit_);
        }
        minFrames_[s] = std::max(1, static_cast<int>(std::floor(shortest)));
        double longest = nominal + rangeSds * sd;
        if (state.stretchUnits > 0.0) {
            longest = std::max(longest, state.stretchUnits * unit_);
        }
        maxFrames_[s] = std::clamp(static_cast<int>(std::ceil(longest)), minFrames_[s], 255);
        for (int d = minFrames_[s]; d <= maxFrames_[s]; ++d) {
            const double z = (d - nominal) / sd;
            double score = -0.5 * z * z;
            // On a side that may stretch or shrink, the curve stops falling at stretchLogPrior.
            // With nominal 30, sd 2 and a prior of -4, length 35 scores -3.125, but 36 would score
            // -4.5 and is held at -4, as is every longer one.
            if ((state.stretchUnits > 0.0 && d > nominal) || (state.shrinkUnits > 0.0 && d < nominal)) {
                score = std::max(score, state.stretchLogPrior);
            }
            durationScore_[s].push_back(score);
        }
    }
    longestSegment_ = static_cast<std::size_t>(*std::max_element(maxFrames_.begin(), maxFrames_.end()));
    // A pause closes a frame only once it has outlasted the longest fade
    // inside a frame: a deep fade first looks like a pause, and a frame told
    // then would be broken in two.
    pauseSettled_ = static_cast<std::size_t>(minFrames_[static_cast<std::size_t>(grammar_.pause)]);
    // With a gap of at most 50 frames and a least pause of 70, a pause counts as settled after 120
    // frames.
    for (std::size_t s = 0; s < states; ++s) {
        if (grammar_.states[s].kind == SegmentKind::Gap && grammar_.states[s].mostUnits > 0.0) {
            pauseSettled_ = std::max(pauseSettled_,
                static_cast<std::size_t>(maxFrames_[s] + minFrames_[static_cast<std::size_t>(grammar_.pause)]));
        }
    }
    flatFrom_.assign(states, 0);
    flatTails_.resize(states);
    for (std::size_t s = 0; s < states; ++s) {
        const std::vector<double>& scores = durationScore_[s];
        if (grammar_.states[s].kind != SegmentKind::Gap || scores.empty()) {
            continue;
        }
        // Find where the run of equal scores at the long end begins. Exact comparison is enough,
        // as these scores are copies of one value: the stretch floor, or zero for a gap with free
        // length.
        std::size_t from = scores.size() - 1;
        while (from > 0 && scores[from - 1] == scores.back()) {
            --from;
        }
        // A short tail costs more kept as a queue than read through.
        if (scores.size() - from >= leastFlatTail) {
            // The queue holds at most one start for each length in the tail, so this capacity is
            // never exceeded. A flatFrom_ of 0 means there is no queue; a real one is at least 1
            // because minFrames_ is.
            flatFrom_[s] = minFrames_[s] + static_cast<int>(from);
            flatTails_[s].score.resize(scores.size() - from);
            flatTails_[s].start.resize(scores.size() - from);
        }
    }
    // Collect the distinct lengths that any mark can take. Many marks share lengths, and the audio
    // score of a mark depends only on where it starts and ends, so step() computes it once per
    // length and not once per state.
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

    // Step t reads back as far as t minus the longest segment while it writes row t, so the ring
    // must hold more rows than the longest segment has frames.
    deltaRing_ = ringFor(longestSegment_ + 2);
    deltaMask_ = deltaRing_ - 1;
    // Everything starts out impossible, so a reading can only grow from the initial gaps that are
    // scored at boundary 0 below.
    delta_.assign(states * deltaRing_, impossible);
    gapEntry_.assign(states * deltaRing_, impossible);
    hubScore_.assign(grammar_.hubs.size() * deltaRing_, impossible);
    const auto longestCharacter = static_cast<std::size_t>(std::ceil(40.0 * unit_));
    // The trace must reach back over the lag and the longest frame. With 10 frames to the unit and
    // a lag of 100, 16100 boundaries are needed and the ring takes 16384.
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
    gain_.assign(frameRing_, 1.0f);
    plainPrefix_.assign(frameRing_, {});
    weightedPrefix_.assign(frameRing_, {});
    energyPrefix_.assign(frameRing_, 0.0);
    markScores_.assign(longestSegment_ + 1, impossible);

    for (const auto& [gap, logp] : grammar_.initial) {
        delta(gap, 0) = logp;
    }
    // Score the hubs at boundary 0 too, from the initial gaps just set, so that a mark may begin
    // with the very first frame.
    for (std::size_t h = 0; h < grammar_.hubs.size(); ++h) {
        for (const auto& [gap, logp] : grammar_.hubs[h].from) {
            double& hub = hubScore_[h * deltaRing_];
            if (delta(gap, 0) + logp > hub) {
                hub = delta(gap, 0) + logp;
                hubSource_[h] = static_cast<std::int16_t>(gap);
            }
        }
    }
    // The first decision waits until lag_ boundaries exist, so time_ - lag_ in push() cannot wrap
    // below zero.
    nextDecision_ = lag_;
}

void SymbolDecoder::push(
    const BasebandFrame& frame, std::vector<SymbolEvent>& events, std::vector<FrameReading>& frames)
{
    const std::size_t i = received_ & frameMask_;
    // The prefix sums run on for as long as audio arrives, so a single NaN or infinity would spoil
    // every later sum. Such a frame counts as silence instead, and the noise is kept positive and
    // finite.
    const bool finite = std::isfinite(frame.value.real()) && std::isfinite(frame.value.imag());
    value_[i] = finite ? frame.value : std::complex<float>();
    noise_[i] = frame.noise > 0.0f && std::isfinite(frame.noise) ? frame.noise : 1e-20f;
    toneHz_[i] = frame.toneHz;
    gain_[i] = std::isfinite(frame.gain) ? std::clamp(frame.gain, 0.0f, 1.0f) : 1.0f;
    plainPrefix_[(received_ + 1) & frameMask_] = plainPrefix_[i] + std::complex<double>(value_[i]);
    ++received_;
    // A frame is searched only once lookahead_ later frames have arrived, so time_ trails
    // received_ by that much. A decision then looks lag_ boundaries further back, and the two
    // delays add up.
    while (received_ > time_ + lookahead_) {
        step();
        if (time_ >= nextDecision_) {
            decide(time_ - lag_, false, events, frames);
            // Decide about once per unit, not at every frame: at 12.7 frames to the unit, every 12
            // frames.
            nextDecision_ = time_ + std::max<std::size_t>(1, static_cast<std::size_t>(unit_));
        }
    }
}

void SymbolDecoder::finish(std::vector<SymbolEvent>& events, std::vector<FrameReading>& frames)
{
    // No more audio will come, so the last frames are searched with whatever lookahead is left,
    // and the final decision covers everything up to time_ with no lag.
    while (received_ > time_) {
        step();
    }
    decide(time_, true, events, frames);
}
void SymbolDecoder::step()
{
    // Frame time_ joins with its amplitude; the boundary after it is scored.
    const std::size_t f = time_;
    estimateAmplitude(f);
    const std::size_t fi = f & frameMask_;
    // Where the blanker scaled the audio back, the tone is expected that much
    // weaker: a frame it blanked says nothing for key-down or key-up, and the
    // search fills it from the timing and the grammar.
    const double expected = amplitudeAt(f) * static_cast<double>(gain_[fi]);
    // Prefix entry n covers the frames before n, so the sum over a segment is the difference of
    // two entries. A frame with gain 0 adds nothing to either sum.
    weightedPrefix_[(f + 1) & frameMask_] = weightedPrefix_[fi] + expected * std::complex<double>(value_[fi]);
    energyPrefix_[(f + 1) & frameMask_] = energyPrefix_[fi] + expected * expected;
    const std::size_t t = ++time_;
    updateCoherence(t);

    // Done before the state loop, which only looks these scores up. A mark longer than the audio
    // so far is impossible.
    for (const std::size_t d : markLengths_) {
        markScores_[d] = d <= t ? markScore(t - d, t) : impossible;
    }
    const std::size_t states = grammar_.states.size();
    std::uint8_t* lengths = &length_[(t & traceMask_) * states];
    // Each state takes its best score for a segment ending at boundary t. Segments are at least
    // one frame long, so only earlier boundaries are read and the order of the states does not
    // matter.
    for (std::size_t s = 0; s < states; ++s) {
        const GrammarState& state = grammar_.states[s];
        const int si = static_cast<int>(s);
        double best = impossible;
        int bestLength = 0;
        if (state.kind == SegmentKind::Idle) {
            // An idle state either goes on for one more frame, stored as length 0, or has just
            // completed its least length since it was entered. traceBack() relies on that 0 to
            // tell the two apart.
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
            // A segment inside a character can only follow its one predecessor. A character's
            // first mark starts from its hub, and a gap between characters from the best character
            // end in gapEntry_.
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
                const int flat = flatFrom_[s];
                // Lengths before the flat tail are tried one by one, shortest first, so a tie
                // keeps the shorter length.
                for (int d = lo, last = flat > 0 ? std::min(hi, flat - 1) : hi; d <= last; ++d) {
                    const double candidate = in[(t - static_cast<std::size_t>(d)) & deltaMask_] + durations[d];
                    if (candidate > best) {
                        best = candidate;
                        bestLength = d;
                    }
                }
                if (flat > 0) {
                    // The same choice as reading the tail through: longer only where strictly better.
                    FlatTail& tail = flatTails_[s];
                    const std::size_t capacity = tail.score.size();
                    const auto longest = static_cast<std::size_t>(maxFrames_[s]);
                    // The queue keeps possible starts, oldest first, with scores falling from head
                    // to back, so the head is always the best. Starts that would now make the gap
                    // longer than allowed leave at the head.
                    while (tail.size > 0 && tail.start[tail.head] + longest < t) {
                        tail.head = tail.head + 1 == capacity ? 0 : tail.head + 1;
                        --tail.size;
                    }
                    // Each step brings one new start into reach. The duration score is the same
                    // along the whole tail, so a stored candidate stays valid as t grows.
                    if (t >= static_cast<std::size_t>(flat)) {
                        const std::size_t start = t - static_cast<std::size_t>(flat);
                        const double candidate = in[start & deltaMask_] + durations[flat];
                        auto back = [&] {
                            const std::size_t at = tail.head + tail.size - 1;
                            return at >= capacity ? at - capacity : at;
                        };
                        // A newer start with an equal or better score outlives the older ones, so
                        // they can never win again. Dropping equals also makes ties go to the
                        // shorter gap.
                        while (tail.size > 0 && tail.score[back()] <= candidate) {
                            --tail.size;
                        }
                        ++tail.size;
                        tail.score[back()] = candidate;
                        tail.start[back()] = start;
                    }
                    if (tail.size > 0 && tail.score[tail.head] > best) {
                        best = tail.score[tail.head];
                        bestLength = static_cast<int>(t - tail.start[tail.head]);
                    }
                }
            }
            // The prior is the same for every length, so adding it after the search does not
            // change which length won.
            best += prior;
            // The audio may begin inside a gap of any length.
            if (t <= static_cast<std::size_t>(maxFrames_[s])) {
                // Such a gap reaches back to boundary 0 and takes only its initial score, with no
                // duration score, since its true start was not heard.
                for (const auto& [gap, logp] : grammar_.initial) {
                    if (gap == si && logp > best) {
                        best = logp;
                        bestLength = static_cast<int>(t);
                    }
                }
            }
        }
        delta(si, t) = best;
        // For a state other than idle, length 0 records that no segment could end here.
        lengths[s] = static_cast<std::uint8_t>(std::min(bestLength, 255));
    }

    // Characters ending now, per role; gaps and the pause that may start now.
    double endScore[roleCount];
    // The scores build on one another at the same boundary: segment ends give the character ends,
    // these open the gaps, and the gaps feed the hubs. Changing the order would read stale rows.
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
    // Only the index into state.after is stored, which names a role. The state that ended that
    // role at this boundary is in endState_, and sourceOf() joins the two.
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
    // The best gap before a character is found once per hub and shared by all marks that start
    // from it, instead of once for each of those marks.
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

// Returns -1 when nothing led in, which ends the loop in traceBack(). The answer holds only while
// the row for `start` is still in the trace ring.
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
            // The pause is reported with no extent, starting and ending at t, because its
            // beginning is not followed.
            segments.push_back({ state, t, t, true, false });
            return;
        }
        const std::uint8_t length = length_[(t & traceMask_) * states + static_cast<std::size_t>(state)];
        if (length == 0 && !idle) {
            return;
        }
        const std::size_t tau = idle && length == 0 ? t - 1 : t - length;
        // Single idle frames are merged into one segment. With length 0 stored at boundaries 100
        // down to 91 and length 10 at 90, the result is one segment from 80 to 100.
        if (idle && !segments.empty() && segments.back().state == state && segments.back().start == t) {
            segments.back().start = tau;
        } else {
            segments.push_back({ state, tau, t, false, false });
        }
        if (idle && length == 0) {
            t = tau;
            continue;
        }
        // Set only once the real start of the segment has been found. An idle stretch cut off by a
        // stop condition keeps it false, and its start is then just how far the trace got.
        segments.back().entered = true;
        if (tau == 0) {
            return;
        }
        state = sourceOf(state, tau);
        t = tau;
    }
}

} // namespace orvanedec::cw

// SPDX-License-Identifier: GPL-3.0-or-later
// Decides what the search's best reading tells: its characters, when a pause
// ends a frame, which frames are cut off, and how sure each character is.
#include "cw/SymbolDecoder.h"

#include "cw/MorseCode.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <vector>

namespace orvanedec::cw {

namespace {

constexpr double scoringMarginUnits = 2.2; // how far a rival reading may reach beyond the decided one
constexpr std::size_t scoredKept = 512; // characters whose scores are kept for their second telling

// A character told on its own (live, before its frame is read) is logistic
// in its margin over the likeliest rival (log likelihood) and in its marks'
// SNR per unit (dB: energy of one unit over the noise density). Fitted on
// whole simulated passes, where the margin alone proved some twenty times
// too sure (timing, level and fading stray from the model), and checked on
// the synthetic grid and on keying recorded apart from both.
constexpr double reliabilityBase = -1.27;
constexpr double reliabilityPerMargin = 0.046;
constexpr double reliabilityPerUnitDb = 0.212;
constexpr double marginReach = 80.0; // beyond it a margin says no more
constexpr double leastUnitDb = 0.0, mostUnitDb = 50.0;

float reliabilityOf(double margin, double unitSnrDb)
{
    const double z = reliabilityBase + reliabilityPerMargin * std::clamp(margin, -marginReach, marginReach)
        + reliabilityPerUnitDb * std::clamp(unitSnrDb, leastUnitDb, mostUnitDb);
    return static_cast<float>(1.0 / (1.0 + std::exp(-z)));
}

// Inside a frame the audio around a character is known, and with it whether
// the lead can be trusted. On steady audio the lead is nearly the honest log
// likelihood it is meant to be, however weak the tone: its errors are the
// noise's. Fades, crashes and a neighbour damage characters locally: their
// marks stand under the frame's typical strength (the frame's median SNR
// per unit), and the strength of the frame's characters spreads (the span
// of its middle half). The lead counts less, and the character is doubted
// more, the further it falls and the more the frame spreads; a strong
// character in a spread frame keeps most of its trust. Fitted on whole
// simulated passes (fading, crashes, a neighbour, fixed dials) and the
// synthetic grid at once, each bucket of either within a few points.
constexpr double framedBase = 1.564;
constexpr double framedPerMargin = 0.134;
constexpr double framedMarginPerSpreadDb = 0.33; // the lead's weight falls by e over 3 dB of spread
constexpr double framedMarginPerFallDb = 0.326; // and over 3 dB under the frame's median
constexpr double framedPerUnitDb = 0.136;
constexpr double framedPerSpreadDb = -0.662;
constexpr double framedPerFallDb = 0.121;
constexpr double framedPerSpreadUnitDb = 0.0323;
constexpr double steadySpreadDb = 0.5; // what noise alone spreads a steady frame's characters by
constexpr double deepestFallDb = 20.0;

double unitSnrDb(const SymbolEvent& event, double unit)
{
    const double ratio = event.markWeight > 0.0 ? event.markEnergy / event.markWeight * unit : 0.0;
    return std::clamp(ratio > 0.0 ? 10.0 * std::log10(ratio) : leastUnitDb, leastUnitDb, mostUnitDb);
}

float framedReliability(double margin, double unitDb, double spreadDb, double fallDb)
{
    const double spread = std::max(spreadDb - steadySpreadDb, 0.0);
    const double fall = std::clamp(fallDb, 0.0, deepestFallDb);
    const double trust = std::exp(-framedMarginPerSpreadDb * spread - framedMarginPerFallDb * fall);
    const double z = framedBase + framedPerMargin * std::clamp(margin, -marginReach, marginReach) * trust
        + framedPerUnitDb * unitDb + framedPerSpreadDb * spread + framedPerFallDb * fall
        + framedPerSpreadUnitDb * spread * unitDb;
    return static_cast<float>(1.0 / (1.0 + std::exp(-z)));
}

// The characters of a frame judged again, each against the frame: from the
// first after any free text (a frame begins with its start mark) up to as
// many as the beacon sends.
void judgeInFrame(std::vector<SymbolEvent>& characters, double unit)
{
    std::size_t first = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (characters[i].role == Role::Free) {
            first = i + 1;
        }
    }
    const std::size_t last = std::min(characters.size(), first + 4 + 2 * static_cast<std::size_t>(beaconGroups));
    if (first >= last) {
        return;
    }
    std::vector<double> levels;
    for (std::size_t i = first; i < last; ++i) {
        levels.push_back(unitSnrDb(characters[i], unit));
    }
    // Quantiles as the nearest ranks: a frame holds tens of characters.
    auto quantile = [&](double q) {
        std::vector<double> sorted = levels;
        const auto k = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(k), sorted.end());
        return sorted[k];
    };
    const double median = quantile(0.5);
    const double spread = quantile(0.75) - quantile(0.25);
    for (std::size_t i = first; i < last; ++i) {
        const double unitDb = levels[i - first];
        characters[i].reliability = framedReliability(characters[i].lead, unitDb, spread, median - unitDb);
    }
}

} // namespace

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
            measure(event, segments, i, last);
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
        const std::size_t longest = std::min(static_cast<std::size_t>(maxFrames_[s]), now);
        // What leads in, as one ring row, the choice made once per state.
        auto scan = [&](const double* in, auto&& value) {
            for (std::size_t d = 1; d <= longest; ++d) {
                const double score = value(in[(now - d) & deltaMask_], d);
                if (score > best) {
                    best = score;
                    state = si;
                    t = now - d;
                    partial = true;
                }
            }
        };
        const bool mark = g.kind == SegmentKind::Mark;
        if (g.previous >= 0) {
            const double* in = &delta_[static_cast<std::size_t>(g.previous) * deltaRing_];
            if (mark) {
                scan(in, [&](double x, std::size_t d) { return x + markScores_[d]; });
            } else {
                scan(in, [](double x, std::size_t) { return x; });
            }
        } else if (mark) {
            const double prior = g.logPrior;
            scan(&hubScore_[static_cast<std::size_t>(g.hub) * deltaRing_],
                [&](double x, std::size_t d) { return (x + prior) + markScores_[d]; });
        } else {
            scan(&gapEntry_[s * deltaRing_], [](double x, std::size_t) { return x; });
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
        judgeInFrame(frame.characters, unit_);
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

void SymbolDecoder::measure(
    SymbolEvent& event, const std::vector<Segment>& segments, std::size_t first, std::size_t last) const
{
    // Each mark's coherent sum holds length^2 times a frame's tone power, and
    // length times the noise: what is left over the noise is the tone.
    for (std::size_t k = first; k <= last; k += 2) {
        const Segment& mark = segments[k];
        const double noise = noise_[(mark.end - 1) & frameMask_];
        if (!(noise > 0.0) || mark.end <= mark.start) {
            continue;
        }
        const auto length = static_cast<double>(mark.end - mark.start);
        const std::complex<double> sum = plainPrefix_[mark.end & frameMask_] - plainPrefix_[mark.start & frameMask_];
        event.markEnergy += std::norm(sum) / noise - length;
        event.markWeight += length * length;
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
    const bool startMark = event.role == Role::StartH1 || event.role == Role::StartI1 || event.role == Role::StartH2
        || event.role == Role::StartI2;
    const Role judgedAs = event.role == Role::GroupFirst || event.role == Role::GroupSecond ? event.role : Role::Free;
    const Role keyRole = startMark ? event.role : judgedAs;
    // A character is told live and again in its frame's reading: scored once.
    for (const ScoredCharacter& known : scored_) {
        if (known.start == event.start && known.end == event.end && known.to == to && known.symbol == event.symbol
            && known.role == keyRole) {
            event.confidence = known.confidence;
            event.reliability = known.reliability;
            event.alternative = known.alternative;
            event.lead = known.lead;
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

    // By length, then end: the fits below run along the ends.
    std::vector<double> marks((span + 1) * static_cast<std::size_t>(dashRange.hi + 1), impossible);
    auto markAt = [&](std::size_t end, int length) -> double& {
        return marks[static_cast<std::size_t>(length) * (span + 1) + end];
    };
    for (std::size_t end = 1; end <= span; ++end) {
        for (const Range* range : { &dotRange, &dashRange }) {
            for (int d = range->lo; d <= range->hi && static_cast<std::size_t>(d) <= end; ++d) {
                markAt(end, d) = markScore(from + end - static_cast<std::size_t>(d), from + end);
            }
        }
    }

    // The candidates in the order of their codes: one that shares the first
    // elements of the one before takes the fit of those over from it.
    std::vector<std::size_t> order(candidates.size());
    for (std::size_t c = 0; c < order.size(); ++c) {
        order[c] = c;
    }
    auto codeOf = [&](std::size_t c) { return morseAlphabet()[static_cast<std::size_t>(candidates[c])].code; };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return codeOf(a) < codeOf(b); });
    std::vector<double> startAt(span + 1);
    std::vector<std::vector<double>> endAfter; // per element of the code before: the best fit ending at each frame
    std::string_view previous;
    std::vector<double> scores(candidates.size(), impossible);
    double top = impossible;
    for (const std::size_t c : order) {
        const std::string_view code = codeOf(c);
        std::size_t shared = 0;
        while (shared < code.size() && shared < previous.size() && code[shared] == previous[shared]) {
            ++shared;
        }
        previous = code;
        if (endAfter.size() < code.size()) {
            endAfter.resize(code.size(), std::vector<double>(span + 1));
        }
        for (std::size_t e = shared; e < code.size(); ++e) {
            if (e == 0) {
                std::fill(startAt.begin(), startAt.end(), 0.0);
            } else {
                const std::vector<double>& endAt = endAfter[e - 1];
                std::fill(startAt.begin(), startAt.end(), impossible);
                // Length by length, each over every start: the best is the same in any order.
                for (int g = innerRange.lo; g <= innerRange.hi; ++g) {
                    const auto gap = static_cast<std::size_t>(g);
                    const double weight = (*innerRange.scores)[static_cast<std::size_t>(g - innerRange.lo)];
                    for (std::size_t start = std::max<std::size_t>(1, gap); start <= span; ++start) {
                        startAt[start] = std::max(startAt[start], endAt[start - gap] + weight);
                    }
                }
            }
            const Range& range = code[e] == '-' ? dashRange : dotRange;
            std::vector<double>& endAt = endAfter[e];
            std::fill(endAt.begin(), endAt.end(), impossible);
            for (int d = range.lo; d <= range.hi; ++d) {
                const auto length = static_cast<std::size_t>(d);
                const double weight = (*range.scores)[static_cast<std::size_t>(d - range.lo)];
                const double* fit = &markAt(0, d);
                for (std::size_t end = std::max<std::size_t>(1, length); end <= span; ++end) {
                    endAt[end] = std::max(endAt[end], startAt[end - length] + fit[end] + weight);
                }
            }
        }
        const std::vector<double>& last = endAfter[code.size() - 1];
        scores[c] = *std::max_element(last.begin(), last.end());
        top = std::max(top, scores[c]);
    }
    double total = 0.0;
    double own = 0.0;
    double ownScore = impossible;
    double rival = impossible;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const double p = std::exp(std::max(scores[c] - top, -700.0));
        total += p;
        if (candidates[c] == event.symbol) {
            own = p;
            ownScore = scores[c];
        } else if (scores[c] > rival) {
            rival = scores[c];
            event.alternative = candidates[c];
        }
    }
    event.confidence = total > 0.0 ? static_cast<float>(own / total) : 0.0f;
    const double lead = rival > impossible ? ownScore - rival : marginReach;
    event.lead = static_cast<float>(std::clamp(lead, -marginReach, marginReach));
    const double ratio = event.markWeight > 0.0 ? event.markEnergy / event.markWeight * unit_ : 0.0;
    // Where the grammar holds the reading to a start mark no rival reading
    // takes its place: only its marks' strength is left to doubt.
    const double unitDb = ratio > 0.0 ? 10.0 * std::log10(ratio) : leastUnitDb;
    event.reliability = reliabilityOf(startMark ? marginReach : lead, unitDb);
    if (scored_.size() >= scoredKept) {
        scored_.erase(scored_.begin(), scored_.begin() + scoredKept / 2);
    }
    scored_.push_back({ event.start, event.end, to, event.symbol, keyRole, event.confidence, event.reliability,
        event.lead, event.alternative });
}

} // namespace orvanedec::cw

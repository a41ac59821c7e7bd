// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/StreamDecoder.h"

#include "cw/Decimator.h"
#include "cw/Downconverter.h"
#include "cw/FrameAssembler.h"
#include "cw/KeyedTones.h"
#include "cw/NoiseBlanker.h"
#include "cw/SpeedEstimator.h"
#include "cw/SymbolDecoder.h"
#include "cw/ToneRefiner.h"
#include "cw/ToneSearch.h"
#include "cw/ToneTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

namespace orvanedec::cw {

namespace {

constexpr double frameSeconds = 0.002; // the baseband frame, before pooling
constexpr std::size_t framesPerHop = 16; // a spectrum every 32 ms
constexpr std::size_t framesPerWindow = 64; // over 128 ms: bins of about 8 Hz
// The tone track decides two seconds late: at -15 dB a ridge needs that long to stand out from noise.
constexpr std::size_t trackLagHops = 64;
constexpr double noiseSmoothing = 1.0 / 32.0; // per hop
constexpr double speedTrySeconds = 8.0; // the speed is tried on this much audio, then twice, four times as much
constexpr double speedWindowSeconds = 32.0; // at most
// Audio kept while no clock is found: a frame whose clock shows late (jittered
// keying, a weak start) is still decoded from its beginning.
constexpr double keptWaitingSeconds = 64.0;
constexpr double leastSpeedSeconds = 2.0; // at the end of short audio
constexpr double leastSpeedStrength = 1.25; // the smoothed clock line over the median: keying, not noise
constexpr double leastSharpStrength = 2.5; // the same on the unsmoothed spectra
constexpr double speedAgreement = 0.03;
constexpr double clearSharpStrength
    = 4.0; // a clock this clear needs no second look // the unit clock's line over the median: keying, not noise
constexpr double framesPerUnit = 8.0; // after pooling
constexpr double decisionLagSeconds = 2.0;
// The quick reading of live audio tells characters this far behind the
// newest: past the longest gap inside a character, so a character is whole
// when told. Its tone track decides a few hops late: once a tone stands out,
// they settle it.
constexpr double liveDecisionLagUnits = 4.0;
constexpr std::size_t liveTrackLagHops = 4;
constexpr double toneBandMargin = 100.0;
// A lane started for a tone just found reads this much of the audio before
// it (some 10 s): the tone's first elements came before it was sure to be one.
constexpr std::size_t replayHops = 320;
constexpr double laneReachHz = 12.0;
constexpr double laneStrayHz = 16.0;
constexpr std::size_t plainJudged = 30; // characters
constexpr double plainShare = 0.4;
constexpr std::size_t restHops = 5625; // 3 minutes: some frames missed, the beacon is not where it was
constexpr std::size_t maxLanes = 3; // the beacon and two neighbours: beyond that the band is a contest
constexpr double leastPriorMarginHz = 30.0;
// How far a predicted track widens the band: an SSB receiver's filter is
// some 20 dB down there.
constexpr double greatestPriorToneHz = 3600.0;
constexpr double leastPriorToneHz = 200.0;
constexpr double skirtReach = 1.2; // of the band's top: an 8th-order filter is some 20 dB down there
constexpr float sampleLimit = 1e6f; // beyond any audio: treated as broken input
constexpr double leastRate = 1000.0;
constexpr double greatestRate = 1e6;
constexpr double leastToneHz = 50.0;
constexpr double leastBandHz = 50.0;
constexpr double leastWpm = 5.0;
constexpr double greatestWpm = 60.0;

} // namespace

double TonePrior::hzAt(double seconds) const
{
    if (track.empty()) {
        return std::nan("");
    }
    const auto after = std::upper_bound(
        track.begin(), track.end(), seconds, [](double t, const std::pair<double, double>& p) { return t < p.first; });
    if (after == track.begin()) {
        return track.front().second;
    }
    if (after == track.end()) {
        return track.back().second;
    }
    const auto before = std::prev(after);
    const double span = after->first - before->first;
    return before->second + (after->second - before->second) * (seconds - before->first) / span;
}

// While a neighbour keys beside the tone, the baseband is narrowed further
// than the frame filter does: that one passes 100 Hz of track error and stops
// only from 450 Hz, so a louder neighbour 150 Hz off still keys into the
// beacon's marks. After the refiner the tone sits within a few hertz of zero,
// and its keying needs some 20 Hz. A centred window: while it narrows, frame
// k comes out once frame k + reach is in; otherwise frames pass at once.
class NeighbourFilter {
public:
    static constexpr std::size_t reach = 20; // frames either side
    static constexpr double cutoffHz = 70.0;

    explicit NeighbourFilter(double frameRate)
        : taps_(2 * reach + 1)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < taps_.size(); ++i) {
            const double x = static_cast<double>(i) - static_cast<double>(reach);
            const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(2 * reach);
            const double blackman = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
            const double arg = 2.0 * cutoffHz / frameRate * x;
            const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
            taps_[i] = static_cast<float>(sinc * blackman);
            sum += taps_[i];
        }
        for (float& t : taps_) {
            t = static_cast<float>(t / sum);
        }
    }

    // on: narrowed from the next frame on, which then come out `reach` frames
    // late; off: frames pass as they are, those held first.
    void run(std::vector<BasebandFrame>& frames, bool on)
    {
        out_.clear();
        for (const BasebandFrame& f : frames) {
            hold(f);
            if (!on_) {
                for (std::size_t j = std::min(lag_, held_ - 1) + 1; j-- > 0;) {
                    out_.push_back(held(held_ - 1 - j));
                }
                lag_ = 0;
            } else if (lag_ < reach) {
                ++lag_;
            } else {
                out_.push_back(filtered());
            }
        }
        frames.swap(out_);
        on_ = on;
    }
    // The frames still held, at the end of the audio.
    void finish(std::vector<BasebandFrame>& frames)
    {
        for (std::size_t j = std::min(lag_, held_); j > 0; --j) {
            frames.push_back(held(held_ - j));
        }
        lag_ = 0;
        held_ = 0;
        oldest_ = 0;
    }

private:
    // The last 2 reach + 1 frames as a ring: every frame passes through it,
    // and a deque's push and pop cost more than the rest of an idle filter.
    const BasebandFrame& held(std::size_t k) const
    {
        const std::size_t at = oldest_ + k;
        return ring_[at < ring_.size() ? at : at - ring_.size()];
    }
    void hold(const BasebandFrame& f)
    {
        if (held_ < ring_.size()) {
            ring_[oldest_ + held_ < ring_.size() ? oldest_ + held_ : oldest_ + held_ - ring_.size()] = f;
            ++held_;
        } else {
            ring_[oldest_] = f;
            oldest_ = oldest_ + 1 == ring_.size() ? 0 : oldest_ + 1;
        }
    }

    BasebandFrame filtered() const
    {
        // The newest is frame k + reach; before the first frames there are none.
        BasebandFrame f = held(held_ - 1 - reach);
        std::complex<float> sum {};
        const std::size_t n = held_;
        for (std::size_t j = 0; j < n; ++j) {
            sum += taps_[taps_.size() - n + j] * held(j).value;
        }
        f.value = sum;
        return f;
    }

    std::vector<float> taps_;
    std::vector<BasebandFrame> ring_ = std::vector<BasebandFrame>(2 * reach + 1);
    std::size_t oldest_ = 0;
    std::size_t held_ = 0; // frames in the ring
    std::vector<BasebandFrame> out_;
    std::size_t lag_ = 0; // frames taken and not yet out
    bool on_ = false;
};

struct StreamDecoder::State {
    // One tone's reading: its own tracker, baseband, clock and characters.
    // While at most one keyed tone is in the band one lane follows the whole
    // band; while several are, each lane is held to the part around its own,
    // so a louder neighbour cannot take the beacon's track.
    struct Lane {
        State* owner = nullptr;
        // Lanes are told apart by this, never by address: a lane made after
        // another ended may take its place in memory.
        std::size_t id = 0;
        std::size_t firstHop = 0; // the reading's first spectrum, and its first sample firstHop hops in
        double offsetSeconds = 0.0;
        std::optional<std::size_t> tone; // the keyed tone it is held to; none: the whole band
        std::size_t bandFirst = 0; // the bins it may follow
        std::size_t bandLast = 0;
        std::size_t frames = 0; // frames told
        // While another lane tells the beacon's frames and this one told none,
        // it rests: nothing of it runs, and it starts afresh when needed again.
        bool resting = false;
        std::size_t restUntil = 0; // a lane speaking plain text rests till then, then is heard again
        std::deque<bool> plain; // the last characters: letters a beacon never sends?

        std::optional<ToneTracker> tracker;
        std::optional<Downconverter> downconverter;
        std::optional<ToneRefiner> refiner;
        std::optional<NeighbourFilter> narrow;
        std::deque<double> hopNoise; // per hop not yet decided by the tracker
        std::vector<TonePoint> points;
        std::vector<BasebandFrame> tracked;
        std::vector<BasebandFrame> fine;
        double toneHz = 0.0;
        double wpm = 0.0;
        bool locked = false;

        // Before the speed is known the frames wait here.
        std::vector<BasebandFrame> waiting;
        std::size_t firstWaiting = 0; // fine frame index of waiting[0]
        std::optional<SymbolDecoder> symbols;
        std::optional<FrameAssembler> assembler;
        std::size_t pool = 1;
        std::size_t firstPooled = 0; // fine frame index of the symbol decoder's frame 0
        BasebandFrame pooling;
        std::size_t inPool = 0;
        std::vector<SymbolEvent> events;
        std::vector<FrameReading> readings;
        double unitSeconds = 0.0;
        double previousUnitSeconds = 0.0; // the last try's clock, 0 if it found none

        void setUp(State& state, std::size_t hop);
        void takeSpectrum(const Spectrum& spectrum, std::size_t hop, double noise);
        void run(bool atEnd);
        void finish();
        void takeFine(bool atEnd);
        void tryLock(bool atEnd);
        void feed(const BasebandFrame& frame);
        void flushEvents();
        void notePlain(const DecodedCharacter& c);
        bool speaksPlain() const;
    };

    struct Told {
        std::size_t lane;
        double start;
        double end;
        bool partial;
    };

    DecoderOptions options;
    CharacterHandler onCharacter;
    FrameHandler onFrame;
    DecoderStatus status;
    std::size_t samplesPushed = 0;
    bool usable = false;

    std::optional<NoiseBlanker> blanker;
    std::optional<Decimator> decimator;
    double workingRate = 0.0;
    std::size_t frameSamples = 1;
    std::size_t hopSamples = 1;
    std::size_t windowSamples = 1;
    std::optional<ToneSearch> search;
    std::optional<KeyedTones> keyed;
    std::optional<TonePrior> prior; // finite points in time order, or none
    std::size_t hops = 0; // spectra taken so far
    double noisePerSample = -1.0;
    std::vector<float> working;
    std::vector<float> clean;
    std::vector<float> blanked;
    std::vector<float> blankerGains; // its gain on the tone, sample by sample; empty where all are 1
    std::vector<float> workingGains; // one per working sample
    std::vector<std::unique_ptr<Lane>> lanes;
    // The last seconds of working audio and its spectra: a lane started for a
    // tone just found reads them first, so it has the tone from its first element.
    std::vector<float> recentSamples;
    std::vector<float> recentGains;
    std::size_t recentFirstSample = 0;
    std::vector<Spectrum> recentHops; // a ring of the last replayHops, by hop
    std::vector<double> recentNoise; // the noise per sample at each
    std::size_t recentFirstHop = 0;
    std::deque<Told> told; // the last frames told, against a second lane telling one again
    std::size_t lanesMade = 0;
    std::size_t lastTeller = 0; // the lane that told the last frame, 0 for none
    std::size_t lastToldHop = 0;

    void setUp();
    double expectedHz(std::size_t hop) const;
    void priorBins(std::size_t hop, std::size_t& first, std::size_t& last) const;
    void push(const float* samples, std::size_t count);
    void finish();
    void run(const float* samples, std::size_t count, const float* gains, bool atEnd);
    void keep(const float* samples, const float* gains, std::size_t count);
    void takeSpectrum(const Spectrum& spectrum);
    void arrangeLanes(std::size_t hop);
    void startLane(Lane& lane, std::size_t hop);
    void wake(std::unique_ptr<Lane>& lane, std::size_t hop);
    void tellFrame(const Lane& lane, const DecodedFrame& frame);
    void updateStatus();
};

void StreamDecoder::State::setUp()
{
    // Settings a caller got wrong are brought into range; a rate no CW tone
    // fits under leaves the decoder deaf rather than wrong.
    auto valid = [](double value, double fallback) { return std::isfinite(value) ? value : fallback; };
    const double rate = options.sampleRate;
    usable = std::isfinite(rate) && rate >= leastRate && rate <= greatestRate;
    if (!usable) {
        return;
    }
    options.maxToneHz = std::clamp(valid(options.maxToneHz, 3000.0), leastToneHz + leastBandHz, 0.45 * rate);
    options.minToneHz = std::clamp(valid(options.minToneHz, 300.0), leastToneHz, options.maxToneHz - leastBandHz);
    options.minWpm = std::clamp(valid(options.minWpm, 10.0), leastWpm, greatestWpm - 1.0);
    options.maxWpm = std::clamp(valid(options.maxWpm, 30.0), options.minWpm + 1.0, greatestWpm);
    blanker.emplace(rate);
    if (options.tonePrior) {
        TonePrior given = *options.tonePrior;
        std::erase_if(given.track, [](const auto& p) { return !std::isfinite(p.first) || !std::isfinite(p.second); });
        std::stable_sort(
            given.track.begin(), given.track.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Narrower than a few bins the tracker could not follow the tone within it.
        given.marginHz
            = std::isfinite(given.marginHz) ? std::max(given.marginHz, leastPriorMarginHz) : leastPriorMarginHz;
        if (!given.track.empty()) {
            prior = std::move(given);
        }
    }
    if (prior) {
        // A fixed dial sweeps the tone past the receiver's filter edges, and
        // the filter takes the noise down with the tone there: a narrow
        // filter still reads it some hundred hertz beyond. The band reaches
        // as far as the track is predicted to go, within what audio holds.
        auto [low, high] = std::minmax_element(
            prior->track.begin(), prior->track.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        options.maxToneHz = std::clamp(high->second + prior->marginHz, options.maxToneHz,
            std::max(options.maxToneHz, std::min(greatestPriorToneHz, 0.45 * rate)));
        options.minToneHz = std::clamp(
            low->second - prior->marginHz, std::min(options.minToneHz, leastPriorToneHz), options.minToneHz);
    }
    decimator.emplace(rate, std::min(options.maxToneHz + toneBandMargin, 0.45 * rate));
    workingRate = decimator->outputRate();
    frameSamples = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(workingRate * frameSeconds)));
    hopSamples = framesPerHop * frameSamples;
    windowSamples = framesPerWindow * frameSamples;
    // A receiver's filter at the band's top still passes a tone some hundred
    // hertz beyond it, where the noise has fallen away with the tone: a fixed
    // dial brings the beacon in from there. Without a prediction of where it
    // is, the search reaches that far too, its noise floor still the band's.
    const double searchedHz = prior ? options.maxToneHz : std::max(options.maxToneHz, skirtReach * options.maxToneHz);
    search.emplace(workingRate, windowSamples, hopSamples, options.minToneHz, std::min(searchedHz, 0.45 * workingRate),
        options.maxToneHz);
    keyed.emplace(search->binCount());
    lanes.push_back(std::make_unique<Lane>());
    lanes.back()->setUp(*this, 0);
}

double StreamDecoder::State::expectedHz(std::size_t hop) const
{
    // The spectrum's window ends at the newest working sample; its centre is the time it speaks for.
    const double centre
        = (static_cast<double>(hop * hopSamples) + 0.5 * static_cast<double>(windowSamples)) / workingRate
        - decimator->delaySamples() / options.sampleRate;
    return prior->hzAt(centre);
}

void StreamDecoder::State::Lane::setUp(State& state, std::size_t hop)
{
    owner = &state;
    id = ++state.lanesMade;
    firstHop = hop;
    offsetSeconds = static_cast<double>(hop * state.hopSamples) / state.workingRate;
    bandLast = state.search->binCount() - 1;
    const bool live = state.options.live;
    tracker.emplace(state.search->firstBin(), state.search->binCount(), state.search->binHz(),
        live ? liveTrackLagHops : trackLagHops);
    downconverter.emplace(
        state.workingRate, state.frameSamples, state.hopSamples, state.windowSamples / 2, live, !state.prior);
    if (state.prior) {
        // The line is fitted along the predicted track; a lane's hops count from its first.
        downconverter->setExpected([&state, hop](std::size_t at) { return state.expectedHz(hop + at); });
    }
    const double fineRate = state.workingRate / static_cast<double>(state.frameSamples);
    if (!live) {
        // The quick reading of live audio goes without: the refiner looks seconds ahead.
        refiner.emplace(fineRate, ToneRefiner::blockFrames(fineRate));
    }
    narrow.emplace(fineRate);
}

void StreamDecoder::State::priorBins(std::size_t hop, std::size_t& first, std::size_t& last) const
{
    first = 0;
    last = search->binCount() - 1;
    if (!prior) {
        return;
    }
    const double hz = expectedHz(hop);
    const double low = (hz - prior->marginHz) / search->binHz() - static_cast<double>(search->firstBin());
    const double high = (hz + prior->marginHz) / search->binHz() - static_cast<double>(search->firstBin());
    const double top = static_cast<double>(search->binCount() - 1);
    // A tone expected beyond the band is searched for at the band's nearest edge.
    const auto bin = [&](double x) { return static_cast<std::size_t>(std::clamp(x, 0.0, top)); };
    first = bin(std::ceil(std::min(low, top)));
    last = bin(std::floor(std::max(high, 0.0)));
}

void StreamDecoder::State::run(const float* samples, std::size_t count, const float* gains, bool atEnd)
{
    working.clear();
    decimator->push(samples, count, working);
    workingGains.clear();
    decimator->pushGains(gains, count, workingGains);
    keep(working.data(), workingGains.data(), working.size());
    for (const auto& lane : lanes) {
        if (!lane->resting) {
            lane->downconverter->pushSamples(working.data(), working.size(), workingGains.data());
        }
    }
    search->push(working.data(), working.size(), [&](const Spectrum& spectrum) { takeSpectrum(spectrum); });
    for (const auto& lane : lanes) {
        if (lane->resting) {
            continue;
        }
        if (atEnd) {
            lane->finish();
        } else {
            lane->run(false);
        }
    }
    updateStatus();
}

void StreamDecoder::State::keep(const float* samples, const float* gains, std::size_t count)
{
    recentSamples.insert(recentSamples.end(), samples, samples + count);
    recentGains.insert(recentGains.end(), gains, gains + count);
    // Trimmed now and then, not every block: the copy is what costs.
    const std::size_t needed = recentFirstHop * hopSamples;
    if (needed > recentFirstSample && needed - recentFirstSample > recentSamples.size() / 2) {
        recentSamples.erase(
            recentSamples.begin(), recentSamples.begin() + static_cast<std::ptrdiff_t>(needed - recentFirstSample));
        recentGains.erase(
            recentGains.begin(), recentGains.begin() + static_cast<std::ptrdiff_t>(needed - recentFirstSample));
        recentFirstSample = needed;
    }
}

void StreamDecoder::State::takeSpectrum(const Spectrum& spectrum)
{
    const std::size_t hop = hops++;
    const double perSample = spectrum.noiseFloor / (std::log(2.0) * search->windowPower());
    noisePerSample = noisePerSample < 0.0 ? perSample : noisePerSample + noiseSmoothing * (perSample - noisePerSample);
    // Copied into the ring's own buffers: no allocation once it has gone round.
    recentHops.resize(replayHops);
    recentNoise.resize(replayHops);
    Spectrum& kept = recentHops[hop % replayHops];
    kept.power.assign(spectrum.power.begin(), spectrum.power.end());
    kept.noiseFloor = spectrum.noiseFloor;
    recentNoise[hop % replayHops] = noisePerSample;
    recentFirstHop = hops > replayHops ? hops - replayHops : 0;
    if (keyed->push(spectrum)) {
        arrangeLanes(hop);
    }
    for (const auto& lane : lanes) {
        if (!lane->resting) {
            lane->takeSpectrum(spectrum, hop, noisePerSample);
        }
    }
}

void StreamDecoder::State::arrangeLanes(std::size_t hop)
{
    std::vector<KeyedTone> tones = keyed->confirmed();
    if (tones.size() > maxLanes) {
        tones.resize(maxLanes);
    }
    const auto alive = [&](const Lane& lane) {
        return lane.tone
            && std::any_of(tones.begin(), tones.end(), [&](const KeyedTone& t) { return t.id == *lane.tone; });
    };
    if (tones.size() < 2) {
        // One lane is enough, and follows the whole band: the one on the tone
        // still keying, else the one that told the last frame.
        if (lanes.size() > 1) {
            auto kept = std::find_if(lanes.begin(), lanes.end(), [&](const auto& lane) { return alive(*lane); });
            if (kept == lanes.end()) {
                kept = std::find_if(
                    lanes.begin(), lanes.end(), [&](const auto& lane) { return lane->id == lastTeller; });
            }
            if (kept == lanes.end()) {
                kept = lanes.begin();
            }
            std::unique_ptr<Lane> staying = std::move(*kept);
            for (auto& lane : lanes) {
                if (lane && !lane->resting) {
                    lane->finish();
                }
            }
            lanes.clear();
            lanes.push_back(std::move(staying));
        }
        Lane& only = *lanes.front();
        only.tone.reset();
        only.bandFirst = 0;
        only.bandLast = search->binCount() - 1;
        if (only.resting) {
            wake(lanes.front(), hop);
        }
        return;
    }
    // A lane that followed the whole band stays with the tone it had before
    // the other came: the older one.
    if (lanes.size() == 1 && !lanes.front()->tone) {
        lanes.front()->tone = tones.front().id;
    }
    // Lanes whose tone went quiet end; each tone keying gets a lane.
    for (auto& lane : lanes) {
        if (!alive(*lane)) {
            if (!lane->resting) {
                lane->finish();
            }
            if (lastTeller == lane->id) {
                lastTeller = 0;
            }
            lane.reset();
        }
    }
    std::erase(lanes, nullptr);
    // Each lane's share of the band reaches halfway to its neighbours' tones,
    // and no further from its own than the tone drifts while it pauses: a
    // track left to wander would sit beside the neighbour and read it.
    const double top = static_cast<double>(search->binCount() - 1);
    const auto share = [&](Lane& lane, const KeyedTone& own) {
        double below = -1.0;
        double above = top + 1.0;
        for (const KeyedTone& t : tones) {
            if (t.bin < own.bin) {
                below = std::max(below, t.bin);
            } else if (t.id != own.id) {
                above = std::min(above, t.bin);
            }
        }
        const double reach = laneReachHz / search->binHz();
        // Where it last keyed, where its drift would have taken it since, and
        // where it takes it over the next block.
        const double ahead = own.bin + own.slope;
        const double low = std::min({ own.bin, own.keyedBin, ahead });
        const double high = std::max({ own.bin, own.keyedBin, ahead });
        lane.bandFirst
            = static_cast<std::size_t>(std::clamp(std::ceil(std::max(0.5 * (below + own.bin), low - reach)), 0.0, top));
        lane.bandLast = static_cast<std::size_t>(
            std::clamp(std::floor(std::min(0.5 * (own.bin + above), high + reach)), 0.0, top));
    };
    for (const auto& lane : lanes) {
        share(
            *lane, *std::find_if(tones.begin(), tones.end(), [&](const KeyedTone& t) { return t.id == *lane->tone; }));
    }
    for (const KeyedTone& t : tones) {
        if (std::none_of(lanes.begin(), lanes.end(), [&](const auto& lane) { return *lane->tone == t.id; })) {
            auto lane = std::make_unique<Lane>();
            lane->setUp(*this, recentFirstHop);
            lane->tone = t.id;
            share(*lane, t);
            startLane(*lane, hop);
            lanes.push_back(std::move(lane));
        }
    }
    const bool tellerHere = std::any_of(lanes.begin(), lanes.end(), [&](const auto& l) { return l->id == lastTeller; });
    for (auto& lane : lanes) {
        // A lane that speaks plain text, beside one that does not, is a QSO's.
        const bool otherPlainless = std::any_of(
            lanes.begin(), lanes.end(), [&](const auto& l) { return l != lane && !l->resting && !l->speaksPlain(); });
        if (!lane->resting && lane->frames == 0 && lane->speaksPlain() && otherPlainless) {
            lane->restUntil = hop + restHops;
        }
        const bool rest = lane->frames == 0
            && ((tellerHere && lane->id != lastTeller && hop < lastToldHop + restHops) || hop < lane->restUntil);
        if (rest && !lane->resting) {
            lane->finish();
            lane->resting = true;
            lane->tracker.reset();
            lane->downconverter.reset();
            lane->refiner.reset();
            lane->symbols.reset();
            lane->assembler.reset();
        } else if (!rest && lane->resting) {
            wake(lane, hop);
        }
    }
}

void StreamDecoder::State::wake(std::unique_ptr<Lane>& lane, std::size_t hop)
{
    // A fresh reading, from the kept seconds on, as for a tone just found.
    auto fresh = std::make_unique<Lane>();
    fresh->setUp(*this, recentFirstHop);
    fresh->tone = lane->tone;
    fresh->bandFirst = lane->bandFirst;
    fresh->bandLast = lane->bandLast;
    fresh->frames = lane->frames;
    fresh->restUntil = lane->restUntil;
    startLane(*fresh, hop);
    lane = std::move(fresh);
}

void StreamDecoder::State::startLane(Lane& lane, std::size_t hop)
{
    // The new lane reads the kept seconds before this spectrum first.
    const std::size_t first = lane.firstHop;
    const std::size_t from = first * hopSamples - recentFirstSample;
    lane.downconverter->pushSamples(
        recentSamples.data() + from, recentSamples.size() - from, recentGains.data() + from);
    for (std::size_t h = first; h < hop; ++h) {
        lane.takeSpectrum(recentHops[h % replayHops], h, recentNoise[h % replayHops]);
    }
}

void StreamDecoder::State::tellFrame(const Lane& lane, const DecodedFrame& frame)
{
    // A frame another lane already told (the same keying, read twice while
    // the lanes changed) is not told again; but a lane that ended while it
    // read a frame told only the part it had, and the whole one still goes out.
    for (const Told& t : told) {
        const double overlap = std::min(t.end, frame.end) - std::max(t.start, frame.start);
        if (t.lane != lane.id && overlap > 0.5 * std::min(t.end - t.start, frame.end - frame.start)
            && (frame.partial || !t.partial)) {
            return;
        }
    }
    told.push_back({ lane.id, frame.start, frame.end, frame.partial });
    if (told.size() > 8) {
        told.pop_front();
    }
    lastTeller = lane.id;
    lastToldHop = hops;
    ++const_cast<Lane&>(lane).frames;
    if (onFrame) {
        onFrame(frame);
    }
}

void StreamDecoder::State::updateStatus()
{
    const Lane* shown = lanes.front().get();
    for (const auto& lane : lanes) {
        if (lane->id == lastTeller) {
            shown = lane.get();
        }
        status.locked |= lane->locked;
    }
    status.toneHz = shown->toneHz;
    status.wpm = shown->wpm;
}

void StreamDecoder::State::Lane::notePlain(const DecodedCharacter& c)
{
    // The beacon keys "HI" and hexadecimal digits; a QSO's text is mostly other letters.
    const bool letter
        = c.text.size() == 1 && c.text[0] >= 'G' && c.text[0] <= 'Z' && c.text[0] != 'H' && c.text[0] != 'I';
    plain.push_back(letter && !c.inFrame);
    if (plain.size() > plainJudged) {
        plain.pop_front();
    }
}

bool StreamDecoder::State::Lane::speaksPlain() const
{
    return plain.size() >= plainJudged
        && static_cast<double>(std::count(plain.begin(), plain.end(), true))
        >= plainShare * static_cast<double>(plain.size());
}

void StreamDecoder::State::Lane::takeSpectrum(const Spectrum& spectrum, std::size_t hop, double noise)
{
    if (refiner) {
        // Held to its tone, the refined tone stays near the track too: a
        // neighbour in the frame filter's pass band would draw it off.
        refiner->limitStray(tone ? laneStrayHz : std::numeric_limits<double>::infinity());
    }
    std::size_t first = 0;
    std::size_t last = 0;
    owner->priorBins(hop, first, last);
    // Within the prior's reach and the lane's share; a share the prior leaves
    // out entirely is the lane's alone.
    if (std::max(first, bandFirst) <= std::min(last, bandLast)) {
        first = std::max(first, bandFirst);
        last = std::min(last, bandLast);
    } else if (tone) {
        first = bandFirst;
        last = bandLast;
    }
    tracker->allow(first, last);
    hopNoise.push_back(noise);
    tracker->push(spectrum, points);
}

void StreamDecoder::State::Lane::run(bool atEnd)
{
    if (atEnd) {
        tracker->finish(points);
    }
    for (const TonePoint& point : points) {
        downconverter->pushTone(point, hopNoise.empty() ? 0.0 : hopNoise.front() * point.noiseScale);
        if (!hopNoise.empty()) {
            hopNoise.pop_front();
        }
        toneHz = point.hz;
    }
    points.clear();
    fine.clear();
    if (refiner) {
        tracked.clear();
        downconverter->run(tracked, atEnd);
        refiner->push(tracked, fine);
        if (atEnd) {
            refiner->finish(fine);
        }
    } else {
        downconverter->run(fine, atEnd);
    }
    narrow->run(fine, tone.has_value());
    if (atEnd) {
        narrow->finish(fine);
    }
    takeFine(atEnd);
}

void StreamDecoder::State::Lane::finish()
{
    run(true);
    if (symbols) {
        symbols->finish(events, readings);
        flushEvents();
    }
}

void StreamDecoder::State::Lane::takeFine(bool atEnd)
{
    for (const BasebandFrame& frame : fine) {
        if (symbols) {
            feed(frame);
        } else {
            waiting.push_back(frame);
            const double fineRate = owner->workingRate / static_cast<double>(owner->frameSamples);
            const auto tryEvery = static_cast<std::size_t>(speedTrySeconds * fineRate);
            if (waiting.size() % tryEvery == 0) {
                tryLock(false);
            }
        }
    }
    if (atEnd && !symbols) {
        tryLock(true);
    }
    flushEvents();
}

void StreamDecoder::State::Lane::tryLock(bool atEnd)
{
    const DecoderOptions& options = owner->options;
    const double fineSeconds = static_cast<double>(owner->frameSamples) / owner->workingRate;
    if (static_cast<double>(waiting.size()) * fineSeconds >= leastSpeedSeconds) {
        // The clock is sought on the latest stretch only; all of what waits is decoded once it is found.
        const auto window = static_cast<std::size_t>(speedWindowSeconds / fineSeconds);
        const std::vector<BasebandFrame> latest(
            waiting.end() - static_cast<std::ptrdiff_t>(std::min(window, waiting.size())), waiting.end());
        const SpeedEstimate speed = estimateSpeed(latest, fineSeconds, options.minWpm, options.maxWpm);
        // A steady clock standing far out, or a spread one where both searches agree.
        const bool sharp = speed.sharpUnitSeconds > 0.0 && speed.sharpStrength >= leastSharpStrength;
        const bool agreed = speed.unitSeconds > 0.0 && speed.strength >= leastSpeedStrength
            && std::abs(speed.sharpUnitSeconds / speed.unitSeconds - 1.0) < speedAgreement;
        const double found = sharp ? speed.sharpUnitSeconds : speed.unitSeconds;
        // Outside the end of the audio a weak clock must be found twice running
        // (on 8 s of audio, then on 16 s) before it is trusted: one look can
        // lock on half the speed.
        const bool clear = speed.sharpStrength >= clearSharpStrength;
        const bool confirmed
            = previousUnitSeconds > 0.0 && std::abs(found / previousUnitSeconds - 1.0) < speedAgreement;
        previousUnitSeconds = (sharp || agreed) ? found : 0.0;
        if ((sharp || agreed) && (atEnd || clear || confirmed)) {
            unitSeconds = found;
            const double unitFine = unitSeconds / fineSeconds;
            pool = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(unitFine / framesPerUnit)));
            const double pooledSeconds = fineSeconds * static_cast<double>(pool);
            const double lagSeconds = options.live ? liveDecisionLagUnits * unitSeconds : decisionLagSeconds;
            symbols.emplace(unitFine / static_cast<double>(pool),
                static_cast<std::size_t>(std::ceil(lagSeconds / pooledSeconds)), options.live);
            firstPooled = firstWaiting;
            const Decimator& decimator = *owner->decimator;
            const double delay
                = decimator.delaySamples() / (decimator.outputRate() * decimator.factor()) - offsetSeconds;
            const std::size_t first = firstPooled;
            const double rate = owner->workingRate;
            const std::size_t samplesPerFrame = owner->frameSamples;
            const std::size_t pooled = pool;
            assembler.emplace(
                [first, rate, samplesPerFrame, pooled, delay](std::size_t frame) {
                    return static_cast<double>((first + frame * pooled) * samplesPerFrame) / rate - delay;
                },
                60.0 / (50.0 * unitSeconds), CharacterHandler([this](const DecodedCharacter& c) {
                    notePlain(c);
                    if (owner->onCharacter) {
                        owner->onCharacter(c);
                    }
                }),
                [this](const DecodedFrame& frame) { owner->tellFrame(*this, frame); });
            wpm = 60.0 / (50.0 * unitSeconds);
            std::vector<BasebandFrame> frames;
            frames.swap(waiting);
            std::vector<BasebandFrame> pooledFrames;
            for (std::size_t i = 0; i + pool <= frames.size(); i += pool) {
                BasebandFrame sum;
                sum.gain = 0.0f;
                for (std::size_t k = i; k < i + pool; ++k) {
                    sum.value += frames[k].value;
                    sum.noise += frames[k].noise;
                    sum.gain += frames[k].gain;
                }
                sum.gain /= static_cast<float>(pool);
                pooledFrames.push_back(sum);
            }
            symbols->primeAmplitude(pooledFrames);
            for (const BasebandFrame& frame : frames) {
                feed(frame);
            }
            return;
        }
    }
    if (!atEnd && static_cast<double>(waiting.size()) * fineSeconds >= keptWaitingSeconds) {
        // No keying in this stretch: keep only its later half for the next try.
        const std::size_t drop = waiting.size() / 2;
        waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(drop));
        firstWaiting += drop;
    }
}

void StreamDecoder::State::Lane::feed(const BasebandFrame& frame)
{
    if (inPool == 0) {
        pooling.gain = 0.0f;
    }
    pooling.value += frame.value;
    pooling.noise += frame.noise;
    pooling.toneHz += frame.toneHz;
    pooling.gain += frame.gain;
    if (++inPool < pool) {
        return;
    }
    pooling.toneHz /= static_cast<float>(pool);
    pooling.gain /= static_cast<float>(pool);
    symbols->push(pooling, events, readings);
    pooling = {};
    inPool = 0;
}

void StreamDecoder::State::Lane::flushEvents()
{
    // In the order keyed: a frame goes out before the characters keyed after
    // it, even when a stretch of audio was decided at once.
    std::size_t next = 0;
    auto endOf = [](const FrameReading& reading) { return reading.characters.back().end; };
    for (const SymbolEvent& event : events) {
        for (; next < readings.size() && endOf(readings[next]) <= event.start; ++next) {
            assembler->takeFrame(readings[next]);
        }
        assembler->takeCharacter(event);
        locked = true;
    }
    events.clear();
    for (; next < readings.size(); ++next) {
        assembler->takeFrame(readings[next]);
    }
    readings.clear();
}

void StreamDecoder::State::push(const float* samples, std::size_t count)
{
    // One pass for the level and the check; a copy only when a sample needs
    // mending. The level, which is only shown, is summed in four lanes that
    // do not wait on each other.
    // As vectors of the lanes: the compiler does not find them in a loop over them.
    constexpr std::size_t levelLanes = 4;
    using Floats = float __attribute__((vector_size(4 * levelLanes)));
    using Doubles = double __attribute__((vector_size(8 * levelLanes)));
    using Ints = std::int32_t __attribute__((vector_size(4 * levelLanes)));
    Doubles sums = {};
    Ints bad = {};
    const std::size_t whole = count - count % levelLanes;
    for (std::size_t i = 0; i < whole; i += levelLanes) {
        Floats x;
        std::memcpy(&x, samples + i, sizeof x);
        const Floats magnitude = x < 0.0f ? -x : x;
        bad |= !(magnitude <= sampleLimit); // NaN as well
        const Doubles wide = __builtin_convertvector(x, Doubles);
        sums += wide * wide;
    }
    double lanes[levelLanes] = { sums[0], sums[1], sums[2], sums[3] };
    bool broken = (bad[0] | bad[1] | bad[2] | bad[3]) != 0;
    for (std::size_t i = whole; i < count; ++i) {
        const float x = samples[i];
        broken |= !(std::abs(x) <= sampleLimit);
        lanes[0] += double(x) * x;
    }
    double energy = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    if (broken) {
        clean.assign(samples, samples + count);
        energy = 0.0;
        for (float& x : clean) {
            if (!std::isfinite(x) || std::abs(x) > sampleLimit) {
                x = 0.0f;
            }
            energy += double(x) * x;
        }
        samples = clean.data();
    }
    status.levelDb = std::max(-120.0, 10.0 * std::log10(energy / static_cast<double>(count) + 1e-12));
    samplesPushed += count;
    if (!usable) {
        return;
    }
    // Impulses go before the decimator's filter would spread them.
    blanker->run(samples, count, blanked, blankerGains);
    run(blanked.data(), blanked.size(), blankerGains.empty() ? nullptr : blankerGains.data(), false);
    status.time = static_cast<double>(samplesPushed) / options.sampleRate;
}

void StreamDecoder::State::finish()
{
    if (!usable) {
        return;
    }
    blanker->finish(blanked, blankerGains);
    run(blanked.data(), blanked.size(), blankerGains.empty() ? nullptr : blankerGains.data(), true);
}

StreamDecoder::StreamDecoder(const DecoderOptions& options, CharacterHandler onCharacter, FrameHandler onFrame)
    : state_(std::make_unique<State>())
{
    state_->options = options;
    state_->onFrame = std::move(onFrame);
    if (options.live) {
        // Two readings of the same audio: a quick one tells the characters
        // soon after their end, and state_ reads the frames as from a
        // recording (its look-ahead and lag are what weak frames need).
        state_->options.live = false;
        quick_ = std::make_unique<State>();
        quick_->options = options;
        quick_->onCharacter = std::move(onCharacter);
        quick_->setUp();
    } else {
        state_->onCharacter = std::move(onCharacter);
    }
    state_->setUp();
}

StreamDecoder::~StreamDecoder() = default;

void StreamDecoder::push(const float* samples, std::size_t count)
{
    if (count == 0 || samples == nullptr) {
        return;
    }
    state_->push(samples, count);
    if (quick_) {
        quick_->push(samples, count);
    }
}

void StreamDecoder::finish()
{
    // The characters still pending come out before the frame they end.
    if (quick_) {
        quick_->finish();
    }
    state_->finish();
}

DecoderStatus StreamDecoder::status() const
{
    // Live, the quick reading's tone is the one heard now.
    return quick_ ? quick_->status : state_->status;
}

} // namespace orvanedec::cw

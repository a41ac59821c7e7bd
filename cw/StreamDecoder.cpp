// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/StreamDecoder.h"

#include "cw/Decimator.h"
#include "cw/Downconverter.h"
#include "cw/FrameAssembler.h"
#include "cw/NoiseBlanker.h"
#include "cw/SpeedEstimator.h"
#include "cw/SymbolDecoder.h"
#include "cw/ToneRefiner.h"
#include "cw/ToneSearch.h"
#include "cw/ToneTracker.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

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
constexpr double leastPriorMarginHz = 30.0;
// How far a predicted track widens the band: an SSB receiver's filter is
// some 20 dB down there.
constexpr double greatestPriorToneHz = 3600.0;
constexpr double leastPriorToneHz = 200.0;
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

struct StreamDecoder::State {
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
    std::optional<ToneSearch> search;
    std::optional<ToneTracker> tracker;
    std::optional<Downconverter> downconverter;
    std::optional<ToneRefiner> refiner;
    std::optional<TonePrior> prior; // finite points in time order, or none
    std::size_t hops = 0; // spectra taken so far
    double noisePerSample = -1.0;
    std::deque<double> hopNoise; // per hop not yet decided by the tracker
    std::vector<float> working;
    std::vector<float> clean;
    std::vector<float> blanked;
    std::vector<TonePoint> points;
    std::vector<BasebandFrame> tracked;
    std::vector<BasebandFrame> fine;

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

    void setUp();
    double expectedHz(std::size_t hop) const;
    void allowNearPrior();
    void push(const float* samples, std::size_t count);
    void finish();
    void run(const float* samples, std::size_t count, bool atEnd);
    void takeFine(bool atEnd);
    void tryLock(bool atEnd);
    void feed(const BasebandFrame& frame);
    void flushEvents();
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
    const std::size_t hop = framesPerHop * frameSamples;
    const std::size_t window = framesPerWindow * frameSamples;
    search.emplace(workingRate, window, hop, options.minToneHz, std::min(options.maxToneHz, 0.45 * workingRate));
    tracker.emplace(
        search->firstBin(), search->binCount(), search->binHz(), options.live ? liveTrackLagHops : trackLagHops);
    downconverter.emplace(workingRate, frameSamples, hop, window / 2, options.live, !prior);
    if (prior) {
        downconverter->setExpected([this](std::size_t at) { return expectedHz(at); });
    }
    if (!options.live) {
        // The quick reading of live audio goes without: the refiner looks seconds ahead.
        const double fineRate = workingRate / static_cast<double>(frameSamples);
        refiner.emplace(fineRate, ToneRefiner::blockFrames(fineRate));
    }
}

double StreamDecoder::State::expectedHz(std::size_t hop) const
{
    // The spectrum's window ends at the newest working sample; its centre is the time it speaks for.
    const double windowSamples = static_cast<double>(framesPerWindow * frameSamples);
    const double centre = (static_cast<double>(hop * framesPerHop * frameSamples) + 0.5 * windowSamples) / workingRate
        - decimator->delaySamples() / options.sampleRate;
    return prior->hzAt(centre);
}

void StreamDecoder::State::allowNearPrior()
{
    const std::size_t hop = hops++;
    if (!prior) {
        return;
    }
    // The spectrum's window ends at the newest working sample; its centre is the time it speaks for.
    const double hz = expectedHz(hop);
    const double first = (hz - prior->marginHz) / search->binHz() - static_cast<double>(search->firstBin());
    const double last = (hz + prior->marginHz) / search->binHz() - static_cast<double>(search->firstBin());
    const double top = static_cast<double>(search->binCount() - 1);
    // A tone expected beyond the band is searched for at the band's nearest edge.
    const auto bin = [&](double x) { return static_cast<std::size_t>(std::clamp(x, 0.0, top)); };
    tracker->allow(bin(std::ceil(std::min(first, top))), bin(std::floor(std::max(last, 0.0))));
}

void StreamDecoder::State::run(const float* samples, std::size_t count, bool atEnd)
{
    working.clear();
    decimator->push(samples, count, working);
    downconverter->pushSamples(working.data(), working.size());
    search->push(working.data(), working.size(), [&](const Spectrum& spectrum) {
        allowNearPrior();
        const double perSample = spectrum.noiseFloor / (std::log(2.0) * search->windowPower());
        noisePerSample
            = noisePerSample < 0.0 ? perSample : noisePerSample + noiseSmoothing * (perSample - noisePerSample);
        hopNoise.push_back(noisePerSample);
        tracker->push(spectrum, points);
    });
    if (atEnd) {
        tracker->finish(points);
    }
    for (const TonePoint& point : points) {
        downconverter->pushTone(point, hopNoise.empty() ? 0.0 : hopNoise.front() * point.noiseScale);
        if (!hopNoise.empty()) {
            hopNoise.pop_front();
        }
        status.toneHz = point.hz;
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
    takeFine(atEnd);
}

void StreamDecoder::State::takeFine(bool atEnd)
{
    for (const BasebandFrame& frame : fine) {
        if (symbols) {
            feed(frame);
        } else {
            waiting.push_back(frame);
            const double fineRate = workingRate / static_cast<double>(frameSamples);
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

void StreamDecoder::State::tryLock(bool atEnd)
{
    const double fineSeconds = static_cast<double>(frameSamples) / workingRate;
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
            const double delay = decimator->delaySamples() / (decimator->outputRate() * decimator->factor());
            const std::size_t first = firstPooled;
            const double rate = workingRate;
            const std::size_t samplesPerFrame = frameSamples;
            const std::size_t pooled = pool;
            assembler.emplace(
                [first, rate, samplesPerFrame, pooled, delay](std::size_t frame) {
                    return static_cast<double>((first + frame * pooled) * samplesPerFrame) / rate - delay;
                },
                60.0 / (50.0 * unitSeconds), onCharacter, onFrame);
            status.wpm = 60.0 / (50.0 * unitSeconds);
            std::vector<BasebandFrame> frames;
            frames.swap(waiting);
            std::vector<BasebandFrame> pooledFrames;
            for (std::size_t i = 0; i + pool <= frames.size(); i += pool) {
                BasebandFrame sum;
                for (std::size_t k = i; k < i + pool; ++k) {
                    sum.value += frames[k].value;
                    sum.noise += frames[k].noise;
                }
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

void StreamDecoder::State::feed(const BasebandFrame& frame)
{
    pooling.value += frame.value;
    pooling.noise += frame.noise;
    pooling.toneHz += frame.toneHz;
    if (++inPool < pool) {
        return;
    }
    pooling.toneHz /= static_cast<float>(pool);
    symbols->push(pooling, events, readings);
    pooling = {};
    inPool = 0;
}

void StreamDecoder::State::flushEvents()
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
        status.locked = true;
    }
    events.clear();
    for (; next < readings.size(); ++next) {
        assembler->takeFrame(readings[next]);
    }
    readings.clear();
}

void StreamDecoder::State::push(const float* samples, std::size_t count)
{
    // One pass for the level and the check; a copy only when a sample needs mending.
    double energy = 0.0;
    bool broken = false;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = samples[i];
        broken |= !(std::abs(x) <= sampleLimit); // NaN as well
        energy += double(x) * x;
    }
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
    samples = blanker->run(samples, count, blanked);
    run(samples, count, false);
    status.time = static_cast<double>(samplesPushed) / options.sampleRate;
}

void StreamDecoder::State::finish()
{
    if (!usable) {
        return;
    }
    run(nullptr, 0, true);
    if (symbols) {
        symbols->finish(events, readings);
        flushEvents();
    }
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

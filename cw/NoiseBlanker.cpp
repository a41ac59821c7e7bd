// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/NoiseBlanker.h"

#include "cw/FftwPlanner.h"
#include "cw/RadixSelect.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace orvanedec::cw {

namespace {

// The envelope of |x|: it rises within a millisecond, so a key-down's edge
// (some milliseconds long) is followed, and a click of a fraction of one
// stands far over it. A tone's peaks stand pi/2 over its mean, noise's
// largest of a block some 3 times.
constexpr double attackSeconds = 0.001;
constexpr double blockSeconds = 0.0003; // about a click's length, and its ringing
constexpr double releaseSeconds = 0.01;
constexpr float impulseOverEnvelope = 8.0f;
// A click's ringing through a 2.4 kHz filter dies by half every couple of
// milliseconds and lasts up to some 10 ms; peaks over this many times the
// envelope before the click are still ringing (noise's stand some 2 times).
constexpr float ringOverEnvelope = 4.0f;
// The peaks are judged over this long: a 300 Hz ringing crosses zero in it.
constexpr double ringWindowSeconds = 0.002;
constexpr double longestRingSeconds = 0.012;
// Under any audio's quantisation: a recording that starts in digital silence
// lets its first keying through after a millisecond or two.
constexpr float leastEnvelope = 1e-6f;

// The level follower. A receiver's AGC cuts its gain within milliseconds of
// a click and gives it back over half a second; a static crash raises the
// noise as quickly. Both are undone by scaling the audio back to the usual
// noise level, so a crash reads as a short fade of the tone and the pumping
// not at all. The noise level is the median bin of a block's spectrum, which
// the tones in the band do not move.
constexpr double levelBlockSeconds = 0.01;
constexpr double levelBandLowHz = 300.0;
constexpr double levelBandHighHz = 2700.0; // what a receiver's SSB filter passes
constexpr std::size_t leastLevelBins = 7;
constexpr double usualLevelSeconds = 8.0; // the usual level: the median over this long
constexpr double settledSeconds = 1.0; // levels seen before any is judged against it
// A block's median wavers by a decibel or so: two in a row this far off are
// no wavering (once in minutes on steady noise).
constexpr double steadyDb = 3.5;
constexpr double fullCorrectionDb = 6.0; // and scaled back fully from this far off
// Once off, followed back to this: a tone lifts a block's median by a
// decibel or so, which must not end the following at each key-down.
constexpr double followedDb = 2.5;
constexpr std::size_t clickBlocks = 2; // an AGC's cut starts this soon after its click
constexpr double mostCorrectionDb = 30.0;
// Pumping and crashes last some hundreds of milliseconds; a level that stays
// off longer has changed (the receiver's gain, the band), and is left alone.
constexpr double longestExcursionSeconds = 1.5;
constexpr double leastUnblanked = 0.25; // of a block's taper, for its level to be judged
constexpr double levelStepDb = 0.25;
constexpr double lowestLevelDb = -300.0;
constexpr std::size_t levelSteps = 1601; // up to +100 dB
constexpr std::size_t chunkSteps = 64; // the median is found by chunks of steps, then by steps
constexpr double silentDb = -250.0; // digital silence: nothing to scale to
// A floor this far under the strongest bin is no noise (+30 dB in 2500 Hz
// puts a tone's bin some 45 dB over the noise's median here).
constexpr float noiseUnderTone = 1e5f;

} // namespace

NoiseBlanker::NoiseBlanker(double rate)
    : blockSamples(std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(blockSeconds * rate))))
    , attack_(static_cast<float>(1.0 - std::exp(-static_cast<double>(blockSamples) / (attackSeconds * rate))))
    , release_(static_cast<float>(1.0 - std::exp(-static_cast<double>(blockSamples) / (releaseSeconds * rate))))
    , envelope_(leastEnvelope)
    , held_(blockSamples)
    , ringPeaks_(
          std::max<std::size_t>(
              1, static_cast<std::size_t>(std::lround(ringWindowSeconds * rate / static_cast<double>(blockSamples)))),
          0.0f)
    , longestRing_(std::max<std::size_t>(
          1, static_cast<std::size_t>(std::lround(longestRingSeconds * rate / static_cast<double>(blockSamples)))))
{
    const auto block = std::bit_ceil(static_cast<std::size_t>(std::max(64.0, std::round(levelBlockSeconds * rate))));
    const double binHz = rate / static_cast<double>(block);
    const std::size_t topBin = block / 2 - 1;
    firstBin_ = static_cast<std::size_t>(std::ceil(levelBandLowHz / binHz));
    const auto lastBin = std::min(topBin, static_cast<std::size_t>(std::min(levelBandHighHz, 0.45 * rate) / binHz));
    if (lastBin < firstBin_ || lastBin - firstBin_ + 1 < leastLevelBins) {
        return;
    }
    levelBlock_ = block;
    binCount_ = lastBin - firstBin_ + 1;
    taper_.resize(block);
    for (std::size_t i = 0; i < block; ++i) {
        taper_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / block));
    }
    raw_.resize(block);
    rawGains_.resize(block);
    pending_.resize(block);
    pendingGains_.resize(block);
    power_.resize(binCount_);
    in_ = fftwf_alloc_real(block);
    auto* out = fftwf_alloc_complex(block / 2 + 1);
    out_ = out;
    {
        const std::lock_guard guard(fftwPlannerLock());
        plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(block), in_, out, FFTW_ESTIMATE);
    }
    const double blockSeconds = static_cast<double>(block) / rate;
    history_.resize(std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(usualLevelSeconds / blockSeconds))));
    histogram_.assign(levelSteps, 0);
    chunks_.assign((levelSteps + chunkSteps - 1) / chunkSteps, 0);
    settledBlocks_ = static_cast<std::size_t>(std::lround(settledSeconds / blockSeconds));
    longestExcursion_ = static_cast<std::size_t>(std::lround(longestExcursionSeconds / blockSeconds));
}

NoiseBlanker::~NoiseBlanker()
{
    if (plan_) {
        const std::lock_guard guard(fftwPlannerLock());
        fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    }
    fftwf_free(in_);
    fftwf_free(out_);
}

void NoiseBlanker::run(const float* samples, std::size_t count, std::vector<float>& out, std::vector<float>& gains)
{
    out.clear();
    gains.clear();
    writingGains_ = false;
    // The block held from the last call first: a block is judged whole, so
    // an impulse is blanked from the block's start wherever the calls divide it.
    impulses_.assign(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(filled_));
    impulses_.insert(impulses_.end(), samples, samples + count);
    impulseGains_.clear(); // empty while no sample is blanked
    const std::size_t whole = impulses_.size() / blockSamples * blockSamples;
    // Judged in short blocks, each by its largest sample against the envelope of the blocks before.
    for (std::size_t i = 0; i < whole; i += blockSamples) {
        judgeImpulseBlock(i, blockSamples);
    }
    filled_ = impulses_.size() - whole;
    std::copy(impulses_.begin() + static_cast<std::ptrdiff_t>(whole), impulses_.end(), held_.begin());
    impulses_.resize(whole);
    if (!impulseGains_.empty()) {
        impulseGains_.resize(whole, 1.0f);
    }
    if (levelBlock_ == 0) {
        out.swap(impulses_);
        gains.swap(impulseGains_);
        return;
    }
    followLevel(out, gains);
}

void NoiseBlanker::judgeImpulseBlock(std::size_t first, std::size_t length)
{
    float peak = 0.0f;
    float sum = 0.0f;
    for (std::size_t k = first; k < first + length; ++k) {
        const float magnitude = std::fabs(impulses_[k]);
        peak = std::max(peak, magnitude);
        sum += magnitude;
    }
    const float limit = impulseOverEnvelope * envelope_;
    bool blank = false;
    if (ringing_ > 0) {
        // The receiver's filter rings on a click for some milliseconds, far
        // over the noise: blanked until it has died into the level before
        // it. Its peaks fall, though not evenly (the filter's sections ring
        // apart), so ringing stays under the highest it rang before; keying
        // or a crash that starts under the click does not, and is let
        // through once it has risen over that.
        const std::size_t window = ringPeaks_.size();
        if (ringing_ >= window) {
            ringHighest_ = std::max(ringHighest_, ringPeaks_[ringing_ % window]);
        }
        ringPeaks_[ringing_ % window] = peak;
        // Judged over the window: a block may fall where the ringing's
        // lowest tones cross zero.
        const float recent = *std::max_element(ringPeaks_.begin(), ringPeaks_.end());
        const bool dying = ringing_ + 1 < 2 * window || recent < ringHighest_;
        if (recent > ringOverEnvelope * envelope_ && dying && ringing_ < longestRing_) {
            blank = true;
            ++ringing_;
        } else {
            if (peak > ringOverEnvelope * envelope_) {
                envelope_ = std::max(envelope_, sum / static_cast<float>(blockSamples));
            }
            ringing_ = 0;
        }
    } else if (peak > limit) {
        blank = true;
        std::fill(ringPeaks_.begin(), ringPeaks_.end(), 0.0f);
        ringPeaks_[0] = peak;
        ringHighest_ = 0.0f;
        ringing_ = 1;
    }
    if (blank) [[unlikely]] {
        std::fill(impulses_.begin() + static_cast<std::ptrdiff_t>(first),
            impulses_.begin() + static_cast<std::ptrdiff_t>(first + length), 0.0f);
        if (impulseGains_.empty()) {
            impulseGains_.assign(impulses_.size(), 1.0f);
        }
        std::fill(impulseGains_.begin() + static_cast<std::ptrdiff_t>(first),
            impulseGains_.begin() + static_cast<std::ptrdiff_t>(first + length), 0.0f);
    }
    if (length == blockSamples && ringing_ == 0) {
        // Not while a click rings: its ringing would lift the limit over itself.
        const float seen = std::min(sum / static_cast<float>(blockSamples), limit);
        envelope_ += (seen > envelope_ ? attack_ : release_) * (seen - envelope_);
        envelope_ = std::max(envelope_, leastEnvelope);
    }
}

void NoiseBlanker::finish(std::vector<float>& out, std::vector<float>& gains)
{
    out.clear();
    gains.clear();
    writingGains_ = false;
    // The block held, judged as it stands.
    impulses_.assign(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(filled_));
    impulseGains_.clear();
    if (filled_ > 0) {
        judgeImpulseBlock(0, filled_);
    }
    filled_ = 0;
    if (levelBlock_ == 0) {
        out.swap(impulses_);
        gains.swap(impulseGains_);
        return;
    }
    followLevel(out, gains);
    if (pendingFull_) {
        emitPending(std::nan(""), out, gains);
        pendingFull_ = false;
    }
    // Too short to judge: as the block before it.
    if (!writingGains_ && (lastToneGain_ != 1.0f || rawBlanked_)) {
        gains.assign(out.size(), 1.0f);
        writingGains_ = true;
    }
    for (std::size_t i = 0; i < levelFilled_; ++i) {
        const float scaled = raw_[i] * lastGain_;
        out.push_back(std::isfinite(scaled) ? scaled : raw_[i]);
        if (writingGains_) {
            gains.push_back(rawGains_[i] * lastToneGain_);
        }
    }
    levelFilled_ = 0;
}

void NoiseBlanker::followLevel(std::vector<float>& out, std::vector<float>& gains)
{
    // A block is judged by its own level and its neighbours', so it is held
    // until the block after it is in: a crash is scaled back from its first
    // block on, not two blocks late.
    const std::size_t count = impulses_.size();
    for (std::size_t i = 0; i < count;) {
        const std::size_t n = std::min(levelBlock_ - levelFilled_, count - i);
        const auto from = static_cast<std::ptrdiff_t>(i);
        const auto to = static_cast<std::ptrdiff_t>(i + n);
        std::copy(
            impulses_.begin() + from, impulses_.begin() + to, raw_.begin() + static_cast<std::ptrdiff_t>(levelFilled_));
        if (impulseGains_.empty()) {
            std::fill(rawGains_.begin() + static_cast<std::ptrdiff_t>(levelFilled_),
                rawGains_.begin() + static_cast<std::ptrdiff_t>(levelFilled_ + n), 1.0f);
        } else {
            std::copy(impulseGains_.begin() + from, impulseGains_.begin() + to,
                rawGains_.begin() + static_cast<std::ptrdiff_t>(levelFilled_));
            rawBlanked_ = rawBlanked_
                || std::find(impulseGains_.begin() + from, impulseGains_.begin() + to, 0.0f)
                    != impulseGains_.begin() + to;
        }
        levelFilled_ += n;
        i += n;
        if (levelFilled_ < levelBlock_) {
            continue;
        }
        const double level = blockLevelDb();
        if (pendingFull_) {
            emitPending(level, out, gains);
        }
        std::swap(raw_, pending_);
        std::swap(rawGains_, pendingGains_);
        pendingBlanked_ = rawBlanked_;
        rawBlanked_ = false;
        pendingFull_ = true;
        levelBefore_ = levelPending_;
        levelPending_ = level;
        levelFilled_ = 0;
    }
}

double NoiseBlanker::blockLevelDb()
{
    for (std::size_t i = 0; i < levelBlock_; ++i) {
        in_[i] = raw_[i] * taper_[i];
    }
    fftwf_execute(static_cast<fftwf_plan>(plan_));
    const auto* spectrum = static_cast<const fftwf_complex*>(out_);
    for (std::size_t b = 0; b < binCount_; ++b) {
        const fftwf_complex& x = spectrum[firstBin_ + b];
        const float p = x[0] * x[0] + x[1] * x[1];
        power_[b] = std::isfinite(p) ? p : 0.0f;
    }
    // Blanked samples are no noise: the level is of the rest, and a block
    // blanked through most of its taper carries the block's before.
    double kept = 1.0;
    if (rawBlanked_) {
        double all = 0.0;
        double unblanked = 0.0;
        for (std::size_t i = 0; i < levelBlock_; ++i) {
            const double w = static_cast<double>(taper_[i]) * taper_[i];
            all += w;
            unblanked += rawGains_[i] > 0.0f ? w : 0.0;
        }
        kept = unblanked / all;
        if (kept < leastUnblanked) {
            return levelPending_;
        }
    }
    const float middle = selectNth(power_, binCount_ / 2, keys_);
    const float strongest = *std::max_element(power_.begin(), power_.end());
    if (!(middle > 0.0f) || strongest > noiseUnderTone * middle) {
        // No noise to judge by: silence, or clean audio whose floor is the
        // tone's own leakage, which rises and falls with the keying.
        return std::nan("");
    }
    return 10.0 * std::log10(static_cast<double>(middle) / kept);
}

void NoiseBlanker::emitPending(double nextDb, std::vector<float>& out, std::vector<float>& gains)
{
    const double levelDb = levelPending_;
    blocksSinceBlanked_ = pendingBlanked_ ? 0 : blocksSinceBlanked_ + 1;
    double correctionDb = 0.0;
    double toneDb = 0.0;
    if (std::isnan(levelDb)) {
        excursionBlocks_ = 0;
    } else if (historyCount_ >= settledBlocks_) {
        std::size_t below = 0;
        std::size_t step = 0;
        // Whole chunks of steps first, as long as they stay under the middle.
        while (step + chunkSteps + 1 < levelSteps && 2 * (below + chunks_[step / chunkSteps]) < historyCount_) {
            below += chunks_[step / chunkSteps];
            step += chunkSteps;
        }
        while (step + 1 < levelSteps && 2 * (below + histogram_[step]) < historyCount_) {
            below += histogram_[step++];
        }
        const double usualDb = lowestLevelDb + levelStepDb * static_cast<double>(step);
        // Off only as far as it and a neighbour are: one block off is a click
        // the blanker has taken, or a block's wavering.
        const double own = levelDb - usualDb;
        const auto along = [own](double neighbourDb) {
            return std::isnan(neighbourDb) || own * neighbourDb <= 0.0 ? 0.0
                : own > 0.0                                            ? std::min(own, neighbourDb)
                                                                       : std::max(own, neighbourDb);
        };
        const double withBefore = along(levelBefore_ - usualDb);
        const double withNext = along(nextDb - usualDb);
        const double offDb = std::fabs(withBefore) > std::fabs(withNext) ? withBefore : withNext;
        // Off at a click, followed until it is back: an AGC cuts its gain at
        // a click and gives it back over hundreds of milliseconds, and the
        // tail of its cut, under what wavering reaches, is undone as the rest
        // was. Noise's wavering comes without a click, and is not followed.
        const bool following = excursionBlocks_ > 0 && atClick_;
        excursionBlocks_ = std::fabs(offDb) > (following ? followedDb : steadyDb) ? excursionBlocks_ + 1 : 0;
        if (excursionBlocks_ == 1) {
            atClick_ = blocksSinceBlanked_ <= clickBlocks;
        }
        if (usualDb > silentDb && excursionBlocks_ <= longestExcursion_) {
            const double share
                = following ? 1.0 : std::clamp((std::fabs(offDb) - steadyDb) / (fullCorrectionDb - steadyDb), 0.0, 1.0);
            correctionDb = std::clamp(-offDb * share, -mostCorrectionDb, mostCorrectionDb);
            // Where the noise rose, a crash added to it and the tone is scaled
            // down with it; where it fell, an AGC cut both, and the scaling
            // gives the tone back as far as it goes.
            if (excursionBlocks_ > 0) {
                toneDb = offDb > 0.0 ? correctionDb : std::min(0.0, offDb + correctionDb);
            }
        }
    }
    const float gain = correctionDb == 0.0 ? 1.0f : static_cast<float>(std::pow(10.0, correctionDb / 20.0));
    const float toneGain = toneDb == 0.0 ? 1.0f : static_cast<float>(std::pow(10.0, toneDb / 20.0));
    // Reached over the block's first quarter: no step in the audio.
    const std::size_t ramp = std::max<std::size_t>(1, levelBlock_ / 4);
    const bool unity = gain == 1.0f && lastGain_ == 1.0f && toneGain == 1.0f && lastToneGain_ == 1.0f;
    if (!writingGains_ && (!unity || pendingBlanked_)) {
        // The gains are written out from the first that is not 1 in this call.
        gains.assign(out.size(), 1.0f);
        writingGains_ = true;
    }
    if (unity) {
        // Unity throughout, as most blocks are: the block passes as it is.
        out.insert(out.end(), pending_.begin(), pending_.end());
        if (writingGains_) {
            gains.insert(gains.end(), pendingGains_.begin(), pendingGains_.end());
        }
    } else {
        for (std::size_t i = 0; i < levelBlock_; ++i) {
            const float share = i < ramp ? static_cast<float>(i + 1) / static_cast<float>(ramp) : 1.0f;
            const float g = lastGain_ + (gain - lastGain_) * share;
            const float x = pending_[i];
            // Scaled up only where the level had fallen: a sample that would
            // overflow so is a damaged one, and passes as it came.
            const float scaled = x * g;
            out.push_back(std::isfinite(scaled) ? scaled : x);
            gains.push_back(pendingGains_[i] * (lastToneGain_ + (toneGain - lastToneGain_) * share));
        }
    }
    lastGain_ = gain;
    lastToneGain_ = toneGain;
    if (std::isnan(levelDb)) {
        return;
    }

    const auto stepOf = static_cast<std::uint16_t>(
        std::clamp(std::lround((levelDb - lowestLevelDb) / levelStepDb), 0L, static_cast<long>(levelSteps) - 1));
    if (historyCount_ == history_.size()) {
        --histogram_[history_[historyNext_]];
        --chunks_[history_[historyNext_] / chunkSteps];
    } else {
        ++historyCount_;
    }
    history_[historyNext_] = stepOf;
    ++histogram_[stepOf];
    ++chunks_[stepOf / chunkSteps];
    historyNext_ = (historyNext_ + 1) % history_.size();
}

} // namespace orvanedec::cw

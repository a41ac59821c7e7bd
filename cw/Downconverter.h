// SPDX-License-Identifier: GPL-3.0-or-later
// Mixes the audio to baseband along the tracked tone and sums it over short
// frames: the complex amplitude of the tone, frame by frame.
#pragma once

#include "cw/ToneTracker.h"

#include <complex>
#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

namespace orvanedec::cw {

struct BasebandFrame {
    std::complex<float> value; // sum of the mixed samples over the frame
    float noise = 0.0f; // expected |value|^2 of the noise alone
    float toneHz = 0.0f;
    float trackWeight = 0.0f; // how much keyed tone backs the track here
    // How much of the tone the noise blanker left in the frame: 1 where it
    // changed nothing, 0 where it blanked all, so the frame says nothing of
    // the keying there. Its noise is the usual one either way.
    float gain = 1.0f;
};

class Downconverter {
public:
    // Tone points come one per hop, the first centred on sample `firstCentre`.
    // pastOnly: the tone at a hop is fitted on that hop and those before it,
    // so frames come out as soon as the hop is known (live), not a second later.
    // holdPauses: through a pause after keying the tone is held along the last
    // keyed tone (not where a predicted track keeps the tracker near the tone:
    // a straight line held across a pause would leave a curved sweep).
    Downconverter(double rate, std::size_t frameSamples, std::size_t hopSamples, std::size_t firstCentre,
        bool pastOnly = false, bool holdPauses = true);
    ~Downconverter();
    Downconverter(const Downconverter&) = delete;
    Downconverter& operator=(const Downconverter&) = delete;

    // The tone expected at a hop, where a predicted track is given: the line
    // is then fitted to the tone's offset from it, so a sweep that curves
    // within the fit is followed, not cut by a straight chord.
    void setExpected(std::function<double(std::size_t hop)> expectedHz) { expectedHz_ = std::move(expectedHz); }

    // gains: each sample's gain on the tone (the blanker's), or null for none.
    void pushSamples(const float* samples, std::size_t count, const float* gains = nullptr);
    // noisePerSample: the noise variance of one working-rate sample at that hop.
    void pushTone(const TonePoint& point, double noisePerSample);
    // Appends every frame whose tone is known; at the end, all of them.
    void run(std::vector<BasebandFrame>& frames, bool atEnd);

private:
    double smoothedHz(std::size_t hop, bool atEnd, bool& known, double* weight = nullptr) const;
    double lineAt(std::size_t hop, bool atEnd, bool& known, double& weight);
    // The line's last value where every point it rests on was in: each hop's
    // is wanted twice, as the end of one run of samples and the start of the next.
    struct KnownLine {
        std::size_t hop = static_cast<std::size_t>(-1);
        std::size_t firstPoint = 0;
        double hz = 0.0;
        double weight = 0.0;
    };
    KnownLine knownLine_;

    double expected(std::size_t hop) const;

    // The same from the past alone.
    double pastHz(std::size_t hop, bool& known) const;

    double rate_;
    std::size_t frameSamples_;
    std::size_t hopSamples_;
    std::size_t firstCentre_;
    bool pastOnly_;
    bool holdPauses_;
    std::size_t keptBehind_; // hops of points kept before the one wanted
    std::vector<float> samples_; // sample consumed_ is at readIndex_
    std::vector<float> gains_; // the blanker's gain on each of samples_
    std::vector<float> gainTaps_; // the frame filter's, summing to 1
    std::vector<float> recentGains_; // a ring of the last gainTaps_.size() samples' gains
    std::size_t recentGain_ = 0;
    std::size_t sinceBlanked_ = 0; // samples since the last gain other than 1
    std::size_t readIndex_ = 0;
    std::size_t consumed_ = 0;
    std::deque<TonePoint> points_; // from hop firstPoint_ on
    std::deque<double> noise_;
    std::function<double(std::size_t)> expectedHz_;
    std::size_t firstPoint_ = 0;
    std::complex<double> oscillator_ { 1.0, 0.0 };
    std::complex<double> notchTurn_ { 1.0, 0.0 }; // the carrier's phase, relative to the tone's
    std::complex<double> notchMean_ {}; // the carrier at baseband, turned to rest
    std::complex<double> notchMean2_ {}; // what the first section left of it
    double notchGain_ = 0.0;
    void* filter_ = nullptr; // firdecim_crcf
    std::vector<std::complex<float>> mixed_;
    std::size_t inFrame_ = 0;
};

} // namespace orvanedec::cw

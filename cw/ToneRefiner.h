// SPDX-License-Identifier: GPL-3.0-or-later
// Refines the tracked tone from the baseband frames themselves. The search's
// spectra are 128 ms long and their bins 8 Hz wide; a weak mark's coherent sum
// needs the tone to a fraction of a hertz, or it turns while it is keyed. A
// spectrum of seconds of frames, taken along the tracked tone, finds it that
// closely wherever the keyer's phase runs on from mark to mark; where it does
// not (the peak does not stand out), the track is left as it was.
#pragma once

#include "cw/Downconverter.h"

#include <complex>
#include <cstddef>
#include <deque>
#include <limits>
#include <vector>

namespace orvanedec::cw {

class ToneRefiner {
public:
    // frameRate: baseband frames per second; lookaheadFrames: how far beyond
    // a frame the spectra may reach before it goes out (at most a block).
    ToneRefiner(double frameRate, std::size_t lookaheadFrames);
    ~ToneRefiner();
    ToneRefiner(const ToneRefiner&) = delete;
    ToneRefiner& operator=(const ToneRefiner&) = delete;

    // Appends to `out` the frames now refined, in order.
    void push(const std::vector<BasebandFrame>& frames, std::vector<BasebandFrame>& out);
    void finish(std::vector<BasebandFrame>& out);

    static std::size_t blockFrames(double frameRate);

    // With a neighbour beside the tone: estimates chained from block to block
    // may stray this far from the track at most; beyond it they have walked
    // off onto the neighbour, and the track's own search holds.
    void limitStray(double hz) { strayHz_ = hz; }

private:
    struct Estimate {
        std::size_t centre; // frame index
        double hz; // the tone there; not finite where the peak did not stand out
        double slope; // of the tone line there, hertz per frame
        double strength; // the peak over the noise
    };

    struct Line {
        double hz = 0.0; // at the frame it is given for
        double slope = 0.0; // hertz per frame
        std::size_t reach = 0; // frames to the nearest estimate it rests on
        double strength = 0.0; // of that estimate
    };

    bool chain(std::size_t frame, bool before, Line& line) const;
    Line trackLine(std::size_t start, std::size_t count) const;
    Estimate search(std::size_t start, std::size_t count, const Line& reference) const;
    void estimate(std::size_t start, std::size_t count);
    double refinedHz(std::size_t frame, double trackedHz) const;
    void emit(std::size_t upTo, std::vector<BasebandFrame>& out);

    double frameRate_;
    std::size_t block_;
    std::size_t hop_;
    std::size_t padded_;
    std::size_t lookahead_;
    mutable std::vector<std::complex<double>> turned_;
    mutable std::vector<double> noisePooled_;
    mutable std::vector<double> taper_;
    mutable std::vector<double> nearness_; // by offset from the line, the weight a peak there has
    mutable std::vector<float> lineHz_, lineWeight_; // trackLine's block, read once
    mutable std::vector<double> lineBacking_; // trackLine's weight of each frame in the fit
    std::vector<std::complex<double>> chirps_; // [slope][sample]: the taper and the slope's chirp
    void* buffer_ = nullptr; // fftwf_complex[padded_], zero from written_ on
    void* spectrum_ = nullptr; // fftwf_complex[padded_]
    mutable std::size_t written_ = 0;
    void* plan_ = nullptr;
    std::deque<BasebandFrame> frames_; // from frame first_ on
    std::size_t first_ = 0;
    std::size_t received_ = 0;
    std::size_t nextBlock_ = 0; // start frame of the next block to estimate
    std::size_t emitted_ = 0;
    std::vector<Estimate> estimates_; // the latest few, oldest first
    double phase_ = 0.0; // the correction turned so far
    double strayHz_ = std::numeric_limits<double>::infinity();
};

} // namespace orvanedec::cw

// SPDX-License-Identifier: GPL-3.0-or-later
// Takes impulses (clicks, the start of static crashes) out of the wideband
// audio before any narrowband filter spreads them over milliseconds, and
// undoes a receiver AGC's pumping on them, so the level the decoder sees
// changes only as the signal does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace orvanedec::cw {

class NoiseBlanker {
public:
    explicit NoiseBlanker(double rate);
    ~NoiseBlanker();
    NoiseBlanker(const NoiseBlanker&) = delete;
    NoiseBlanker& operator=(const NoiseBlanker&) = delete;

    // Samples far over the recent envelope are set to zero, and where the
    // noise level jumps away from its usual one for a moment (an AGC pumping,
    // a static crash) the audio is scaled back to it. Fills `out` with the
    // mended audio, which runs up to two level blocks (some 20 ms) behind
    // what came in, and `gains` with what that did to a tone in each sample
    // of it: its gain against the usual level, 0 where blanked; `gains` is
    // left empty where every gain is 1.
    void run(const float* samples, std::size_t count, std::vector<float>& out, std::vector<float>& gains);
    // The end of the audio: what is still held.
    void finish(std::vector<float>& out, std::vector<float>& gains);

private:
    void judgeImpulseBlock(std::size_t first, std::size_t length); // of impulses_
    void followLevel(std::vector<float>& out, std::vector<float>& gains);
    double blockLevelDb(); // NaN where there is no noise to judge by
    void emitPending(double nextDb, std::vector<float>& out, std::vector<float>& gains);

    std::size_t blockSamples;
    float attack_; // per block
    float release_;
    float envelope_; // of the blocks' mean magnitude
    std::size_t filled_ = 0; // samples of the block under way
    std::vector<float> held_; // its samples
    std::vector<float> ringPeaks_; // the last blocks' peaks while a click rings
    float ringHighest_ = 0.0f; // the highest peak of its blocks before those
    std::size_t longestRing_; // blocks
    std::size_t ringing_ = 0; // blocks blanked since the click; 0: none rings

    // The level follower: the noise level of short blocks (the median of their
    // spectrum's bins, which a tone or two does not move) against its median
    // over some seconds.
    std::size_t levelBlock_ = 0; // samples; 0: the band is too narrow to judge
    std::size_t firstBin_ = 0;
    std::size_t binCount_ = 0;
    std::vector<float> taper_;
    std::vector<float> raw_; // the block under way
    std::size_t settledBlocks_ = 0;
    std::size_t longestExcursion_ = 0;
    float* in_ = nullptr;
    void* out_ = nullptr; // fftwf_complex[]
    void* plan_ = nullptr;
    std::vector<float> power_;
    std::vector<std::uint32_t> keys_;
    std::size_t levelFilled_ = 0;
    std::vector<std::uint16_t> history_; // block levels in steps, newest last in a ring
    std::size_t historyNext_ = 0;
    std::size_t historyCount_ = 0;
    std::vector<std::uint32_t> histogram_;
    std::vector<std::uint32_t> chunks_; // the histogram's sums over chunks of steps
    std::size_t excursionBlocks_ = 0; // blocks the level has stood away from its median
    std::size_t blocksSinceBlanked_ = 1000; // level blocks given out since one with a blanked sample
    bool atClick_ = false; // the excursion began at a click
    std::vector<float> impulses_; // this call's audio, impulses blanked
    std::vector<float> impulseGains_;
    std::vector<float> rawGains_; // of the block under way
    std::vector<float> pending_; // the block before it, held till it is judged
    std::vector<float> pendingGains_;
    bool rawBlanked_ = false; // a sample of the block under way was blanked
    bool pendingBlanked_ = false;
    bool pendingFull_ = false;
    bool writingGains_ = false; // this call's gains are written out
    double levelBefore_ = std::numeric_limits<double>::quiet_NaN(); // the block before the one held
    double levelPending_ = std::numeric_limits<double>::quiet_NaN();
    float lastGain_ = 1.0f; // of the block last given out
    float lastToneGain_ = 1.0f;
};

} // namespace orvanedec::cw

// SPDX-License-Identifier: GPL-3.0-or-later
// Short-time spectra of the working-rate audio over the tone band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanedec::cw {

struct Spectrum {
    std::vector<float> power; // per bin, from firstBin on
    float noiseFloor = 0.0f; // the median bin power: the noise, since the tone fills few bins
};

class ToneSearch {
public:
    // The noise floor is the median over minHz..floorMaxHz: bins beyond it
    // (a receiver filter's skirt, where the noise falls away) are searched
    // but do not take the floor down with them. floorMaxHz of 0: maxHz.
    ToneSearch(double rate, std::size_t windowSamples, std::size_t hopSamples, double minHz, double maxHz,
        double floorMaxHz = 0.0);
    ~ToneSearch();
    ToneSearch(const ToneSearch&) = delete;
    ToneSearch& operator=(const ToneSearch&) = delete;

    // Calls onSpectrum for every hop completed by these samples.
    template <typename Handler> void push(const float* samples, std::size_t count, Handler&& onSpectrum)
    {
        for (std::size_t i = 0; i < count; ++i) {
            history_[filled_++] = samples[i];
            if (filled_ == history_.size()) {
                onSpectrum(compute());
                std::copy(history_.begin() + static_cast<std::ptrdiff_t>(hop_), history_.end(), history_.begin());
                filled_ -= hop_;
            }
        }
    }

    std::size_t firstBin() const { return firstBin_; }
    std::size_t binCount() const { return binCount_; }
    double binHz() const { return binHz_; }
    // Noise power per bin over the noise variance per sample.
    double windowPower() const { return windowPower_; }

private:
    const Spectrum& compute();

    std::size_t window_;
    std::size_t hop_;
    std::size_t firstBin_;
    std::size_t binCount_;
    std::size_t floorBins_; // from firstBin_ on, the bins the noise floor is the median of
    double binHz_;
    double windowPower_ = 0.0;
    std::vector<float> history_;
    std::size_t filled_ = 0;
    std::vector<float> taper_;
    float* in_ = nullptr;
    void* out_ = nullptr; // fftwf_complex[]
    void* plan_ = nullptr;
    Spectrum spectrum_;
    std::vector<std::uint32_t> keys_; // the median's scratch
};

} // namespace orvanedec::cw

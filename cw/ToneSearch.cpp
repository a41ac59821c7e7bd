// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/ToneSearch.h"

#include "cw/FftwPlanner.h"
#include "cw/RadixSelect.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvanedec::cw {

// Measures the power in a band of frequency bins, and a noise floor beneath it, from one tapered
// window of samples. The constructor fixes the band, the taper and the FFTW plan; compute() then
// tapers history_ into in_, runs the plan and keeps the band's bins alone. The plan is tied to in_
// and out_, so both buffers must outlive it. compute() returns a reference to spectrum_, which the
// next call overwrites.
ToneSearch::ToneSearch(
    double rate, std::size_t windowSamples, std::size_t hopSamples, double minHz, double maxHz, double floorMaxHz)
    : window_(windowSamples)
    , hop_(hopSamples)
    , binHz_(rate / static_cast<double>(windowSamples))
    , history_(windowSamples)
    , taper_(windowSamples)
{
    // A band above the Nyquist frequency (a low sample rate) keeps its one bin
    // inside the transform's output rather than reading past it.
    const std::size_t topBin = windowSamples / 2 - 1;
    // Rounded up here and down for the last bin, so both lie within the band: at 8000 Hz and 1024
    // samples, 400 to 1000 Hz gives bins 52 to 128.
    firstBin_ = std::min(topBin, static_cast<std::size_t>(std::ceil(minHz / binHz_)));
    const auto lastBin = std::min(topBin, static_cast<std::size_t>(maxHz / binHz_));
    binCount_ = lastBin >= firstBin_ ? lastBin - firstBin_ + 1 : 1;
    const auto floorLast
        = floorMaxHz > 0.0 ? std::min(lastBin, static_cast<std::size_t>(floorMaxHz / binHz_)) : lastBin;
    // Never zero: a floor limit below the first bin falls back to the whole band.
    floorBins_ = floorLast >= firstBin_ ? floorLast - firstBin_ + 1 : binCount_;
    for (std::size_t i = 0; i < window_; ++i) {
        taper_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / window_));
        windowPower_ += double(taper_[i]) * taper_[i];
    }
    in_ = fftwf_alloc_real(window_);
    auto* out = fftwf_alloc_complex(window_ / 2 + 1);
    out_ = out;
    {
        const std::lock_guard guard(fftwPlannerLock());
        plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(window_), in_, out, FFTW_ESTIMATE);
    }
    spectrum_.power.resize(binCount_);
    keys_.reserve(binCount_);
}

ToneSearch::~ToneSearch()
{
    // FFTW's planner, plan destruction included, is not thread-safe; only fftwf_execute is, so
    // compute() takes no lock.
    const std::lock_guard guard(fftwPlannerLock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    fftwf_free(in_);
    fftwf_free(out_);
}

const Spectrum& ToneSearch::compute()
{
    for (std::size_t i = 0; i < window_; ++i) {
        in_[i] = history_[i] * taper_[i];
    }
    fftwf_execute(static_cast<fftwf_plan>(plan_));
    const auto* out = static_cast<const fftwf_complex*>(out_);
    for (std::size_t b = 0; b < binCount_; ++b) {
        const fftwf_complex& x = out[firstBin_ + b];
        spectrum_.power[b] = x[0] * x[0] + x[1] * x[1];
    }
    // The median, so a few strong tones hardly raise the floor.
    const float middle = selectNth(std::span<const float>(spectrum_.power.data(), floorBins_), floorBins_ / 2, keys_);
    // Clean audio has no noise: keep the floor a little under the strongest bin.
    const float strongest = *std::max_element(spectrum_.power.begin(), spectrum_.power.end());
    // In silence the last term keeps the floor above zero.
    spectrum_.noiseFloor = std::max({ middle, strongest * 1e-5f, 1e-30f });
    return spectrum_;
}

} // namespace orvanedec::cw

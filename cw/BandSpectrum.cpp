// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/BandSpectrum.h"

#include "cw/FftwPlanner.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvanedec::cw {

namespace {

// About 10 Hz per bin at any rate: enough to tell a drifting tone from its neighbours.
std::size_t FftSizeFor(double sampleRate)
{
    std::size_t size = 256;
    // Doubling keeps the size a power of two and stops once a bin is 10 Hz wide or less: 48000 Hz
    // needs 4800 samples, so the size is 8192 and a bin 5.86 Hz.
    while (static_cast<double>(size) < sampleRate / 10.0)
        size *= 2;
    return size;
}

} // namespace

struct BandSpectrum::Fft {
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;

    explicit Fft(std::size_t size)
    {
        // FFTW's planner is shared by the whole process and not thread-safe, so making and
        // destroying a plan both take this lock; fftwf_execute needs none.
        std::lock_guard guard(fftwPlannerLock());
        in = fftwf_alloc_real(size);
        out = fftwf_alloc_complex(size / 2 + 1);
        plan = fftwf_plan_dft_r2c_1d(static_cast<int>(size), in, out, FFTW_ESTIMATE);
    }
    ~Fft()
    {
        std::lock_guard guard(fftwPlannerLock());
        fftwf_destroy_plan(plan);
        fftwf_free(out);
        fftwf_free(in);
    }
};

// The hop is at least 1 because push would loop forever on a hop of 0. At 48000 Hz and 10 rows a
// second it is 4800, so successive 8192-sample windows overlap by 3392.
BandSpectrum::BandSpectrum(const SpectrumOptions& options, RowHandler onRow)
    : options_(options)
    , onRow_(std::move(onRow))
    , fftSize_(FftSizeFor(options.sampleRate))
    , hop_(std::max<std::size_t>(1, static_cast<std::size_t>(options.sampleRate / options.rowsPerSecond)))
    , window_(fftSize_)
    , history_(fftSize_, 0.0f)
    , fft_(std::make_unique<Fft>(fftSize_))
    , row_(std::max<std::size_t>(options.columns, 1))
{
    for (std::size_t i = 0; i < fftSize_; ++i)
        window_[i] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * i / fftSize_);
}

BandSpectrum::~BandSpectrum() = default;

// Blocks are cut where a row falls due, so the rows do not depend on how the caller splits the
// samples.
void BandSpectrum::push(const float* samples, std::size_t count)
{
    while (count > 0) {
        const std::size_t take = std::min(count, hop_ - sinceRow_);
        // Keep the newest fftSize_ samples; take may exceed fftSize_ at low row rates.
        const std::size_t keep = take >= fftSize_ ? 0 : fftSize_ - take;
        std::move(history_.end() - static_cast<std::ptrdiff_t>(keep), history_.end(), history_.begin());
        const std::size_t copied = std::min(take, fftSize_);
        std::copy(samples + (take - copied), samples + take, history_.begin() + static_cast<std::ptrdiff_t>(keep));
        samples += take;
        count -= take;
        sinceRow_ += take;
        if (sinceRow_ == hop_) {
            sinceRow_ = 0;
            emitRow();
        }
    }
}

// History starts as zeros, so the first rows can be partly silence and read low.
void BandSpectrum::emitRow()
{
    for (std::size_t i = 0; i < fftSize_; ++i)
        fft_->in[i] = history_[i] * window_[i];
    fftwf_execute(fft_->plan);
    const double binHz = options_.sampleRate / static_cast<double>(fftSize_);
    const std::size_t bins = fftSize_ / 2 + 1;
    // A full-scale sine through the Hann window peaks at (N/4)^2 in power.
    const double fullScale = std::pow(fftSize_ / 4.0, 2);
    const std::size_t columns = row_.size();
    const double columnHz = (options_.maxHz - options_.minHz) / static_cast<double>(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        const double from = options_.minHz + columnHz * static_cast<double>(c);
        // With the defaults, column 0 (300 to 310 Hz) takes bins 51 and 52, and column 1 takes 52
        // to 54: neighbours may share a bin, and no column is left without one.
        auto first = static_cast<std::size_t>(std::floor(from / binHz));
        auto last = static_cast<std::size_t>(std::floor((from + columnHz) / binHz));
        first = std::min(first, bins - 1);
        last = std::clamp(last, first, bins - 1);
        // The strongest bin, not the mean, keeps a narrow tone at its level however wide the
        // column.
        double peak = 0.0;
        for (std::size_t b = first; b <= last; ++b)
            peak
                = std::max(peak, double(fft_->out[b][0]) * fft_->out[b][0] + double(fft_->out[b][1]) * fft_->out[b][1]);
        // The small term keeps silence at -140 dB instead of minus infinity.
        row_[c] = static_cast<float>(10.0 * std::log10(peak / fullScale + 1e-14));
    }
    if (onRow_)
        onRow_(row_);
}

} // namespace orvanedec::cw

// SPDX-License-Identifier: GPL-3.0-or-later
// Rows of a waterfall: the power spectrum of the audio band, a few times a
// second, from blocks of any size.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace orvanedec::cw {

struct SpectrumOptions {
    double sampleRate = 48000.0;
    double minHz = 300.0;
    double maxHz = 3000.0;
    double rowsPerSecond = 10.0;
    std::size_t columns = 270; // bins across minHz..maxHz
};

class BandSpectrum {
public:
    // A row: columns values in dB full scale, low frequency first.
    using RowHandler = std::function<void(const std::vector<float>& row)>;

    BandSpectrum(const SpectrumOptions& options, RowHandler onRow);
    ~BandSpectrum();
    BandSpectrum(const BandSpectrum&) = delete;
    BandSpectrum& operator=(const BandSpectrum&) = delete;

    void push(const float* samples, std::size_t count);
    const SpectrumOptions& options() const { return options_; }

private:
    void emitRow();

    SpectrumOptions options_;
    RowHandler onRow_;
    std::size_t fftSize_ = 0;
    std::size_t hop_ = 0;
    std::vector<float> window_;
    std::vector<float> history_; // the last fftSize_ samples, oldest first
    std::size_t sinceRow_ = 0;
    struct Fft;
    std::unique_ptr<Fft> fft_;
    std::vector<float> row_;
};

} // namespace orvanedec::cw

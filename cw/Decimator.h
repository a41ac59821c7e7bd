// Brings any input rate down to a working rate of 8 to 16 kHz by an integer factor.
#pragma once

#include <cstddef>
#include <vector>

namespace orvanedec::cw {

class Decimator {
public:
    // The band up to passHz is kept; what would fold into it is removed.
    Decimator(double inputRate, double passHz);
    ~Decimator();
    Decimator(const Decimator&) = delete;
    Decimator& operator=(const Decimator&) = delete;

    double outputRate() const { return inputRate_ / factor_; }
    unsigned factor() const { return factor_; }
    // Input samples by which the output lags.
    double delaySamples() const { return delay_; }

    // Appends the decimated samples to `out`.
    void push(const float* samples, std::size_t count, std::vector<float>& out);

private:
    double inputRate_;
    unsigned factor_;
    double delay_ = 0.0;
    void* filter_ = nullptr; // firdecim_rrrf
    std::vector<float> pending_;
};

} // namespace orvanedec::cw

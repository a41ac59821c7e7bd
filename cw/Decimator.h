// SPDX-License-Identifier: GPL-3.0-or-later
// Brings any input rate down to a working rate of 8 to 16 kHz by an integer factor.
#pragma once

#include <cstddef>
#include <vector>

namespace orvanedec::cw {

class Decimator {
public:
    // The band up to passHz is kept; what would fold into it is removed.
    Decimator(double inputRate, double passHz);

    double outputRate() const { return inputRate_ / factor_; }
    unsigned factor() const { return factor_; }
    // Input samples by which the output lags.
    double delaySamples() const { return delay_; }

    // Appends the decimated samples to `out`.
    void push(const float* samples, std::size_t count, std::vector<float>& out);
    // The same for a gain that goes with each input sample (null: all 1):
    // each output's is the mean over the input its filter is centred on.
    // Called for the same blocks as push, it gives one gain per output.
    void pushGains(const float* gains, std::size_t count, std::vector<float>& out);

private:
    double inputRate_;
    unsigned factor_;
    double delay_ = 0.0;
    std::vector<float> taps_; // reversed, after zeros that make whole lanes; empty for a factor of 1
    std::vector<float> history_; // the input, after as many zeros as the filter is long, less one
    std::size_t nextOutput_ = 0; // where in history_ the next output's window begins
    std::vector<float> gains_; // the input's gains from input sample gainsFirst_ on
    std::size_t gainsFirst_ = 0;
    std::size_t gainsSeen_ = 0; // input samples
    std::size_t nextGainOutput_ = 0;
    std::size_t unityFrom_ = 0; // every gain from this input sample on is 1
};

} // namespace orvanedec::cw

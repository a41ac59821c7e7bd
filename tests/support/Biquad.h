// SPDX-License-Identifier: GPL-3.0-or-later
// A second-order high- or low-pass section of the RBJ cookbook, run sample by
// sample: the receiver filters the tests put their audio through.
#pragma once

#include <cmath>
#include <numbers>

namespace orvanedec::testsupport {

class Biquad {
public:
    // q = 1/sqrt 2 (the default) is Butterworth.
    Biquad(double rate, double hz, bool highPass, double q = std::numbers::sqrt2 / 2.0)
    {
        const double w = 2.0 * std::numbers::pi * hz / rate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        b0_ = b2_ = (highPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0) / a0;
        b1_ = (highPass ? -(1.0 + c) : 1.0 - c) / a0;
        a1_ = -2.0 * c / a0;
        a2_ = (1.0 - alpha) / a0;
    }

    double run(double x)
    {
        const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    double b0_ = 1.0, b1_ = 0.0, b2_ = 0.0, a1_ = 0.0, a2_ = 0.0;
    double x1_ = 0.0, x2_ = 0.0, y1_ = 0.0, y2_ = 0.0;
};

} // namespace orvanedec::testsupport

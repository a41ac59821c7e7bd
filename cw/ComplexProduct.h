// SPDX-License-Identifier: GPL-3.0-or-later
// The complex product written out, for the receiver's per-sample turns.
#pragma once

#include <complex>

namespace orvanedec::cw {

// The standard library's product also checks every result for NaN, which
// these finite turns never give, and that keeps their loops from running freely.
inline std::complex<double> times(const std::complex<double>& a, const std::complex<double>& b)
{
    return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
}

} // namespace orvanedec::cw

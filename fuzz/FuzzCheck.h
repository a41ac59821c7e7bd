// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets assert: a broken promise aborts, which libFuzzer
// reports with the input that broke it.
#pragma once

#include <cstdlib>

namespace orvanedec::fuzz {

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace orvanedec::fuzz

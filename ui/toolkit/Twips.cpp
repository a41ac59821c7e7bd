// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit/Twips.h"

#include <cmath>

namespace orvanedec {

// Converts by rounding to the nearest pixel, halves away from zero: 22 twips give 1, 23 give 2.
int TwipsToPixels(double twips)
{
    return static_cast<int>(std::lround(twips / TwipsPerPixel));
}

QRect TwipsRect(int left, int top, int width, int height)
{
    // Each value is rounded by itself: left 7 and width 7 both give 0, though their sum, 14, would
    // give 1.
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

} // namespace orvanedec

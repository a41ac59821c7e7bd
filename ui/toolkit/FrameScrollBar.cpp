// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit/FrameScrollBar.h"

#include <algorithm>

namespace orvanedec {

// Keeps the requested limit in max_, apart from the bar's own maximum, which never goes below 0.
FrameScrollBar::FrameScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
    setRange(0, max_);
    setSingleStep(1);
    setPageStep(1);
}

void FrameScrollBar::setMax(int max)
{
    // Stored first, because setMaximum may emit valueChanged at once and a slot may call max().
    max_ = max;
    setMaximum(std::max(max, 0));
}

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
// The frame selectors' scroll bar, whose Max may fall below its Min.
#pragma once

#include <QScrollBar>

namespace orvanedec {

// Min is 0 and Max starts at 32767. A Max below Min is remembered as such
// (max() returns it) while the bar itself stays at position 0, so Value can
// never leave the range. Change is QScrollBar::valueChanged: synchronous,
// also when a lower Max pulls Value down.
class FrameScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit FrameScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);
    int max() const { return max_; }
    void setMax(int max);

private:
    int max_ = 32767;
};

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit/FrameScrollBar.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>

#include <algorithm>

namespace orvanedec {

FrameScrollBar::FrameScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
    setRange(0, max_);
    setSingleStep(1);
    setPageStep(1);
    setFocusPolicy(Qt::StrongFocus);
}

void FrameScrollBar::keyPressEvent(QKeyEvent* event)
{
    // Every arrow key steps, as on the platform the windows come from: Left
    // and Up back, Right and Down on, whichever way the bar stands.
    if (orientation() == Qt::Vertical && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        triggerAction(event->key() == Qt::Key_Left ? SliderSingleStepSub : SliderSingleStepAdd);
        return;
    }
    QScrollBar::keyPressEvent(event);
}

void FrameScrollBar::paintEvent(QPaintEvent* event)
{
    QScrollBar::paintEvent(event);
    if (!hasFocus())
        return;
    // Styles draw no focus on a scroll bar: a dotted frame round the thumb shows it.
    QStyleOptionSlider option;
    initStyleOption(&option);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = style()
                     ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this)
                     .adjusted(2, 2, -2, -2);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

void FrameScrollBar::setMax(int max)
{
    max_ = max;
    setMaximum(std::max(max, 0));
}

} // namespace orvanedec

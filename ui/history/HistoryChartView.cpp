// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/HistoryChartView.h"

#include <QCategoryAxis>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orvanedec {

namespace {

constexpr int ClickSlop = 4; // pixels a click may move and still pick, not zoom
constexpr double WheelZoomPerNotch = 0.8;
constexpr qint64 LongestRangeFactor = 10;
// The floor for short data: with one hour in full, ten times that is less than seven days, so
// zooming out stops at seven days.
constexpr qint64 LongestRangeMinimumMs = 7LL * 24 * 3600 * 1000;
constexpr qint64 Second = 1000;
constexpr qint64 Minute = 60 * Second;
constexpr qint64 Hour = 60 * Minute;
constexpr qint64 Day = 24 * Hour;

} // namespace

// The band is a child of the viewport, so its geometry uses the same pixels as the mouse events
// and plotRect().
HistoryChartView::HistoryChartView(QChart* chart, QWidget* parent)
    : QChartView(chart, parent)
    , band_(new QRubberBand(QRubberBand::Rectangle, viewport()))
{
    setRubberBand(QChartView::NoRubberBand); // ours, so that a click can pick instead
    setFocusPolicy(Qt::StrongFocus);
    setRenderHint(QPainter::Antialiasing, false);
}

void HistoryChartView::setFullRange(qint64 fromMs, qint64 toMs)
{
    // A single moment or a very short range is widened around its middle: 5000 to 5200 becomes
    // 4600 to 5600. This also keeps the full range from being zero wide, which timeAt and xAt
    // could not divide by.
    if (toMs - fromMs < ShortestRangeMs) {
        const qint64 middle = fromMs + (toMs - fromMs) / 2;
        fromMs = middle - ShortestRangeMs / 2;
        toMs = fromMs + ShortestRangeMs;
    }
    // Stored before setRange, which takes its longest span from these two.
    fullFrom_ = fromMs;
    fullTo_ = toMs;
    setRange(fromMs, toMs);
}

void HistoryChartView::setRange(qint64 fromMs, qint64 toMs)
{
    // Zooming out stops at a few times everything, so the data never shrinks to nothing.
    const qint64 longest = std::max(LongestRangeFactor * (fullTo_ - fullFrom_), qint64(LongestRangeMinimumMs));
    // A span outside the limits is corrected around the middle of the requested range. A reversed
    // range has a negative span and so becomes the shortest one.
    const qint64 span = std::clamp(toMs - fromMs, ShortestRangeMs, longest);
    if (span != toMs - fromMs) {
        const qint64 middle = fromMs + (toMs - fromMs) / 2;
        fromMs = middle - span / 2;
        toMs = fromMs + span;
    }
    // An unchanged range emits nothing, so a listener that sets the same range again does not
    // start a loop.
    if (fromMs == from_ && toMs == to_)
        return;
    from_ = fromMs;
    to_ = toMs;
    emit rangeChanged(from_, to_);
}

void HistoryChartView::resetRange()
{
    setRange(fullFrom_, fullTo_);
}

QRectF HistoryChartView::plotRect() const
{
    const QRectF area = chart() ? chart()->plotArea() : QRectF();
    // Without a chart, or before its layout has given the plot a width, the whole viewport stands
    // in.
    if (area.width() < 1)
        return QRectF(viewport()->rect());
    return mapFromScene(area).boundingRect();
}

qint64 HistoryChartView::timeAt(qreal x) const
{
    const QRectF plot = plotRect();
    // An x beside the plot gives the nearest end of the range, so a band dragged past the edge
    // zooms up to that edge. xAt has no such limit.
    const double share = std::clamp((x - plot.left()) / plot.width(), 0.0, 1.0);
    return from_ + qint64(std::llround(share * double(to_ - from_)));
}

qreal HistoryChartView::xAt(qint64 ms) const
{
    const QRectF plot = plotRect();
    return plot.left() + plot.width() * double(ms - from_) / double(to_ - from_);
}

void HistoryChartView::zoomAround(qint64 ms, double factor)
{
    // Keeps ms at the same share of the width. With 0 to 10000, ms 2500 and factor 0.8, the span
    // is 8000 and the share 0.25, giving 500 to 8500.
    const double span = double(to_ - from_) * factor;
    const double share = double(ms - from_) / double(to_ - from_);
    const qint64 from = ms - qint64(std::llround(span * share));
    setRange(from, from + qint64(std::llround(span)));
}

void HistoryChartView::panBy(qint64 ms)
{
    setRange(from_ + ms, to_ + ms);
}

void HistoryChartView::wheelEvent(QWheelEvent* event)
{
    // A wheel notch is 120 units; finer devices send parts of one, which zoom by a fractional
    // power. Two notches forward give 0.64, one back gives 1.25.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) {
        event->ignore();
        return;
    }
    zoomAround(timeAt(event->position().x()), std::pow(WheelZoomPerNotch, notches));
    event->accept();
}

void HistoryChartView::mousePressEvent(QMouseEvent* event)
{
    pressAt_ = event->position().toPoint();
    // The range at the press is what a pan is measured from while from_ and to_ move.
    pressFrom_ = from_;
    pressTo_ = to_;
    if (event->button() == Qt::LeftButton) {
        drag_ = Drag::Band;
        const QRectF plot = plotRect();
        band_->setGeometry(QRect(pressAt_.x(), int(plot.top()), 0, int(plot.height())));
    } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        drag_ = Drag::Pan;
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void HistoryChartView::mouseMoveEvent(QMouseEvent* event)
{
    const int x = event->position().toPoint().x();
    if (drag_ == Drag::Band) {
        const QRectF plot = plotRect();
        band_->setGeometry(
            QRect(std::min(x, pressAt_.x()), int(plot.top()), std::abs(x - pressAt_.x()), int(plot.height())));
        band_->setVisible(std::abs(x - pressAt_.x()) > ClickSlop);
    } else if (drag_ == Drag::Pan) {
        // The shift is worked out from the press each time, so rounding does not add up. With
        // 10000 ms over 500 pixels, dragging 50 to the right shifts the range by -1000 ms, to
        // earlier times.
        const double msPerPixel = double(pressTo_ - pressFrom_) / std::max(1.0, plotRect().width());
        const qint64 shift = qint64(std::llround((pressAt_.x() - x) * msPerPixel));
        setRange(pressFrom_ + shift, pressTo_ + shift);
    }
    event->accept();
}

void HistoryChartView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (drag_ == Drag::Band) {
        band_->hide();
        // The same threshold as for showing the band: a band that is visible at release zooms,
        // otherwise it is a click. Dragging leftwards works too, as the two ends are put in order.
        if (std::abs(at.x() - pressAt_.x()) > ClickSlop) {
            const qint64 a = timeAt(pressAt_.x());
            const qint64 b = timeAt(at.x());
            setRange(std::min(a, b), std::max(a, b));
        } else if (plotRect().contains(at)) {
            emit timePicked(timeAt(at.x()));
        }
    } else if (drag_ == Drag::Pan) {
        unsetCursor();
    }
    drag_ = Drag::None;
    event->accept();
}

void HistoryChartView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers the first click's press and release before this, so timePicked may already have
    // been emitted. drag_ is None by now, and the release that follows does nothing more.
    resetRange();
    event->accept();
}

void HistoryChartView::keyPressEvent(QKeyEvent* event)
{
    const qint64 tenth = (to_ - from_) / 10;
    const qint64 middle = from_ + (to_ - from_) / 2;
    switch (event->key()) {
    case Qt::Key_Left:
        panBy(-tenth);
        break;
    case Qt::Key_Right:
        panBy(tenth);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomAround(middle, WheelZoomPerNotch);
        break;
    case Qt::Key_Minus:
        // The inverse factor, 1.25, so that a minus undoes a plus unless a limit was reached.
        zoomAround(middle, 1 / WheelZoomPerNotch);
        break;
    case Qt::Key_Home:
    case Qt::Key_Escape:
        resetRange();
        break;
    default:
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void FillTimeAxis(QCategoryAxis& axis, qint64 fromMs, qint64 toMs, int maxTicks)
{
    static const qint64 steps[] = { Second, 2 * Second, 5 * Second, 10 * Second, 15 * Second, 30 * Second, Minute,
        2 * Minute, 5 * Minute, 10 * Minute, 15 * Minute, 30 * Minute, Hour, 2 * Hour, 3 * Hour, 6 * Hour, 12 * Hour,
        Day, 2 * Day, 7 * Day, 14 * Day, 28 * Day, 91 * Day, 182 * Day, 364 * Day, 728 * Day, 1820 * Day };
    const qint64 span = std::max<qint64>(1, toMs - fromMs);
    qint64 step = steps[std::size(steps) - 1];
    // Takes the finest step that fits: six hours with maxTicks 6 gives one hour, since 30 minutes
    // would need 12. Ticks on both ends can make one more than maxTicks. If no step fits, the
    // longest stays.
    for (qint64 candidate : steps)
        if (span / candidate <= std::max(1, maxTicks)) {
            step = candidate;
            break;
        }
    const QString format = step < Minute ? QStringLiteral("HH:mm:ss")
        : step < Day                     ? QStringLiteral("MM-dd HH:mm")
                                         : QStringLiteral("yyyy-MM-dd");
    // The old labels go first, because the axis refuses a label it already has.
    for (const QString& label : axis.categoriesLabels())
        axis.remove(label);
    axis.setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis.setStartValue(double(fromMs));
    // Round UTC moments: whole steps since the epoch, which began at UTC midnight.
    qint64 tick = (fromMs / step + (fromMs % step > 0 ? 1 : 0)) * step;
    // The first tick is rounded up into the range: from 12:34:10 with a one-minute step it is
    // 12:35. Before 1970 the division already rounds towards zero, hence upwards.
    for (; tick <= toMs; tick += step)
        axis.append(QDateTime::fromMSecsSinceEpoch(tick, Qt::UTC).toString(format), double(tick));
    axis.setRange(double(fromMs), double(toMs));
}

} // namespace orvanedec

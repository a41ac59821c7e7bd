// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/passes/DopplerPlot.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvanedec {

// Draws the received frequency minus the downlink against time. setCurve and setNow store their
// values and request a repaint, and paintEvent works out the scale, axes, curve and time mark
// afresh from them. The points must be in time order, since the first and last set the ends of the
// time axis.
DopplerPlot::DopplerPlot(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(240, 140);
}

void DopplerPlot::setCurve(std::vector<orbit::DopplerPoint> curve, double downlinkHz)
{
    curve_ = std::move(curve);
    downlinkHz_ = downlinkHz;
    update();
}

void DopplerPlot::setNow(std::optional<double> unixSeconds)
{
    now_ = unixSeconds;
    update();
}

void DopplerPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().base());
    const QFontMetrics metrics(font());
    // Leaves room on the left for a kHz label and below for a line of times, plus 8 pixels on
    // every side.
    const QRectF plot(metrics.horizontalAdvance(QStringLiteral("-00.0 kHz")) + 8, 8,
        width() - metrics.horizontalAdvance(QStringLiteral("-00.0 kHz")) - 16, height() - metrics.height() - 16);
    painter.setPen(palette().mid().color());
    painter.drawRect(plot);
    // A single point would also make t1 - t0 zero, which x() divides by.
    if (curve_.size() < 2 || plot.width() < 10 || plot.height() < 10)
        return;

    // The largest shift either way is rounded up to the next half kHz: 3200 Hz gives ceil(6.4) *
    // 0.5 = 3.5, so the axis runs from -3500 to 3500 Hz. The least is 0.5 kHz, which keeps y()
    // from dividing by zero.
    double top = 0;
    for (const auto& p : curve_)
        top = std::max(top, std::fabs(p.receivedHz - downlinkHz_));
    // A round scale in kHz, the same above and below zero.
    const double scale = std::max(0.5, std::ceil(top / 500.0) * 0.5) * 1000;
    const double t0 = curve_.front().unixSeconds;
    const double t1 = curve_.back().unixSeconds;
    auto x = [&](double t) { return plot.left() + (t - t0) / (t1 - t0) * plot.width(); };
    // Screen y grows downward, so a positive shift is subtracted from the centre.
    auto y = [&](double hz) { return plot.center().y() - hz / scale * plot.height() / 2; };

    painter.setPen(palette().text().color());
    for (const double hz : { scale, 0.0, -scale }) {
        const QString label = QStringLiteral("%1 kHz").arg(hz / 1000, 0, 'f', 1);
        painter.drawText(
            QPointF(plot.left() - metrics.horizontalAdvance(label) - 4, y(hz) + metrics.ascent() / 2.0 - 1), label);
    }
    const auto utc = [](double t) {
        return QDateTime::fromSecsSinceEpoch(qint64(std::llround(t)), Qt::UTC).toString(QStringLiteral("HH:mm:ss"));
    };
    painter.drawText(QPointF(plot.left(), plot.bottom() + metrics.ascent() + 4), utc(t0));
    const QString end = utc(t1) + QStringLiteral(" UTC");
    painter.drawText(QPointF(plot.right() - metrics.horizontalAdvance(end), plot.bottom() + metrics.ascent() + 4), end);
    painter.setPen(QPen(palette().mid().color(), 1, Qt::DashLine));
    painter.drawLine(QPointF(plot.left(), y(0)), QPointF(plot.right(), y(0)));

    QPainterPath path(QPointF(x(t0), y(curve_.front().receivedHz - downlinkHz_)));
    for (const auto& p : curve_)
        path.lineTo(x(p.unixSeconds), y(p.receivedHz - downlinkHz_));
    painter.setPen(QPen(QColor(0, 130, 60), 2));
    painter.drawPath(path);

    if (now_ && *now_ >= t0 && *now_ <= t1) {
        painter.setPen(QPen(QColor(220, 40, 30), 1));
        painter.drawLine(QPointF(x(*now_), plot.top()), QPointF(x(*now_), plot.bottom()));
    }
}

} // namespace orvanedec

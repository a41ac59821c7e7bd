// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/passes/SkyPlot.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace orvanedec {

// Draws a polar chart of the sky from a stored track and an optional present position. The setters
// only store their value and call update(), so the drawing happens later in paintEvent, from
// whatever was stored last. Both the grid's cross lines and the satellite's data go through
// pointOf, which keeps them on one projection, and paintEvent works out the same centre and radius
// for the rings and letters.
SkyPlot::SkyPlot(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(180, 180);
}

void SkyPlot::setTrack(std::vector<orbit::TrackPoint> track)
{
    track_ = std::move(track);
    update();
}

void SkyPlot::setPresent(std::optional<orbit::LookAngles> present)
{
    present_ = present;
    update();
}

QPointF SkyPlot::pointOf(double azimuthDeg, double elevationDeg) const
{
    const double radius = std::min(width(), height()) / 2.0 - 18;
    const QPointF centre(width() / 2.0, height() / 2.0);
    // Distance from the centre falls evenly with elevation: in a 260 by 260 widget radius is 112,
    // so 90° lies at 0, 30° at about 74.7 and 0° at 112. Elevations below the horizon are clamped
    // onto the rim.
    const double r = radius * (90 - std::clamp(elevationDeg, 0.0, 90.0)) / 90;
    const double a = azimuthDeg * std::numbers::pi / 180;
    // Widget y grows downwards, hence the minus: azimuth 0 points up and 90 to the right.
    return { centre.x() + r * std::sin(a), centre.y() - r * std::cos(a) };
}

void SkyPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().base());
    const double radius = std::min(width(), height()) / 2.0 - 18;
    const QPointF centre(width() / 2.0, height() / 2.0);

    painter.setPen(QPen(palette().mid().color(), 1));
    for (const int elevation : { 0, 30, 60 }) {
        const double r = radius * (90 - elevation) / 90.0;
        painter.drawEllipse(centre, r, r);
    }
    painter.drawLine(pointOf(0, 0), pointOf(180, 0));
    painter.drawLine(pointOf(90, 0), pointOf(270, 0));
    painter.setPen(palette().text().color());
    const QFontMetrics metrics(font());
    const struct {
        double azimuth;
        const char* name;
    } compass[] = { { 0, "N" }, { 90, "E" }, { 180, "S" }, { 270, "W" } };
    for (const auto& c : compass) {
        const double a = c.azimuth * std::numbers::pi / 180;
        const QPointF at(centre.x() + (radius + 10) * std::sin(a), centre.y() - (radius + 10) * std::cos(a));
        const QString text = QString::fromLatin1(c.name);
        // drawText takes the left end of the baseline, so the letter is moved left by half its
        // width and down by about half its ascent to centre it.
        painter.drawText(at - QPointF(metrics.horizontalAdvance(text) / 2.0, -metrics.ascent() / 2.0 + 1), text);
    }

    if (!track_.empty()) {
        QPainterPath path(pointOf(track_.front().look.azimuthDeg, track_.front().look.elevationDeg));
        for (const auto& point : track_)
            path.lineTo(pointOf(point.look.azimuthDeg, point.look.elevationDeg));
        painter.setPen(QPen(QColor(0, 110, 200), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        // Rise marked, so that the direction of travel shows.
        painter.setBrush(QColor(0, 110, 200));
        // Drawn on the rim at the first point's azimuth, whatever elevation that point has.
        painter.drawEllipse(pointOf(track_.front().look.azimuthDeg, 0), 3.5, 3.5);
    }
    // Without this test a satellite below the horizon would be clamped to the rim by pointOf and
    // look as if it were just rising or setting.
    if (present_ && present_->elevationDeg >= 0) {
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(QColor(220, 40, 30));
        painter.drawEllipse(pointOf(present_->azimuthDeg, present_->elevationDeg), 5.5, 5.5);
    }
}

} // namespace orvanedec

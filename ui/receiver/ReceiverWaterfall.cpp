// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/receiver/ReceiverWaterfall.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace orvanedec {

namespace {

constexpr int History = 200; // rows kept: 20 s at ten rows a second
// The colour scale follows the noise: from a little below its median to this far above.
constexpr float BelowNoiseDb = 6.0f;
constexpr float RangeDb = 36.0f;

// x: 0 (below the noise) to 1 (strongest).
QRgb Colour(float x)
{
    x = std::clamp(x, 0.0f, 1.0f);
    // Dark blue through cyan and yellow to white, as waterfalls usually read.
    const int r = static_cast<int>(255 * std::clamp(x * 3.0f - 1.5f, 0.0f, 1.0f));
    const int g = static_cast<int>(255 * std::clamp(x * 2.0f - 0.5f, 0.0f, 1.0f));
    const int b = static_cast<int>(255 * std::clamp(0.3f + x * 1.5f, 0.0f, 1.0f));
    return qRgb(r, g, b);
}

} // namespace

ReceiverWaterfall::ReceiverWaterfall(double minHz, double maxHz, QWidget* parent)
    : QWidget(parent)
    , minHz_(minHz)
    , maxHz_(maxHz)
{
    setObjectName(QStringLiteral("waterfall"));
    setMinimumHeight(80);
    clear();
}

void ReceiverWaterfall::clear()
{
    image_ = QImage();
    rows_ = 0;
    expectedRows_ = 0;
    expected_ = {};
    update();
}

void ReceiverWaterfall::addRow(const QVector<float>& row)
{
    if (row.isEmpty())
        return;
    if (image_.width() != row.size()) {
        image_ = QImage(static_cast<int>(row.size()), History, QImage::Format_RGB32);
        image_.fill(Colour(0.0f));
        noiseDb_ = std::numeric_limits<float>::quiet_NaN();
    }
    QVector<float> sorted = row;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const float median = sorted[sorted.size() / 2];
    noiseDb_ = std::isnan(noiseDb_) ? median : 0.9f * noiseDb_ + 0.1f * median;
    const float floor = noiseDb_ - BelowNoiseDb;
    // Scroll down by one row, then draw the new one at the top.
    const qsizetype stride = image_.bytesPerLine();
    std::memmove(image_.bits() + stride, image_.bits(), static_cast<std::size_t>(stride * (History - 1)));
    auto* top = reinterpret_cast<QRgb*>(image_.scanLine(0));
    for (qsizetype i = 0; i < row.size(); ++i)
        top[i] = Colour((row[i] - floor) / RangeDb);
    ++rows_;
    ++expectedRows_;
    update();
}

void ReceiverWaterfall::setExpectedTone(const cw::TonePrior& prior, double rowsPerSecond)
{
    expected_ = prior;
    rowsPerSecond_ = rowsPerSecond;
    expectedRows_ = 0;
    update();
}

QVector<QPointF> ReceiverWaterfall::expectedCurve() const
{
    QVector<QPointF> points;
    if (expected_.track.empty())
        return points;
    const int shown = std::min(expectedRows_, History);
    points.reserve(shown);
    // A row is made once its last samples are in: row k ends (k + 1) / rowsPerSecond into the audio.
    for (int y = 0; y < shown; ++y)
        points.append({ expected_.hzAt((expectedRows_ - y) / rowsPerSecond_), double(y) });
    return points;
}

void ReceiverWaterfall::setTone(double hz)
{
    if (hz == toneHz_)
        return;
    toneHz_ = hz;
    update();
}

void ReceiverWaterfall::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(Colour(0.0f)));
    if (!image_.isNull())
        painter.drawImage(rect(), image_);
    auto xOf = [&](double hz) { return (hz - minHz_) / (maxHz_ - minHz_) * width(); };
    painter.setPen(QColor(255, 255, 255, 90));
    for (int hz = 500; hz < maxHz_; hz += 500) {
        painter.drawLine(QPointF(xOf(hz), height() - 4), QPointF(xOf(hz), height()));
        painter.drawText(QPointF(xOf(hz) + 2, height() - 4), QString::number(hz));
    }
    const QVector<QPointF> curve = expectedCurve();
    if (!curve.isEmpty()) {
        const double rowHeight = double(height()) / History;
        // The line where the orbit puts the tone, and dotted, the margin searched around it.
        for (const double offset : { 0.0, -expected_.marginHz, expected_.marginHz }) {
            QPolygonF line;
            for (const QPointF& p : curve)
                line << QPointF(xOf(p.x() + offset), (p.y() + 0.5) * rowHeight);
            painter.setPen(offset == 0.0 ? QPen(QColor(120, 255, 120, 200), 1.5)
                                         : QPen(QColor(120, 255, 120, 110), 1, Qt::DotLine));
            painter.drawPolyline(line);
        }
    }
    if (toneHz_ > 0.0) {
        painter.setPen(QPen(QColor(255, 60, 60), 2));
        const double x = xOf(toneHz_);
        painter.drawLine(QPointF(x, 0), QPointF(x, 10));
        painter.drawText(QPointF(x + 4, 12), QStringLiteral("%1 Hz").arg(qRound(toneHz_)));
    }
}

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
// The History window's chart: a time range the user zooms with the wheel or a
// rubber band, pans by dragging with the right or middle button, and resets
// with a double click; a plain click picks a moment.
#pragma once

#include <QChartView>
#include <QPoint>

class QCategoryAxis;
class QRubberBand;

namespace orvanedec {

class HistoryChartView : public QChartView {
    Q_OBJECT
public:
    static constexpr qint64 ShortestRangeMs = 1000;

    // Takes chart over (a chart view made without one makes its own, which setChart would leak).
    explicit HistoryChartView(QChart* chart, QWidget* parent = nullptr);

    qint64 fromMs() const { return from_; }
    qint64 toMs() const { return to_; }
    // The range reset returns to; also shows it.
    void setFullRange(qint64 fromMs, qint64 toMs);
    void setRange(qint64 fromMs, qint64 toMs);
    void resetRange();
    bool showsFullRange() const { return from_ == fullFrom_ && to_ == fullTo_; }

    // The plot area in viewport pixels, and the moment under a viewport x.
    QRectF plotRect() const;
    qint64 timeAt(qreal x) const;
    qreal xAt(qint64 ms) const;

signals:
    void rangeChanged(qint64 fromMs, qint64 toMs);
    void timePicked(qint64 ms);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void zoomAround(qint64 ms, double factor);
    void panBy(qint64 ms);

    enum class Drag { None, Band, Pan };
    Drag drag_ = Drag::None;
    QPoint pressAt_;
    qint64 pressFrom_ = 0;
    qint64 pressTo_ = 0;
    QRubberBand* band_;
    qint64 from_ = 0;
    qint64 to_ = 1;
    qint64 fullFrom_ = 0;
    qint64 fullTo_ = 1;
};

// Ticks at round UTC moments over the range, labelled in UTC.
void FillTimeAxis(QCategoryAxis& axis, qint64 fromMs, qint64 toMs, int maxTicks);

} // namespace orvanedec

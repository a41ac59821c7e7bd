// SPDX-License-Identifier: GPL-3.0-or-later
// A scrolling waterfall of the audio band, newest row at the top, with the
// tracked tone marked and the tone the orbit predicts drawn over it.
#pragma once

#include "cw/StreamDecoder.h"

#include <QImage>
#include <QPointF>
#include <QVector>
#include <QWidget>

namespace orvanedec {

class ReceiverWaterfall : public QWidget {
    Q_OBJECT
public:
    explicit ReceiverWaterfall(double minHz, double maxHz, QWidget* parent = nullptr);

    void addRow(const QVector<float>& row); // dB full scale, low frequency first
    void setTone(double hz); // 0: no tone tracked
    void clear(); // the rows and the expected tone
    // The tone expected over the audio whose rows follow, rowsPerSecond of
    // them, in seconds from the next row's start.
    void setExpectedTone(const cw::TonePrior& prior, double rowsPerSecond);
    // The expected tone's line: (Hz, row from the top, the newest 0) for each row shown.
    QVector<QPointF> expectedCurve() const;
    double expectedMarginHz() const { return expected_.marginHz; }
    QSize sizeHint() const override { return { 540, 140 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double minHz_, maxHz_;
    double toneHz_ = 0.0;
    float noiseDb_ = 0.0f; // the rows' median, smoothed
    QImage image_; // one pixel per column and row
    int rows_ = 0; // added since clear()
    int expectedRows_ = 0; // added since setExpectedTone()
    cw::TonePrior expected_; // empty track: nothing expected
    double rowsPerSecond_ = 10.0;
};

} // namespace orvanedec

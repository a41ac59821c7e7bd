// SPDX-License-Identifier: GPL-3.0-or-later
// A scrolling waterfall of the audio band, newest row at the top, with the
// tracked tone marked.
#pragma once

#include <QImage>
#include <QVector>
#include <QWidget>

namespace orvanedec {

class ReceiverWaterfall : public QWidget {
    Q_OBJECT
public:
    explicit ReceiverWaterfall(double minHz, double maxHz, QWidget* parent = nullptr);

    void addRow(const QVector<float>& row); // dB full scale, low frequency first
    void setTone(double hz); // 0: no tone tracked
    void clear();
    QSize sizeHint() const override { return { 540, 140 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double minHz_, maxHz_;
    double toneHz_ = 0.0;
    float noiseDb_ = 0.0f; // the rows' median, smoothed
    QImage image_; // one pixel per column and row
};

} // namespace orvanedec

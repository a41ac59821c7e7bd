// SPDX-License-Identifier: GPL-3.0-or-later
// The Doppler shift of the downlink over a pass, AOS to LOS, with a mark at
// the present moment while the pass is under way.
#pragma once

#include "orbit/Doppler.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace orvanedec {

class DopplerPlot : public QWidget {
    Q_OBJECT
public:
    explicit DopplerPlot(QWidget* parent = nullptr);

    void setCurve(std::vector<orbit::DopplerPoint> curve, double downlinkHz);
    void setNow(std::optional<double> unixSeconds);
    const std::vector<orbit::DopplerPoint>& curve() const { return curve_; }

    QSize sizeHint() const override { return { 360, 200 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<orbit::DopplerPoint> curve_;
    double downlinkHz_ = 0;
    std::optional<double> now_;
};

} // namespace orvanedec

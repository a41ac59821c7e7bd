// SPDX-License-Identifier: GPL-3.0-or-later
// The sky seen from the station, zenith in the middle and north up: a pass's
// track, and where the satellite is now while it is up.
#pragma once

#include "orbit/Passes.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace orvanedec {

class SkyPlot : public QWidget {
    Q_OBJECT
public:
    explicit SkyPlot(QWidget* parent = nullptr);

    void setTrack(std::vector<orbit::TrackPoint> track);
    void setPresent(std::optional<orbit::LookAngles> present);
    const std::vector<orbit::TrackPoint>& track() const { return track_; }
    const std::optional<orbit::LookAngles>& present() const { return present_; }

    // Where azimuth and elevation fall in the widget.
    QPointF pointOf(double azimuthDeg, double elevationDeg) const;

    QSize sizeHint() const override { return { 260, 260 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<orbit::TrackPoint> track_;
    std::optional<orbit::LookAngles> present_;
};

} // namespace orvanedec

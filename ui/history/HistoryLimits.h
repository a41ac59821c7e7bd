// SPDX-License-Identifier: GPL-3.0-or-later
// The user's per-channel limits: none by default, kept in the settings.
#pragma once

#include "history/FrameRecord.h"

#include <array>
#include <optional>

class QSettings;

namespace orvanedec {

struct ChannelLimit {
    std::optional<double> low;
    std::optional<double> high;

    bool isSet() const { return low || high; }
    // Whether value lies outside the limits (an unset side never trips).
    bool outside(double value) const { return (low && value < *low) || (high && value > *high); }
};

using ChannelLimits = std::array<ChannelLimit, history::ChannelCount>;

ChannelLimits LoadLimits(const QSettings& settings);
void SaveLimits(QSettings& settings, const ChannelLimits& limits);

} // namespace orvanedec

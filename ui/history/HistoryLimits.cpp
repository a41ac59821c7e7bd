// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/HistoryLimits.h"

#include <QSettings>

namespace orvanedec {

namespace {

// Stores each channel's optional low and high limit as its own settings entry, for example
// history/limits/channel3/low. Loading and saving walk the same channels and build the same keys,
// and an unset limit is represented by a missing entry.
QString Key(int channel, const char* side)
{
    return QStringLiteral("history/limits/channel%1/%2").arg(channel).arg(QLatin1String(side));
}

std::optional<double> Read(const QSettings& settings, const QString& key)
{
    bool ok = false;
    // A missing entry reads as an empty string, which fails to parse and so gives no limit, as
    // does text that is not a number.
    const double value = settings.value(key).toString().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

void Write(QSettings& settings, const QString& key, const std::optional<double>& value)
{
    // This tests whether a limit is present, so a limit of 0 is kept. Seventeen significant digits
    // let a double read back exactly, and removing the key stops an old limit from returning at
    // the next load.
    if (value)
        settings.setValue(key, QString::number(*value, 'g', 17));
    else
        settings.remove(key);
}

} // namespace

ChannelLimits LoadLimits(const QSettings& settings)
{
    ChannelLimits limits;
    for (int channel = 0; channel < history::ChannelCount; ++channel) {
        limits[channel].low = Read(settings, Key(channel, "low"));
        limits[channel].high = Read(settings, Key(channel, "high"));
    }
    return limits;
}

void SaveLimits(QSettings& settings, const ChannelLimits& limits)
{
    for (int channel = 0; channel < history::ChannelCount; ++channel) {
        Write(settings, Key(channel, "low"), limits[channel].low);
        Write(settings, Key(channel, "high"), limits[channel].high);
    }
}

} // namespace orvanedec

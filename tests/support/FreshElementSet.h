// SPDX-License-Identifier: GPL-3.0-or-later
// A low orbit whose epoch is now, so that its element set is fresh and its
// position at any moment of a test is known; for tests of passes that must
// come within seconds of the test's clock.
#pragma once

#include "orbit/Tle.h"

#include <QDateTime>
#include <QString>

#include <string>
#include <utility>

namespace orvanedec::testsupport {

inline std::pair<std::string, std::string> FreshElementSet(double nowUnix)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(nowUnix), Qt::UTC);
    const double day = now.date().dayOfYear() + now.time().msecsSinceStartOfDay() / 86'400'000.0;
    std::string line1 = "1 25544U 98067A   "
        + QStringLiteral("%1%2")
              .arg(now.date().year() % 100, 2, 10, QLatin1Char('0'))
              .arg(day, 12, 'f', 8, QLatin1Char('0'))
              .toStdString()
        + "  .00000000  00000-0  00000-0 0  999";
    std::string line2 = "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.7212539156353";
    line1 += std::to_string(orbit::TleChecksum(line1));
    line2 += std::to_string(orbit::TleChecksum(line2));
    return { line1, line2 };
}

} // namespace orvanedec::testsupport

// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/SidsForm.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace orvanedec::share {

namespace {

// Builds the body of one telemetry report from a line of decoded text. FrameHex cuts the start
// mark off and checks the rest, SidsFields puts the result beside the station's data, and
// FormEncode joins the fields into bytes for the request. Nothing is kept between calls.
constexpr int StartMarkLength = 4;

bool isHexDigit(QChar c)
{
    // Plain ASCII ranges, which is why toLatin1 in FrameHex loses nothing.
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// The sign moves into the letter: -0.5 with E and W gives "0.5000W". Zero takes the positive
// letter.
QString degreesText(double degrees, char positive, char negative)
{
    // Four decimals are about 10 m, finer than a six-character locator.
    return QString::number(std::fabs(degrees), 'f', 4) + QLatin1Char(degrees < 0 ? negative : positive);
}

} // namespace

std::optional<QByteArray> FrameHex(const QString& line, QString* error)
{
    // A line of four characters or fewer leaves this empty, which has to be tested by itself:
    // all_of accepts an empty range and 0 is even.
    const QString hex = line.mid(StartMarkLength);
    QString why;
    if (hex.isEmpty())
        why = QStringLiteral("the frame holds no bytes");
    else if (!std::all_of(hex.begin(), hex.end(), isHexDigit))
        why = QStringLiteral("the frame holds characters that are not hexadecimal");
    else if (hex.size() % 2 != 0)
        why = QStringLiteral("the frame has an odd number of hexadecimal digits");
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    // For example, 4f52 after the mark becomes 4F52.
    return hex.toUpper().toLatin1();
}

QString LongitudeText(double degrees)
{
    return degreesText(degrees, 'E', 'W');
}

QString LatitudeText(double degrees)
{
    return degreesText(degrees, 'N', 'S');
}

QString SoftwareVersion()
{
    return QStringLiteral("orvanedec " ORVANEDEC_VERSION);
}

QList<QPair<QString, QString>> SidsFields(const Station& station, const QDateTime& receivedUtc, const QByteArray& hex)
{
    return {
        { QStringLiteral("noradID"), QString::number(station.noradId) },
        { QStringLiteral("source"), station.callsign },
        { QStringLiteral("timestamp"), receivedUtc.toUTC().toString(Qt::ISODateWithMs) },
        { QStringLiteral("frame"), QString::fromLatin1(hex) },
        { QStringLiteral("locator"), QStringLiteral("longLat") },
        { QStringLiteral("longitude"), LongitudeText(station.longitude) },
        { QStringLiteral("latitude"), LatitudeText(station.latitude) },
        { QStringLiteral("version"), SoftwareVersion() },
    };
}

QByteArray FormEncode(const QList<QPair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // Name and value are encoded before joining, so an '&' or '=' inside a value cannot be
        // taken for a separator.
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

} // namespace orvanedec::share

// SPDX-License-Identifier: GPL-3.0-or-later
// One frame as the form a SiDS telemetry server takes: noradID, source,
// timestamp, frame, locator, longitude, latitude, version.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace orvanedec::share {

// The receiving station, as the form names it.
struct Station {
    QString callsign;
    double latitude = 0; // degrees, north positive
    double longitude = 0; // degrees, east positive
    int noradId = 0;
};

// The frame's bytes in upper-case hexadecimal: the space-free line after the
// four characters of the start mark. Nothing, with the reason in error, when
// that is not a whole number of hexadecimal bytes.
std::optional<QByteArray> FrameHex(const QString& line, QString* error = nullptr);

// "12.3456E", "0.5000W", "52.5208N", "33.9000S".
QString LongitudeText(double degrees);
QString LatitudeText(double degrees);

// The program's name and version, as sent in the version field.
QString SoftwareVersion();

// The fields in the order they are sent.
QList<QPair<QString, QString>> SidsFields(const Station& station, const QDateTime& receivedUtc, const QByteArray& hex);

// The fields form-encoded (application/x-www-form-urlencoded), every
// reserved character percent-encoded, '+' included.
QByteArray FormEncode(const QList<QPair<QString, QString>>& fields);

} // namespace orvanedec::share

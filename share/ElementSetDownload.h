// SPDX-License-Identifier: GPL-3.0-or-later
// Fetches element sets from the address the user chose: HTTPS verified
// against the system's certificates (and an own CA file), plain HTTP only to
// loopback. Nothing is fetched unless the user set an address.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>

#include <functional>

class QNetworkAccessManager;

namespace orvanedec::share {

struct DownloadOptions {
    QString caFile; // PEM certificates trusted besides the system's; empty for none
    int timeoutMs = 30000;
    qint64 maxBytes = 16 << 20; // a whole catalogue is a few MB
};

struct Download {
    QByteArray body;
    QString error; // naming the address; empty on success
};

// Calls done once, from the event loop, with the body or the reason.
void DownloadElementSets(QNetworkAccessManager& network, const QString& address, const DownloadOptions& options,
    std::function<void(const Download&)> done);

// The remembered address for element sets; empty until the user gives one.
QString ElementSetAddress(QSettings& settings);
void SetElementSetAddress(QSettings& settings, const QString& address);

} // namespace orvanedec::share

// SPDX-License-Identifier: GPL-3.0-or-later
// Which server addresses frames may go to: HTTPS anywhere, plain HTTP only to
// this machine's loopback addresses.
#pragma once

#include <QString>
#include <QUrl>

namespace orvanedec::share {

struct UrlCheck {
    QUrl url; // the parsed address, valid when ok
    QString error; // why the address is refused, naming it; empty when ok
    bool ok() const { return error.isEmpty(); }
};

// Parses text strictly and checks it before anything connects anywhere.
// http:// is allowed only when the host is written as a loopback address
// (127.0.0.0/8, ::1); "localhost" is a name, not an address, and is refused,
// since what it resolves to is up to the system. An address with a user name
// or password is refused too: it would be kept in the settings in the clear.
UrlCheck CheckServerUrl(const QString& text);

// A redirect from one allowed address to another: the target must be
// allowed by itself, and a redirect never leaves HTTPS.
UrlCheck CheckRedirect(const QUrl& from, const QUrl& to);

} // namespace orvanedec::share

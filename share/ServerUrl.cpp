// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/ServerUrl.h"

#include <QHostAddress>

namespace orvanedec::share {

namespace {

// Decides which server addresses are accepted and answers with either the parsed URL or an error
// text. Typed addresses and redirect targets end in the same chain of tests, where the first one
// that fails gives the reason. Validity, host and user info come before the scheme, so even an
// https address carrying a password is refused.
UrlCheck refused(const QString& name, const QString& why)
{
    return { {}, QStringLiteral("Refused %1: %2").arg(name, why) };
}

UrlCheck checkUrl(const QUrl& url, const QString& typed)
{
    // Never echo a password back, in a window or on a terminal.
    const QString text = url.isValid() ? url.toDisplayString(QUrl::RemoveUserInfo) : typed;
    if (!url.isValid())
        return refused(text, QStringLiteral("not a valid address (%1)").arg(url.errorString()));
    if (url.host().isEmpty())
        return refused(text, QStringLiteral("the address names no server"));
    if (!url.userInfo().isEmpty())
        return refused(text, QStringLiteral("an address with a user name or password is not kept"));
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return { url, {} };
    if (scheme != u"http")
        return refused(text, QStringLiteral("only https:// addresses are allowed"));
    const QHostAddress address(url.host());
    if (address.isNull() || !address.isLoopback())
        return refused(text,
            QStringLiteral("plain http:// is allowed only to a loopback address (127.0.0.1, [::1]); "
                           "use https://"));
    return { url, {} };
}

} // namespace

UrlCheck CheckServerUrl(const QString& text)
{
    // StrictMode rejects an address with blanks in it, so those around the text go first.
    const QString trimmed = text.trimmed();
    return checkUrl(QUrl(trimmed, QUrl::StrictMode), trimmed);
}

UrlCheck CheckRedirect(const QUrl& from, const QUrl& to)
{
    // Only the step down from https is caught here; http to https, or from one loopback address to
    // another, is left to the common check.
    if (from.scheme().toLower() == u"https" && to.scheme().toLower() != u"https")
        return refused(to.toDisplayString(QUrl::RemoveUserInfo), QStringLiteral("a redirect must stay on https://"));
    return checkUrl(to, to.toString());
}

} // namespace orvanedec::share

// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig/Endpoint.h"

namespace orvanedec::rig {

// Converts between the user's text for a device and an Endpoint, in both directions.
// ParseEndpoint() returns either the endpoint or a sentence saying what is wrong, and a comma
// decides which form is read.
QString Endpoint::describe(Device device) const
{
    if (isNetwork())
        return QStringLiteral("%1 at %2")
            .arg(device == Device::Rig ? QStringLiteral("rigctld") : QStringLiteral("rotctld"), port);
    if (port.isEmpty())
        return QStringLiteral("Hamlib model %1").arg(model);
    return QStringLiteral("Hamlib model %1 on %2").arg(model).arg(port);
}

std::variant<Endpoint, QString> ParseEndpoint(const QString& text)
{
    const QString t = text.trimmed();
    // Only the first comma splits, so the port may contain more. It is not checked and may be
    // empty.
    const qsizetype comma = t.indexOf(u',');
    if (comma >= 0) {
        bool ok = false;
        const int model = t.left(comma).toInt(&ok);
        if (!ok || model <= 0)
            return QStringLiteral("\"%1\" does not start with a Hamlib model number").arg(text);
        return Endpoint { model, t.mid(comma + 1) };
    }
    // The last colon, so "[::1]:4532" still yields port 4532; a colon in first place means there
    // is no host and is refused.
    const qsizetype colon = t.lastIndexOf(u':');
    bool ok = false;
    const int port = colon > 0 ? t.mid(colon + 1).toInt(&ok) : 0;
    if (!ok || port <= 0 || port > 65535)
        return QStringLiteral("\"%1\" is neither HOST:PORT nor MODEL,PORT").arg(text);
    return Endpoint { NetworkModel, t };
}

} // namespace orvanedec::rig

// SPDX-License-Identifier: GPL-3.0-or-later
// The moment a stamped output file was written, read back from its name.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orvanedec::history {

struct StampedName {
    QString stem; // "orvanecw2009111_12305"
    int copy = 1; // 2 for "-2", ...
    QString suffix; // "_log.txt", "_all.txt", "_lst.txt"
    QList<QDateTime> candidates; // local times the unpadded digits can mean, earliest first
};

// Nothing when the name is not one the program writes.
std::optional<StampedName> ParseStampedName(const QString& fileName);

struct ResolvedTime {
    QDateTime utc;
    bool estimated = false; // the candidates were not told apart
};

// The candidate closest to the file's modification time, in UTC. With more
// than one candidate the time is estimated unless the closest lies within a
// few minutes of the modification time and the others do not.
// knownDate, when valid, keeps only the candidates on that local date.
std::optional<ResolvedTime> ResolveStamp(
    const StampedName& name, const QDateTime& modified, const QDate& knownDate = {});

} // namespace orvanedec::history

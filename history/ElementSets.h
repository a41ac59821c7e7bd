// SPDX-License-Identifier: GPL-3.0-or-later
// Element sets kept in the history database with their epochs, so that the
// newest known one predicts the passes.
#pragma once

#include "history/Database.h"
#include "orbit/Tle.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvanedec::history {

// An element set older than this is named as stale in the status and the Passes window.
inline constexpr double StaleAfterDays = 14;
// One this far from now is refused: its passes would be fiction.
inline constexpr double UselessAfterDays = 365;

struct ElementSetImport {
    int added = 0;
    int known = 0; // already stored, left as they were
    QStringList problems; // one line per refused set, naming where it was
    Status status; // the database's own failure, if any
};

// Checks every set of a file, a paste or a download (lines, checksums, a
// model that can run, an epoch within a year of nowUnix) and stores the good
// ones in one transaction; source says where they came from.
ElementSetImport StoreElementSets(Database& db, const QByteArray& text, const QString& source, double nowUnix);

// The newest stored set of a satellite by catalogue number; with 0, of the
// satellite whose set was stored last. Nothing when none is stored.
std::optional<orbit::Tle> NewestElementSet(Database& db, int catalogNumber, Status* status);

// "the element set of ORVANE (99999) is 20 days old (epoch …)", or empty
// while it is fresh.
QString StaleMessage(const orbit::Tle& tle, double nowUnix);

// "ORVANE (99999)", or the number alone for a set without a name.
QString SatelliteName(const orbit::Tle& tle);

} // namespace orvanedec::history

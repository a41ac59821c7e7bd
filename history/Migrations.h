// SPDX-License-Identifier: GPL-3.0-or-later
// The schema's history: numbered steps applied in order, the version reached
// kept in PRAGMA user_version. Append new steps; never change an old one.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QStringList>

#include <array>

namespace orvanedec::history {

struct Migration {
    int version; // user_version once this step is applied
    const char* what;
    QStringList statements;
};

const QList<Migration>& Migrations();

// Fills the empty chart summary from every stored frame (after frames were
// inserted by other means than the store).
QString SummaryRebuild();

// The summary's slot widths, widest first, as the summary_widths table holds them.
inline constexpr std::array<qint64, 5> SlotWidthsMs { 86400000, 21600000, 3600000, 600000, 60000 };
int LatestSchemaVersion();

// Applies the steps after the file's user_version, all in one transaction
// together with the new user_version, the version read under the write lock
// so that processes opening a new file at once apply each step once.
// Returns false with error set.
bool Migrate(QSqlDatabase& db, QString* error);

} // namespace orvanedec::history

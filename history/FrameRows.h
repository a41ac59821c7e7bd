// SPDX-License-Identifier: GPL-3.0-or-later
// The frames table's columns as the history's own code reads and writes them.
#pragma once

#include "history/Queries.h"

#include <QSqlQuery>
#include <QString>

namespace orvanedec::history {

// "id, received_ms, estimated, source, line, raw0 .. raw10, v0 .. v10, seen, partial"
const QString& FrameColumns();
StoredFrame FrameFromQuery(const QSqlQuery& query, int firstColumn = 0);

// " AND received_ms >= :from ..." for the ends and source the filter sets,
// with bindFilter filling in the values.
QString FilterCondition(const RowFilter& filter);
void BindFilter(QSqlQuery& query, const RowFilter& filter);

} // namespace orvanedec::history

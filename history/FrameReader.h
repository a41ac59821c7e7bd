// SPDX-License-Identifier: GPL-3.0-or-later
// Stored frames read straight through SQLite's own interface, for exports of
// millions of rows: QSqlQuery costs more per row than writing the row out.
#pragma once

#include "history/Database.h"
#include "history/Queries.h"

#include <QString>

struct sqlite3_stmt;

namespace orvanedec::history {

class FrameReader {
public:
    // The rows of filter, newest first, on db's own connection.
    FrameReader(Database& db, const RowFilter& filter);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // Fills frame with the next row, reusing its texts' storage; false at the
    // end or on an error.
    bool next(StoredFrame& frame);

    // Empty unless preparing or stepping failed.
    const QString& error() const { return error_; }

private:
    sqlite3_stmt* statement_ = nullptr;
    QString error_;
};

} // namespace orvanedec::history

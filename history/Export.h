// SPDX-License-Identifier: GPL-3.0-or-later
// Stored frames out as CSV (RFC 4180) or JSON, the same fields in both.
#pragma once

#include "history/Queries.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvanedec::history {

enum class ExportFormat { Csv, Json };

// Called now and then with the rows written so far and the total; returning
// false cancels the export.
using ExportProgress = std::function<bool(qint64 done, qint64 total)>;

struct ExportResult {
    Status status;
    qint64 rows = 0;
    bool cancelled = false;
};

// The field names, in order: received_utc, estimated_time, source, seen, line,
// raw_<channel> (hex), then one per channel with its unit.
const QStringList& ExportFieldNames();

// One CSV record, without its CR LF, and one JSON object.
QString CsvHeader();
QString CsvRecord(const StoredFrame& frame);
QString JsonObject(const StoredFrame& frame);
// A CSV field quoted when it holds a comma, quote, CR or LF.
QString CsvField(const QString& text);
// A JSON string with its quotes.
QString JsonString(const QString& text);

// Every row of filter, newest first, written to out (UTF-8).
ExportResult ExportFrames(
    Database& db, const RowFilter& filter, ExportFormat format, QIODevice& out, const ExportProgress& progress = {});

} // namespace orvanedec::history

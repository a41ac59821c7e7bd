// SPDX-License-Identifier: GPL-3.0-or-later
// What the History window reads: pages of rows, the sources, and one channel
// decimated to a few points per pixel column.
#pragma once

#include "history/Database.h"
#include "history/FrameRecord.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace orvanedec::history {

struct StoredFrame {
    qint64 id = 0;
    FrameRecord record;
    int seen = 1; // times this frame was received within 20 minutes
    QVariantMap extra; // filled by row extensions (see Database::addRowExtension)
};

// Invalid times leave that end open; from is inclusive, to exclusive. An empty
// source means every source.
struct RowFilter {
    QDateTime fromUtc;
    QDateTime toUtc;
    QString source;
};

// Where a page ends: rows come newest first, ties by id, so the next page
// starts after this key however many rows there are.
struct PageKey {
    qint64 receivedMs = 0;
    qint64 id = 0;
};

struct RowPage {
    QList<StoredFrame> rows;
    std::optional<PageKey> next; // set when more rows follow
};

RowPage QueryRows(Database& db, const RowFilter& filter, int limit, const std::optional<PageKey>& after = {},
    Status* status = nullptr);
// The rows from the offset-th on, for a table that jumps to any place of a
// long list; paging on from a key with QueryRows is cheaper where it can.
RowPage QueryRowsAt(Database& db, const RowFilter& filter, qint64 offset, int limit, Status* status = nullptr);
qint64 CountRows(Database& db, const RowFilter& filter, Status* status = nullptr);
std::optional<StoredFrame> QueryFrame(Database& db, qint64 id, Status* status = nullptr);
// The row's place in the newest-first order of filter, from 0.
std::optional<qint64> RowIndex(Database& db, const RowFilter& filter, qint64 id, Status* status = nullptr);

QStringList QuerySources(Database& db, Status* status = nullptr);

struct TimeSpan {
    QDateTime firstUtc;
    QDateTime lastUtc;
};
// The first and last receive times within filter; nothing when it holds no row.
std::optional<TimeSpan> QueryTimeSpan(Database& db, const RowFilter& filter, Status* status = nullptr);

// One pixel column of a chart: the lowest and highest value of the channel
// received in it.
struct Bucket {
    qint64 firstMs = 0; // earliest receive time in the column
    qint64 lastMs = 0; // latest
    double min = 0;
    double max = 0;
    qint64 count = 0;
};

// The channel over filter's range split into columns equal spans (an open
// end is taken from the data); empty columns are left out, the rest come in
// time order. Cost grows with columns, not with the number of frames.
QList<Bucket> QueryDecimated(Database& db, int channel, const RowFilter& filter, int columns, Status* status = nullptr);

// The stored frame received nearest to moment within filter.
std::optional<StoredFrame> QueryNearest(
    Database& db, const RowFilter& filter, const QDateTime& moment, Status* status = nullptr);

} // namespace orvanedec::history

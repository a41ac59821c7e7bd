// SPDX-License-Identifier: GPL-3.0-or-later
// The stored frames of a filter as a table, newest first, read from the
// database a page at a time so that a million rows cost no more than a few.
#pragma once

#include "history/Queries.h"
#include "ui/history/HistoryColumns.h"
#include "ui/history/HistoryLimits.h"

#include <QAbstractTableModel>
#include <QList>
#include <QMap>

#include <optional>

namespace orvanedec {

class HistoryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int PageRows = 256;

    explicit HistoryTableModel(history::Database& db, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setFilter(const history::RowFilter& filter);
    const history::RowFilter& filter() const { return filter_; }
    // Counts again and forgets the pages read, after frames were stored.
    void refresh();

    void setLimits(const ChannelLimits& limits);
    const ChannelLimits& limits() const { return limits_; }

    const QList<HistoryColumn>& columns() const { return columns_; }
    void addColumn(const HistoryColumn& column);

    // The row's frame, read when needed; nothing outside the table.
    const history::StoredFrame* frameAt(int row) const;
    // Where the frame with this id stands, or nothing when the filter hides it.
    std::optional<int> rowOf(qint64 id) const;

    // Whatever went wrong with the last read; ok otherwise.
    const history::Status& lastStatus() const { return status_; }

private:
    const QList<history::StoredFrame>* page(int number) const;

    history::Database& db_;
    history::RowFilter filter_;
    QList<HistoryColumn> columns_ = StandardHistoryColumns();
    ChannelLimits limits_ {};
    int rows_ = 0;
    // A few pages kept, and where each page read so far ended, so that the
    // next one starts from that key instead of counting rows from the top.
    mutable QMap<int, QList<history::StoredFrame>> pages_;
    mutable QList<int> pageUse_;
    mutable QMap<int, history::PageKey> pageEnds_;
    mutable history::Status status_;
};

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/HistoryTableModel.h"

#include <QBrush>
#include <QColor>

#include <limits>

namespace orvanedec {

namespace {

// Presents the frames that match a filter as a table model, reading rows in pages of 256 only when
// a view asks for them. refresh() counts the rows and drops everything cached; data() then goes
// through frameAt() to page(), which serves a kept page or queries one. The caches and status_ are
// mutable because these reads happen inside const methods. A change to the stored frames shows
// only after refresh().
constexpr int KeptPages = 16;
const QColor OutsideLimits(255, 200, 200);
const QString BelowLimit = QStringLiteral("Below the low limit %1");
const QString AboveLimit = QStringLiteral("Above the high limit %1");
const QString EstimatedTime = QStringLiteral("The time is estimated");

} // namespace

HistoryTableModel::HistoryTableModel(history::Database& db, QObject* parent)
    : QAbstractTableModel(parent)
    , db_(db)
{
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns_.size())
        return columns_[section].title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= columns_.size())
        return {};
    const HistoryColumn& column = columns_[index.column()];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(column.alignment);
    // Views ask for many roles per cell; turning the others away here avoids a page read for them.
    if (role != Qt::DisplayRole && role != Qt::BackgroundRole && role != Qt::ToolTipRole)
        return {};
    const history::StoredFrame* frame = frameAt(index.row());
    if (!frame)
        return {};
    if (role == Qt::DisplayRole)
        return column.text(*frame);
    // Columns without a channel have no limits to check. Their only extra is the tooltip in column
    // 0, shown when the frame's time was estimated.
    if (column.channel < 0) {
        if (role == Qt::ToolTipRole && index.column() == 0 && frame->record.estimatedTime)
            return EstimatedTime;
        return {};
    }
    const ChannelLimit& limit = limits_[column.channel];
    const double value = frame->record.values[column.channel];
    if (!limit.outside(value))
        return {};
    if (role == Qt::BackgroundRole)
        return QBrush(OutsideLimits);
    // outside() was true, so if the value is not below the low limit, the high limit must be set
    // and can be dereferenced.
    return limit.low && value < *limit.low ? BelowLimit.arg(ReadingText(*limit.low))
                                           : AboveLimit.arg(ReadingText(*limit.high));
}

void HistoryTableModel::setFilter(const history::RowFilter& filter)
{
    filter_ = filter;
    refresh();
}

void HistoryTableModel::refresh()
{
    beginResetModel();
    pages_.clear();
    pageUse_.clear();
    pageEnds_.clear();
    status_ = {};
    const qint64 count = db_.isOpen() ? history::CountRows(db_, filter_, &status_) : 0;
    // The count is 64-bit but Qt's row numbers are int, so a larger count is capped.
    rows_ = int(std::min<qint64>(count, std::numeric_limits<int>::max()));
    endResetModel();
}

void HistoryTableModel::setLimits(const ChannelLimits& limits)
{
    limits_ = limits;
    // An empty table has no cells to repaint, and index(rows_ - 1, ...) would be invalid.
    if (rows_ > 0)
        emit dataChanged(
            index(0, 0), index(rows_ - 1, int(columns_.size()) - 1), { Qt::BackgroundRole, Qt::ToolTipRole });
}

void HistoryTableModel::addColumn(const HistoryColumn& column)
{
    beginInsertColumns({}, int(columns_.size()), int(columns_.size()));
    columns_.append(column);
    // Pages read before may lack what the new column shows (a row extension added with it).
    pages_.clear();
    // Cleared together with pages_, since both must list the same pages. pageEnds_ can stay,
    // because a column changes neither the filter nor the rows.
    pageUse_.clear();
    endInsertColumns();
}

const history::StoredFrame* HistoryTableModel::frameAt(int row) const
{
    if (row < 0 || row >= rows_)
        return nullptr;
    // Row 1000 is in page 3, which starts at row 768, at position 232. The position is checked
    // against the page's real size, since a read may return fewer rows than were counted. The
    // pointer is good only until its page is dropped.
    const QList<history::StoredFrame>* rows = page(row / PageRows);
    const int within = row % PageRows;
    return rows && within < rows->size() ? &rows->at(within) : nullptr;
}

const QList<history::StoredFrame>* HistoryTableModel::page(int number) const
{
    // Moving the page to the back of pageUse_ marks it as the latest used, so the front is the one
    // to drop next.
    if (auto found = pages_.find(number); found != pages_.end()) {
        pageUse_.removeOne(number);
        pageUse_.append(number);
        return &found.value();
    }
    if (!db_.isOpen())
        return nullptr;
    history::RowPage read;
    // Scrolling down finds the end key of the page before and continues from it. A jump to a page
    // whose predecessor was never read has to go by row offset: page 40 starts at 10240.
    if (number == 0)
        read = history::QueryRows(db_, filter_, PageRows, {}, &status_);
    else if (auto end = pageEnds_.find(number - 1); end != pageEnds_.end())
        read = history::QueryRows(db_, filter_, PageRows, end.value(), &status_);
    else
        read = history::QueryRowsAt(db_, filter_, qint64(number) * PageRows, PageRows, &status_);
    if (read.next)
        pageEnds_.insert(number, *read.next);
    // Dropping the least recently used page first holds the cache at 16 pages, or 4096 rows. The
    // page's end key remains, so the page after it can still be read by key.
    if (pageUse_.size() >= KeptPages)
        pages_.remove(pageUse_.takeFirst());
    pageUse_.append(number);
    return &pages_.insert(number, std::move(read.rows)).value();
}

std::optional<int> HistoryTableModel::rowOf(qint64 id) const
{
    if (!db_.isOpen())
        return {};
    const std::optional<qint64> row = history::RowIndex(db_, filter_, id, &status_);
    // The query sees the database as it is now, while rows_ dates from the last refresh(), so a
    // position past the counted rows is treated as not found.
    if (!row || *row >= rows_)
        return {};
    return int(*row);
}

} // namespace orvanedec

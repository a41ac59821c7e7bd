// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/HistoryPassesView.h"

#include "ui/history/HistoryTableModel.h"

#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orvanedec {

namespace {

// Shows the received passes in an upper table and the frames of the selected one in a lower table.
// refresh() reads the passes, rebuilds the rows and restores the selection; showFrames() turns the
// selected pass into a time filter for the frame model. Row numbers index passes_ directly, so the
// list and the table must be filled in the same order. Database errors leave through the problem
// signal.
const QString NoPasses = QStringLiteral("No passes received yet: the station (orvanedec-cli station, or Receive the "
                                        "passes in the Passes window) keeps each pass here at its LOS.");
const QString PassesShown = QStringLiteral("%1 passes received; choose one for its frames.");
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// A station opens its input a minute before AOS and closes it a little after LOS.
constexpr qint64 MarginSeconds = 120;

// The values are column positions: their order and number must match the header labels and the
// column count of 7 set in the constructor.
enum Column { AosColumn, SatelliteColumn, ElevationColumn, WholeColumn, PartialColumn, SnrColumn, FaultColumn };

QTableWidgetItem* Cell(const QString& text, Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter)
{
    auto* item = new QTableWidgetItem(text);
    // Leaving out the editable flag makes the cells read-only, which QTableWidget items are not by
    // default.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(alignment);
    item->setToolTip(text);
    return item;
}

} // namespace

HistoryPassesView::HistoryPassesView(history::Database& db, QWidget* parent)
    : QWidget(parent)
    , db_(db)
    , frames_(new HistoryTableModel(db, this))
{
    summaryLabel = new QLabel(this);
    summaryLabel->setObjectName(QStringLiteral("passesSummary"));
    summaryLabel->setWordWrap(true);
    passTable = new QTableWidget(0, 7, this);
    passTable->setObjectName(QStringLiteral("receivedPassTable"));
    passTable->setHorizontalHeaderLabels(
        { QStringLiteral("AOS (UTC)"), QStringLiteral("Satellite"), QStringLiteral("Max el"), QStringLiteral("Whole"),
            QStringLiteral("Partial"), QStringLiteral("Best SNR"), QStringLiteral("Fault") });
    passTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    passTable->setSelectionMode(QAbstractItemView::SingleSelection);
    passTable->verticalHeader()->hide();
    passTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    passTable->horizontalHeader()->setStretchLastSection(true);
    frameView = new QTableView(this);
    frameView->setObjectName(QStringLiteral("passFrameView"));
    frameView->setModel(frames_);
    frameView->setSelectionBehavior(QAbstractItemView::SelectRows);
    frameView->setWordWrap(false);
    frameView->verticalHeader()->hide();
    frameView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frameView->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    frameView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(passTable);
    split->addWidget(frameView);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(summaryLabel);
    layout->addWidget(split, 1);

    // Nothing is shown until a pass is chosen.
    frames_->setFilter(FramesOf({}));
    // Both a user's click and a selection made in code arrive here, except while refresh() blocks
    // the table's signals.
    connect(passTable, &QTableWidget::itemSelectionChanged, this, &HistoryPassesView::showFrames);
}

history::RowFilter HistoryPassesView::FramesOf(const history::ReceivedPass& pass)
{
    history::RowFilter filter;
    // Each end falls back on its own: the recorded reception time if there is one, otherwise the
    // predicted time with the margin. With AOS 12:00:00, LOS 12:10:00 and no reception times, the
    // span is 11:58:00 to 12:12:00. A default pass has no valid times and so ends in the empty
    // span below, which is how callers ask for no frames.
    filter.fromUtc = pass.receivedFromUtc.isValid() ? pass.receivedFromUtc : pass.aosUtc.addSecs(-MarginSeconds);
    filter.toUtc = pass.receivedToUtc.isValid() ? pass.receivedToUtc.addSecs(1) : pass.losUtc.addSecs(MarginSeconds);
    if (!filter.fromUtc.isValid() || !filter.toUtc.isValid()) {
        // No span known: an empty one rather than every frame.
        filter.fromUtc = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        filter.toUtc = filter.fromUtc;
    }
    return filter;
}

void HistoryPassesView::refresh()
{
    // The choice is remembered by its AOS rather than its row, because a newly stored pass shifts
    // the rows down.
    const int chosen = passTable->currentRow();
    const QDateTime chosenAos = chosen >= 0 && chosen < passes_.size() ? passes_[chosen].aosUtc : QDateTime();
    history::Status status;
    passes_ = history::ReceivedPasses(db_, &status);
    // Reversed before the table is filled, so that row n and passes_[n] stay the same pass.
    std::reverse(passes_.begin(), passes_.end());
    // A failed read is reported, but the table is still rebuilt from whatever was returned.
    if (!status.ok())
        emit problem(status);
    summaryLabel->setText(passes_.isEmpty() ? NoPasses : PassesShown.arg(passes_.size()));
    // Replacing rows and reselecting would otherwise run showFrames(), and with it a database
    // query, while the table is half filled. The block lasts to the end of the function.
    const QSignalBlocker quiet(passTable);
    passTable->setRowCount(int(passes_.size()));
    int again = -1;
    for (int row = 0; row < passes_.size(); ++row) {
        const history::ReceivedPass& pass = passes_[row];
        passTable->setItem(row, AosColumn, Cell(pass.aosUtc.toString(TimeFormat)));
        passTable->setItem(row, SatelliteColumn, Cell(pass.satellite, Qt::AlignLeft | Qt::AlignVCenter));
        passTable->setItem(row, ElevationColumn, Cell(QStringLiteral("%1°").arg(pass.maxElevationDeg, 0, 'f', 1)));
        passTable->setItem(row, WholeColumn, Cell(QString::number(pass.whole)));
        passTable->setItem(row, PartialColumn, Cell(QString::number(pass.partial)));
        // The best SNR is optional; a dash keeps a pass without one apart from a measured 0.0 dB.
        passTable->setItem(row, SnrColumn,
            Cell(pass.bestSnrDb ? QStringLiteral("%1 dB").arg(*pass.bestSnrDb, 0, 'f', 1) : QStringLiteral("–")));
        passTable->setItem(row, FaultColumn, Cell(pass.fault, Qt::AlignLeft | Qt::AlignVCenter));
        if (chosenAos.isValid() && pass.aosUtc == chosenAos)
            again = row;
    }
    // A pass that is no longer in the list leaves nothing selected, rather than another pass that
    // has moved into its row.
    if (again >= 0)
        passTable->selectRow(again);
    else
        passTable->clearSelection();
    // Called directly because the table's signals are still blocked. It also runs when the
    // selection is unchanged, so frames stored since the last read appear.
    showFrames();
}

void HistoryPassesView::showFrames()
{
    // Whole rows are selected one at a time, so any selected item gives the row. With none
    // selected, the empty filter clears the lower table.
    const QList<QTableWidgetItem*> chosen = passTable->selectedItems();
    const int row = chosen.isEmpty() ? -1 : chosen.first()->row();
    frames_->setFilter(row >= 0 && row < passes_.size() ? FramesOf(passes_[row]) : FramesOf({}));
    if (!frames_->lastStatus().ok())
        emit problem(frames_->lastStatus());
}

} // namespace orvanedec

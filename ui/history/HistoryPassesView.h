// SPDX-License-Identifier: GPL-3.0-or-later
// The History window's Passes tab: the passes the station received with
// their health, newest first, and the frames of the one chosen.
#pragma once

#include "history/Queries.h"
#include "history/StationLog.h"

#include <QList>
#include <QWidget>

class QLabel;
class QTableView;
class QTableWidget;

namespace orvanedec {

class HistoryTableModel;

class HistoryPassesView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPassesView(history::Database& db, QWidget* parent = nullptr);

    // Reads the received passes again; the chosen one stays chosen.
    void refresh();

    // The frames kept from the start of a pass's reception to its end.
    static history::RowFilter FramesOf(const history::ReceivedPass& pass);

    const QList<history::ReceivedPass>& passes() const { return passes_; } // as the table shows them
    HistoryTableModel& frames() const { return *frames_; }

    QLabel* summaryLabel;
    QTableWidget* passTable;
    QTableView* frameView;

signals:
    void problem(const history::Status& status);

private:
    void showFrames();

    history::Database& db_;
    HistoryTableModel* frames_;
    QList<history::ReceivedPass> passes_;
};

} // namespace orvanedec

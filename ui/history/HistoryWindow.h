// SPDX-License-Identifier: GPL-3.0-or-later
// View > History: the stored frames as a table, newest first, filtered by
// date range and source, and the chosen channels charted against UTC time
// with the user's limits drawn as bands.
#pragma once

#include "history/Export.h"
#include "ui/history/HistoryColumns.h"
#include "ui/history/HistoryLimits.h"
#include "ui/history/HistoryView.h"
#include "ui/toolkit/StatusLabel.h"

#include <QList>
#include <QPointF>
#include <QWidget>

#include <array>

class QAreaSeries;
class QCategoryAxis;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QSettings;
class QTabWidget;
class QTableView;
class QTableWidget;
class QValueAxis;

namespace orvanedec {

class HistoryChartView;
class HistoryPassesView;
class HistoryTableModel;
class Toolkit;

class HistoryWindow : public HistoryView {
    Q_OBJECT
public:
    HistoryWindow(history::Database& db, QSettings& settings, Toolkit& toolkit, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // Reads the sources, the count, the chart and the received passes again, after frames were stored.
    void refresh() override;

    // The rows the table shows (date range and source).
    history::RowFilter filter() const;
    // The chart's range with the table's source.
    history::RowFilter chartFilter() const;

    QList<int> shownChannels() const;
    void setShownChannels(const QList<int>& channels);
    void setLimits(const ChannelLimits& limits);
    const ChannelLimits& limits() const { return limits_; }

    // A column of another feature's, after the standard ones (its text may
    // come from StoredFrame::extra, filled by a row extension of the database).
    void addColumn(const HistoryColumn& column) override;

    // Writes the rows shown, or all rows, to path; says why when it cannot.
    bool exportRows(const QString& path, history::ExportFormat format, bool shownOnly) override;

    HistoryTableModel& model() const { return *model_; }
    // A channel's line, in one piece per stretch of reception: the line breaks
    // where there was none. Empty while the channel is not shown.
    const QList<QLineSeries*>& channelSeries(int channel) const { return series_[channel]; }
    QList<QPointF> channelPoints(int channel) const;
    QAreaSeries* limitBand(int channel) const { return bands_[channel]; }

    QCheckBox* fromCheck;
    QDateTimeEdit* fromEdit;
    QCheckBox* toCheck;
    QDateTimeEdit* toEdit;
    QComboBox* sourceBox;
    QTableWidget* channelTable; // shown channels and their limits
    HistoryChartView* chartView;
    QPushButton* resetButton;
    QPushButton* exportButton;
    QTableView* tableView;
    StatusLabel* statusLabel;
    QTabWidget* tabs; // the frames, and the passes the station received
    HistoryPassesView* passesView;

signals:
    // A chart point picked: its frame's row in the table.
    void rowPicked(int row);

private:
    void buildControls();
    void fitColumn(int column);
    void applyFilter();
    void fillSources();
    void drawChart();
    void drawBands(double low, double high);
    void onPicked(qint64 ms);
    void onChannelItemChanged(int row, int column);
    void onExportClick();
    void markSelected();
    void showProblem(const history::Status& status);

    history::Database& db_;
    QSettings& settings_;
    Toolkit& toolkit_;
    HistoryTableModel* model_;
    ChannelLimits limits_ {};
    std::array<QList<QLineSeries*>, history::ChannelCount> series_ {};
    std::array<QAreaSeries*, history::ChannelCount> bands_ {};
    QScatterSeries* selectedMark_ = nullptr;
    QCategoryAxis* timeAxis_ = nullptr;
    QValueAxis* valueAxis_ = nullptr;
    int drawnColumns_ = 0; // the plot's width the chart was last drawn for
};

} // namespace orvanedec

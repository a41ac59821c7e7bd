// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/HistoryWindow.h"

#include "ui/history/HistoryFeature.h"

#include "ui/history/HistoryChartView.h"
#include "ui/history/HistoryPassesView.h"
#include "ui/history/HistoryTableModel.h"
#include "ui/history/HistoryTransfer.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <limits>
#include <memory>

namespace orvanedec {

namespace {

// Shows the stored frames as a filtered table and a zoomable chart, with a second tab for passes.
// The filter controls lead to applyFilter(), which loads the table, sets the chart's full time
// range and redraws; zooming only redraws, through drawChart(). The table and the chart share the
// rows of filter(), the limits in limits_ and the selected frame, which a click on the chart picks
// and markSelected() marks. Channel check boxes and limits are edited in one small table and saved
// to the settings as they change. Code that fills a control blocks its signals first, so that one
// change does not set off a chain of reloads.
const QString WindowCaption = QStringLiteral("History");
const QString AllSources = QStringLiteral("All sources");
const QString FramesShown = QStringLiteral("%1 frames");
const QString NotANumber = QStringLiteral("Not a number: %1 (leave the field empty for no limit)");
const QString NothingToPick = QStringLiteral("No frame near that moment in the table.");
const QString Exported = QStringLiteral("Exported %1 rows to %2");
const QString ChannelsKey = QStringLiteral("history/chart/channels");
const QString DateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
constexpr int DefaultChannel = 2; // battery voltage: the first thing anyone asks of a battery
constexpr int PixelsPerTimeLabel = 110;
constexpr double RangeMargin = 0.05;
// Longer than any silence within a pass, shorter than the time between passes.
constexpr qint64 NoReceptionMs = 15 * 60 * 1000;

// Indexed by channel number and used for the channel's table entry, its line and its limit band.
// An entry left out would be an invalid QColor, so a new channel needs a colour here.
const QColor ChannelColours[history::ChannelCount]
    = { { 230, 159, 0 }, { 86, 180, 233 }, { 0, 158, 115 }, { 204, 121, 167 }, { 0, 114, 178 }, { 213, 94, 0 },
          { 120, 94, 240 }, { 100, 143, 255 }, { 220, 38, 127 }, { 254, 97, 0 }, { 80, 80, 80 } };

// The order must match the header labels given to channelTable.
enum ChannelTableColumn { ChannelColumn, LowColumn, HighColumn };

// An empty result has two meanings, told apart by ok: true for an empty field (no limit), false
// for text that is not a number. Callers must look at ok first.
std::optional<double> ParseLimit(const QString& text, bool* ok)
{
    QString plain = text.trimmed();
    *ok = true;
    if (plain.isEmpty())
        return {};
    // Either decimal separator, whatever the locale.
    plain.replace(u',', u'.');
    // The C locale reads the point as the decimal separator, so "3,3" gives 3.3 and "1,234" gives
    // 1.234, not a thousand and more. "1.234,5" has two points by now and is refused.
    const double value = QLocale::c().toDouble(plain, ok);
    return *ok ? std::optional<double>(value) : std::nullopt;
}

// Takes a series off the chart and deletes it (removing hands its ownership back).
template <class Series> void DropSeries(QChart* chart, Series*& series)
{
    if (!series)
        return;
    // The chart must let go of the series before it is deleted, or it would keep a dangling
    // pointer. The caller's pointer is cleared too, so that the next redraw sees that there is no
    // series.
    chart->removeSeries(series);
    std::unique_ptr<Series> dropped(series);
    series = nullptr;
}

void AddSeries(QChart* chart, QAbstractSeries* series, QAbstractAxis* timeAxis, QAbstractAxis* valueAxis)
{
    // The series has to be in the chart before an axis can be attached to it, and both axes must
    // have been added to the chart earlier.
    chart->addSeries(series);
    series->attachAxis(timeAxis);
    series->attachAxis(valueAxis);
}

QString LimitText(const std::optional<double>& limit)
{
    // QString::number writes a decimal point in any locale, and ParseLimit() reads that text back.
    // No limit is an empty cell, which is also what ParseLimit() takes as no limit.
    return limit ? QString::number(*limit, 'g', 10) : QString();
}

} // namespace

HistoryWindow::HistoryWindow(history::Database& db, QSettings& settings, Toolkit& toolkit, QWidget* parent)
    : HistoryView(parent, Qt::Window)
    , db_(db)
    , settings_(settings)
    , toolkit_(toolkit)
    , model_(new HistoryTableModel(db, this))
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(WindowCaption);
    // Loaded before buildControls(), which writes the limits into the table's cells. refresh()
    // comes last because it reads and fills the controls.
    limits_ = LoadLimits(settings_);
    model_->setLimits(limits_);
    buildControls();
    refresh();
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::buildControls()
{
    auto* outer = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("historyTabs"));
    auto* framesPage = new QWidget(tabs);
    auto* layout = new QVBoxLayout(framesPage);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* filters = new QHBoxLayout;
    layout->addLayout(filters);

    // The edits work in UTC and start disabled; ticking the check box beside one enables it and
    // brings its date into the filter.
    const auto dateEdit = [this](const char* name) {
        auto* edit = new QDateTimeEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setTimeSpec(Qt::UTC);
        edit->setDisplayFormat(DateFormat);
        edit->setCalendarPopup(true);
        edit->setEnabled(false);
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 48);
        return edit;
    };
    fromCheck = new QCheckBox(QStringLiteral("From (UTC)"), this);
    fromEdit = dateEdit("fromEdit");
    toCheck = new QCheckBox(QStringLiteral("To (UTC)"), this);
    toEdit = dateEdit("toEdit");
    sourceBox = new QComboBox(this);
    sourceBox->setObjectName(QStringLiteral("sourceBox"));
    sourceBox->setMinimumContentsLength(16);
    resetButton = new QPushButton(QStringLiteral("Reset zoom"), this);
    exportButton = new QPushButton(QStringLiteral("Export…"), this);
    filters->addWidget(fromCheck);
    filters->addWidget(fromEdit);
    filters->addSpacing(12);
    filters->addWidget(toCheck);
    filters->addWidget(toEdit);
    filters->addSpacing(12);
    filters->addWidget(new QLabel(QStringLiteral("Source"), this));
    filters->addWidget(sourceBox);
    filters->addStretch();
    filters->addWidget(resetButton);
    filters->addWidget(exportButton);

    // The row number is the channel number. The handlers and shownChannels() rely on it, so the
    // rows must not be sorted or moved.
    channelTable = new QTableWidget(history::ChannelCount, 3, this);
    channelTable->setObjectName(QStringLiteral("channelTable"));
    channelTable->setHorizontalHeaderLabels({ QStringLiteral("Chart"), QStringLiteral("Low"), QStringLiteral("High") });
    channelTable->verticalHeader()->hide();
    channelTable->setSelectionMode(QAbstractItemView::NoSelection);
    // Without a saved setting only DefaultChannel is ticked. Saved numbers that are not those of a
    // channel are left out.
    QList<int> shown;
    for (const QString& text :
        settings_.value(ChannelsKey, QStringList { QString::number(DefaultChannel) }).toStringList())
        if (const int channel = text.toInt(); channel >= 0 && channel < history::ChannelCount)
            shown << channel;
    for (int channel = 0; channel < history::ChannelCount; ++channel) {
        auto* name = new QTableWidgetItem(ChannelTitle(channel));
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        name->setCheckState(shown.contains(channel) ? Qt::Checked : Qt::Unchecked);
        name->setData(Qt::DecorationRole, ChannelColours[channel]);
        channelTable->setItem(channel, ChannelColumn, name);
        channelTable->setItem(channel, LowColumn, new QTableWidgetItem(LimitText(limits_[channel].low)));
        channelTable->setItem(channel, HighColumn, new QTableWidgetItem(LimitText(limits_[channel].high)));
    }
    channelTable->resizeColumnToContents(ChannelColumn);
    channelTable->setColumnWidth(LowColumn, 64);
    channelTable->setColumnWidth(HighColumn, 64);
    channelTable->setMinimumWidth(channelTable->columnWidth(ChannelColumn) + 2 * 64 + 8);

    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    timeAxis_ = new QCategoryAxis;
    timeAxis_->setTitleText(QStringLiteral("Time (UTC)"));
    valueAxis_ = new QValueAxis;
    chart->addAxis(timeAxis_, Qt::AlignBottom);
    chart->addAxis(valueAxis_, Qt::AlignLeft);
    selectedMark_ = new QScatterSeries;
    selectedMark_->setName(QStringLiteral("Selected frame"));
    selectedMark_->setMarkerSize(9);
    selectedMark_->setColor(Qt::black);
    AddSeries(chart, selectedMark_, timeAxis_, valueAxis_);
    // The mark is a helper for the selected row, so it gets no entry in the legend, which is kept
    // for the channels.
    chart->legend()->markers(selectedMark_).value(0)->setVisible(false);
    chartView = new HistoryChartView(chart, this);
    chartView->setObjectName(QStringLiteral("chartView"));
    chartView->setMinimumHeight(240);

    tableView = new QTableView(this);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->setModel(model_);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setWordWrap(false);
    tableView->verticalHeader()->hide();
    // Fixed rows: the view then never measures a million of them.
    tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    for (int column = 0; column < model_->columns().size(); ++column)
        fitColumn(column);

    auto* upper = new QSplitter(Qt::Horizontal, this);
    upper->addWidget(channelTable);
    upper->addWidget(chartView);
    upper->setStretchFactor(1, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(upper);
    split->addWidget(tableView);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);
    tabs->addTab(framesPage, QStringLiteral("Frames"));
    passesView = new HistoryPassesView(db_, tabs);
    passesView->setObjectName(QStringLiteral("passesView"));
    tabs->addTab(passesView, QStringLiteral("Passes"));
    outer->addWidget(tabs, 1);
    statusLabel = new StatusLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    outer->addWidget(statusLabel);
    resize(1180, 760);

    // Connected only after the controls are built and filled. Earlier, setting the first cell of
    // channelTable would call onChannelItemChanged(), and shownChannels() would then reach for
    // items that do not exist yet.
    connect(fromCheck, &QCheckBox::toggled, fromEdit, &QWidget::setEnabled);
    connect(toCheck, &QCheckBox::toggled, toEdit, &QWidget::setEnabled);
    connect(fromCheck, &QCheckBox::toggled, this, &HistoryWindow::applyFilter);
    connect(toCheck, &QCheckBox::toggled, this, &HistoryWindow::applyFilter);
    connect(fromEdit, &QDateTimeEdit::dateTimeChanged, this, &HistoryWindow::applyFilter);
    connect(toEdit, &QDateTimeEdit::dateTimeChanged, this, &HistoryWindow::applyFilter);
    connect(sourceBox, &QComboBox::currentIndexChanged, this, &HistoryWindow::applyFilter);
    connect(channelTable, &QTableWidget::cellChanged, this, &HistoryWindow::onChannelItemChanged);
    // A zoom changes only the chart's time range; the table keeps its rows.
    connect(chartView, &HistoryChartView::rangeChanged, this, &HistoryWindow::drawChart);
    connect(chartView, &HistoryChartView::timePicked, this, &HistoryWindow::onPicked);
    // The number of columns follows the plot's width once the chart has laid itself out.
    connect(chart, &QChart::plotAreaChanged, this, [this](const QRectF& area) {
        // The same sum as in drawChart(). A redraw changes axis labels and titles, which can move
        // the plot area again, so redrawing only for a new number of columns keeps the two from
        // calling each other on and on. Widths of 800 and 801 pixels both give 400 columns.
        if (std::max(1, int(area.width()) / 2) != drawnColumns_)
            drawChart();
    });
    connect(passesView, &HistoryPassesView::problem, this, &HistoryWindow::showProblem);
    connect(resetButton, &QPushButton::clicked, chartView, &HistoryChartView::resetRange);
    connect(exportButton, &QPushButton::clicked, this, &HistoryWindow::onExportClick);
    // setModel() gives the view a new selection model, so this must come after it. Selecting a row
    // from code moves the mark through this connection too.
    connect(tableView->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &HistoryWindow::markSelected);
}

void HistoryWindow::addColumn(const HistoryColumn& column)
{
    model_->addColumn(column);
    // The model puts an added column last, so its index is the new count less one.
    fitColumn(int(model_->columns().size()) - 1);
}

void HistoryWindow::fitColumn(int column)
{
    // Wide enough for the title and for the widest text the column is made for.
    const HistoryColumn& described = model_->columns()[column];
    const QFontMetrics headerMetrics(tableView->horizontalHeader()->font());
    const int digitWidth = tableView->fontMetrics().horizontalAdvance(u'0');
    // Whichever is wider wins: 10 characters of 7 pixels need 82 with their padding, while a title
    // of 70 pixels needs 94.
    tableView->setColumnWidth(column,
        std::max(headerMetrics.horizontalAdvance(described.title) + 24, described.widthChars * digitWidth + 12));
}

// Builds the filter from the controls alone, without the chart's zoom. A side whose box is not
// ticked stays an invalid QDateTime, which means no bound. With "To" at 12:00:05 the bound becomes
// 12:00:06, so a frame received at 12:00:05.900 is still in.
history::RowFilter HistoryWindow::filter() const
{
    history::RowFilter filter;
    if (fromCheck->isChecked())
        filter.fromUtc = fromEdit->dateTime().toUTC();
    // The edit shows whole seconds and its moment belongs to the range.
    if (toCheck->isChecked())
        filter.toUtc = toEdit->dateTime().toUTC().addSecs(1);
    // Entry 0 is "All sources" and leaves the source unset; an empty box has index -1 and does the
    // same.
    if (sourceBox->currentIndex() > 0)
        filter.source = sourceBox->currentText();
    return filter;
}

// Narrows filter() to the time on view: the later start and the earlier end win, and the source is
// kept. A filter from 10:00 with the chart zoomed to 10:30 until 11:00 gives 10:30 until 11:00;
// zooming out past the filter does not widen it.
history::RowFilter HistoryWindow::chartFilter() const
{
    history::RowFilter range = filter();
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(chartView->fromMs(), Qt::UTC);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(chartView->toMs(), Qt::UTC);
    if (!range.fromUtc.isValid() || from > range.fromUtc)
        range.fromUtc = from;
    if (!range.toUtc.isValid() || to < range.toUtc)
        range.toUtc = to;
    return range;
}

// The sources come first, since applyFilter() reads the chosen one back from the box.
void HistoryWindow::refresh()
{
    fillSources();
    applyFilter();
    passesView->refresh();
}

void HistoryWindow::fillSources()
{
    // Remembered by name, because the index of a source can change when the list is read again.
    const QString current = sourceBox->currentIndex() > 0 ? sourceBox->currentText() : QString();
    history::Status status;
    const QStringList sources = history::QuerySources(db_, &status);
    // Clearing and filling the box would otherwise call applyFilter() with a half-made list.
    // Callers that need the new rows call it themselves afterwards.
    const QSignalBlocker blocker(sourceBox);
    sourceBox->clear();
    sourceBox->addItem(AllSources);
    sourceBox->addItems(sources);
    // The + 1 skips "All sources": a source found at 1 in the list is entry 2 in the box. One that
    // is gone gives -1, and so falls back to entry 0.
    sourceBox->setCurrentIndex(std::max(0, int(sources.indexOf(current)) + 1));
    showProblem(status);
}

// Loads the rows of the current controls and brings the selection, the date edits and the chart in
// line with them. It runs on any filter change and from refresh().
void HistoryWindow::applyFilter()
{
    const history::RowFilter rows = filter();
    // The zoom survives only a reload with the same filter, as after new frames were stored; a
    // changed filter shows its whole span. This has to be worked out before setFilter() replaces
    // the filter that the model holds.
    const bool keepZoom = model_->rowCount() > 0 && !chartView->showsFullRange()
        && rows.fromUtc == model_->filter().fromUtc && rows.toUtc == model_->filter().toUtc
        && rows.source == model_->filter().source;
    // The selected frame stays selected where the new rows still hold it.
    const history::StoredFrame* selected = model_->frameAt(tableView->currentIndex().row());
    // The id is noted before the rows are replaced, because it still names the frame when its row
    // number has changed. 0 stands for no selection.
    const qint64 selectedId = selected ? selected->id : 0;
    model_->setFilter(rows);
    // The count goes in first, so that a problem reported after it replaces it.
    statusLabel->setText(FramesShown.arg(model_->rowCount()));
    showProblem(model_->lastStatus());
    if (const std::optional<int> row = selectedId ? model_->rowOf(selectedId) : std::nullopt) {
        tableView->setCurrentIndex(model_->index(*row, 0));
        tableView->selectRow(*row);
    }

    history::Status status;
    const std::optional<history::TimeSpan> span = history::QueryTimeSpan(db_, rows, &status);
    showProblem(status);
    // Dates the user has not set yet start from the data's own span.
    if (span) {
        // Setting a date here would emit dateTimeChanged and start applyFilter() again from within
        // itself.
        const QSignalBlocker fromBlocker(fromEdit);
        const QSignalBlocker toBlocker(toEdit);
        if (!fromCheck->isChecked())
            fromEdit->setDateTime(span->firstUtc);
        if (!toCheck->isChecked())
            toEdit->setDateTime(span->lastUtc);
    }
    // The chart's full range is the span of the rows found. Without rows it is the filter's own
    // two dates, and where one of them is missing, the last 24 hours.
    qint64 first = rows.fromUtc.isValid() ? rows.fromUtc.toMSecsSinceEpoch() : 0;
    qint64 last = rows.toUtc.isValid() ? rows.toUtc.toMSecsSinceEpoch() : 0;
    if (span) {
        first = span->firstUtc.toMSecsSinceEpoch();
        // One millisecond past the last frame keeps that frame inside the range, and gives a
        // single frame at t the range t to t + 1 rather than an empty one.
        last = span->lastUtc.toMSecsSinceEpoch() + 1;
    } else if (!rows.fromUtc.isValid() || !rows.toUtc.isValid()) {
        last = QDateTime::currentMSecsSinceEpoch();
        first = last - 24 * 3600 * 1000;
    }
    // The zoom is read before setFullRange() so that setRange() can put it back.
    const qint64 from = chartView->fromMs();
    const qint64 to = chartView->toMs();
    {
        // Without this the two calls could each trigger a redraw through rangeChanged; the one
        // drawChart() below does for both.
        const QSignalBlocker blocker(chartView);
        chartView->setFullRange(first, last);
        if (keepZoom)
            chartView->setRange(from, to);
    }
    drawChart();
    markSelected();
}

// The check boxes are the only record of what is shown. The result is in ascending order, and
// markSelected() relies on its first entry.
QList<int> HistoryWindow::shownChannels() const
{
    QList<int> channels;
    for (int channel = 0; channel < history::ChannelCount; ++channel)
        if (channelTable->item(channel, ChannelColumn)->checkState() == Qt::Checked)
            channels << channel;
    return channels;
}

void HistoryWindow::setShownChannels(const QList<int>& channels)
{
    {
        // Each changed box would otherwise save the setting and redraw the chart. The single call
        // below does both once; its row does not matter for ChannelColumn.
        const QSignalBlocker blocker(channelTable);
        for (int channel = 0; channel < history::ChannelCount; ++channel)
            channelTable->item(channel, ChannelColumn)
                ->setCheckState(channels.contains(channel) ? Qt::Checked : Qt::Unchecked);
    }
    onChannelItemChanged(0, ChannelColumn);
}

// Every change of the limits ends here: the cells, the settings, the model and the chart all
// follow limits_. Writing the cells also tidies typed text, so "3,30" turns into "3.3"; the
// signals are blocked because each write would come back through onChannelItemChanged().
void HistoryWindow::setLimits(const ChannelLimits& limits)
{
    limits_ = limits;
    {
        const QSignalBlocker blocker(channelTable);
        for (int channel = 0; channel < history::ChannelCount; ++channel) {
            channelTable->item(channel, LowColumn)->setText(LimitText(limits_[channel].low));
            channelTable->item(channel, HighColumn)->setText(LimitText(limits_[channel].high));
        }
    }
    SaveLimits(settings_, limits_);
    model_->setLimits(limits_);
    drawChart();
}

void HistoryWindow::onChannelItemChanged(int row, int column)
{
    // A tick changed. The whole list is saved anew, and the mark is placed again because it sits
    // on the first channel shown, which may now be another.
    if (column == ChannelColumn) {
        QStringList kept;
        for (int channel : shownChannels())
            kept << QString::number(channel);
        settings_.setValue(ChannelsKey, kept);
        drawChart();
        markSelected();
        return;
    }
    QTableWidgetItem* item = channelTable->item(row, column);
    bool ok = false;
    const std::optional<double> limit = ParseLimit(item->text(), &ok);
    // A reference into limits_, so that the refused text can be replaced by the old value and an
    // accepted one stored in place.
    std::optional<double>& side = column == LowColumn ? limits_[row].low : limits_[row].high;
    if (!ok) {
        // The message quotes the typed text, so it is made before the cell is put back to the
        // limit that still holds.
        statusLabel->setText(NotANumber.arg(item->text()));
        const QSignalBlocker blocker(channelTable);
        item->setText(LimitText(side));
        return;
    }
    side = limit;
    setLimits(limits_);
}

// Redraws the time on view: one query per channel shown, then the value axis, the limit bands and
// the time labels. Series are reused from one redraw to the next and only added or dropped where
// their number changes.
void HistoryWindow::drawChart()
{
    QChart* chart = chartView->chart();
    const QRectF plot = chartView->plotRect();
    // Two points per column (its lowest and highest value): never more points than pixels.
    const int columns = std::max(1, int(plot.width()) / 2);
    // Noted for the plotAreaChanged handler, which redraws when the width calls for another
    // number.
    drawnColumns_ = columns;
    const history::RowFilter range = chartFilter();
    // Starting at plus and minus infinity lets the first value replace both. If low is still above
    // high at the end, there was neither a reading nor a limit.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    const QList<int> shown = shownChannels();
    // Frames further apart than this, and than a column, had no reception
    // between them: the line breaks there rather than bridge hours or days.
    const qint64 columnMs = (chartView->toMs() - chartView->fromMs()) / columns;
    // A day in 400 columns is 216 seconds a column, so the 15 minutes apply. At 100 days a column
    // covers 6 hours, and only a gap longer than that breaks the line, as shorter ones are within
    // the normal spacing of the points.
    const qint64 breakMs = std::max(NoReceptionMs, columnMs);
    for (int channel = 0; channel < history::ChannelCount; ++channel) {
        // One line series for each unbroken stretch of readings, in order of time.
        QList<QLineSeries*>& pieces = series_[channel];
        if (!shown.contains(channel)) {
            for (QLineSeries*& piece : pieces)
                DropSeries(chart, piece);
            pieces.clear();
            continue;
        }
        history::Status status;
        const QList<history::Bucket> buckets = history::QueryDecimated(db_, channel, range, columns, &status);
        showProblem(status);
        QList<QList<QPointF>> stretches;
        qint64 lastMs = 0;
        for (const history::Bucket& bucket : buckets) {
            // The gap runs from the end of the previous bucket to the start of this one. With a
            // limit of 15 minutes, a bucket ending at 10:00 is joined to one starting at 10:14 but
            // not to one starting at 10:16.
            if (stretches.isEmpty() || bucket.firstMs - lastMs > breakMs)
                stretches.append(QList<QPointF>());
            stretches.last().append(QPointF(double(bucket.firstMs), bucket.min));
            // A bucket with a single reading has equal values and equal times, and the one point
            // is enough.
            if (bucket.max != bucket.min || bucket.lastMs != bucket.firstMs)
                stretches.last().append(QPointF(double(bucket.lastMs), bucket.max));
            lastMs = bucket.lastMs;
            low = std::min(low, bucket.min);
            high = std::max(high, bucket.max);
        }
        if (stretches.isEmpty())
            stretches.append(QList<QPointF>()); // the channel keeps its entry in the legend
        // Surplus pieces go from the end, so the first one, which carries the channel's legend
        // entry, stays. There is at least one stretch by now, so a channel shown never loses its
        // last piece.
        while (pieces.size() > stretches.size()) {
            DropSeries(chart, pieces.last());
            pieces.removeLast();
        }
        while (pieces.size() < stretches.size()) {
            auto* piece = new QLineSeries;
            piece->setName(ChannelTitle(channel));
            piece->setPen(QPen(ChannelColours[channel], 1.5));
            AddSeries(chart, piece, timeAxis_, valueAxis_);
            // One entry in the legend per channel.
            if (!pieces.isEmpty())
                chart->legend()->markers(piece).value(0)->setVisible(false);
            pieces.append(piece);
        }
        for (qsizetype i = 0; i < stretches.size(); ++i)
            pieces[i]->replace(stretches[i]);
        const ChannelLimit& limit = limits_[channel];
        // Limits widen the value axis as readings do, so that a limit far from the readings is
        // still on view.
        for (const std::optional<double>& side : { limit.low, limit.high })
            if (side) {
                low = std::min(low, *side);
                high = std::max(high, *side);
            }
    }
    if (low > high) {
        low = 0;
        high = 1;
    }
    // Five percent of the span, but at least 0.5, so that a flat line does not give an axis
    // without height. Values from 0 to 40 get an axis from -2 to 42; values from 3.2 to 4.2 get
    // 2.7 to 4.7.
    const double margin = std::max((high - low) * RangeMargin, 0.5);
    valueAxis_->setRange(low - margin, high + margin);
    // Channels that share a unit name it once: two in V and one in A give "V, A".
    QStringList units;
    for (int channel : shown)
        if (!units.contains(ChannelUnit(channel)))
            units << ChannelUnit(channel);
    valueAxis_->setTitleText(units.join(QStringLiteral(", ")));
    // The bands need the final axis range, because a band open on one side is drawn to its edge.
    drawBands(low - margin, high + margin);
    // A plot 880 pixels wide asks for 8 labels; a very narrow one still asks for 2.
    FillTimeAxis(
        *timeAxis_, chartView->fromMs(), chartView->toMs(), std::max(2, int(plot.width()) / PixelsPerTimeLabel));
}

// Joins the stretches in order of time. The breaks between them cannot be seen in the result, and
// a channel that is not shown gives an empty list.
QList<QPointF> HistoryWindow::channelPoints(int channel) const
{
    QList<QPointF> points;
    for (const QLineSeries* piece : series_[channel])
        points += piece->points();
    return points;
}

void HistoryWindow::drawBands(double low, double high)
{
    QChart* chart = chartView->chart();
    const QList<int> shown = shownChannels();
    const double from = double(chartView->fromMs());
    const double to = double(chartView->toMs());
    for (int channel = 0; channel < history::ChannelCount; ++channel) {
        QAreaSeries*& band = bands_[channel];
        const ChannelLimit& limit = limits_[channel];
        // A band needs a channel on show and at least one limit. DropSeries() does nothing where
        // there is no band, so this can run on each redraw.
        if (!shown.contains(channel) || !limit.isSet()) {
            DropSeries(chart, band);
            continue;
        }
        if (!band) {
            // The area does not own its lines: they are its children so that they go with it.
            band = new QAreaSeries;
            band->setUpperSeries(new QLineSeries(band));
            band->setLowerSeries(new QLineSeries(band));
            band->setName(ChannelTitle(channel) + QStringLiteral(" limits"));
            QColor fill = ChannelColours[channel];
            fill.setAlpha(40);
            band->setBrush(fill);
            band->setPen(QPen(ChannelColours[channel], 1, Qt::DashLine));
            AddSeries(chart, band, timeAxis_, valueAxis_);
            // Drawn under the readings.
            chart->legend()->markers(band).value(0)->setVisible(false);
        }
        // The band is the allowed range; a missing side reaches the edge of the plot.
        const double top = limit.high.value_or(high);
        // With only a low limit of 3.3 and an axis up to 4.7, the band fills 3.3 to 4.7.
        const double bottom = limit.low.value_or(low);
        band->upperSeries()->replace({ QPointF(from, top), QPointF(to, top) });
        band->lowerSeries()->replace({ QPointF(from, bottom), QPointF(to, bottom) });
    }
}

// Looks for the frame nearest to the moment within the rows on view in the chart, then finds its
// table row by id. rowPicked is emitted only after the row is selected and scrolled to, so a
// receiver finds the table already there.
void HistoryWindow::onPicked(qint64 ms)
{
    history::Status status;
    const std::optional<history::StoredFrame> frame
        = history::QueryNearest(db_, chartFilter(), QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), &status);
    showProblem(status);
    const std::optional<int> row = frame ? model_->rowOf(frame->id) : std::nullopt;
    if (!row) {
        statusLabel->setText(NothingToPick);
        return;
    }
    const QModelIndex index = model_->index(*row, 0);
    tableView->setCurrentIndex(index);
    tableView->selectRow(*row);
    tableView->scrollTo(index, QAbstractItemView::PositionAtCenter);
    emit rowPicked(*row);
}

// Puts the mark at the selected frame's time and its value in the first channel shown, or clears
// it where there is no frame or no channel. The point is in axis values, so it stays right when
// the chart is zoomed.
void HistoryWindow::markSelected()
{
    const history::StoredFrame* frame = model_->frameAt(tableView->currentIndex().row());
    const QList<int> shown = shownChannels();
    if (!frame || shown.isEmpty()) {
        selectedMark_->clear();
        return;
    }
    selectedMark_->replace(
        { QPointF(double(frame->record.receivedUtc.toMSecsSinceEpoch()), frame->record.values[shown.first()]) });
}

// The rows shown are those of filter(), so zooming the chart does not narrow an export; an empty
// filter takes all rows. It returns true only when the file was written, and a cancel counts as
// false.
bool HistoryWindow::exportRows(const QString& path, history::ExportFormat format, bool shownOnly)
{
    const history::ExportResult result
        = ExportWithProgress(this, db_, shownOnly ? filter() : history::RowFilter {}, format, path, toolkit_);
    if (result.status.ok() && !result.cancelled)
        statusLabel->setText(Exported.arg(result.rows).arg(QDir::toNativeSeparators(path)));
    return result.status.ok() && !result.cancelled;
}

void HistoryWindow::onExportClick()
{
    // CSV is preselected in the dialog; the call replaces it with the format of the filter the
    // user chose.
    history::ExportFormat format = history::ExportFormat::Csv;
    const QString path = ChooseExportFile(this, &format);
    if (!path.isEmpty())
        exportRows(path, format, true);
}

void HistoryWindow::showProblem(const history::Status& status)
{
    // An ok status leaves the label alone, so the frame count or an earlier problem stays
    // readable.
    if (!status.ok())
        statusLabel->setText(status.message);
}

namespace {

// Reached only through the pointer that MakerSet hands over while the module's statics are
// initialised, so a search for direct calls finds none. The signature must match what
// SetHistoryWindowMaker() takes.
HistoryView* MakeHistoryWindow(history::Database& db, QSettings& settings, Toolkit& toolkit, QWidget* parent)
{
    return new HistoryWindow(db, settings, toolkit, parent);
}

// Loaded, by the feature or with a program that links it, the module says
// how its window is made.
const bool MakerSet = (SetHistoryWindowMaker(&MakeHistoryWindow), true);

} // namespace

} // namespace orvanedec

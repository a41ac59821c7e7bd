// SPDX-License-Identifier: GPL-3.0-or-later
// The History window over a small temporary database: filters, the chart's
// range and its points, picking a point, limits, export and import.
#include "ui/history/HistoryWindow.h"
#include "HistoryTestSupport.h"
#include "history/StationLog.h"
#include "ui/history/HistoryChartView.h"
#include "ui/history/HistoryPassesView.h"
#include "ui/history/HistoryTableModel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QAreaSeries>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

namespace orvanedec::test {
namespace {

// Shows seven stored frames in a real History window and works its widgets as a user would,
// reading the results back from the table model, the chart's series and the status label. SetUp
// stores the frames through the main window before it opens the History window, then waits until
// that window is exposed, because the chart's points depend on the width of its plot. The date and
// source filters decide what the table holds, while the chart's range decides which points are
// drawn. The tests get at the frames through column(), points() and plotPoint(), and the feature
// hands out the window they share.
class HistoryWindowTest : public HistoryTest {
protected:
    // Three frames from a.ogg a minute apart on 1 December, four from b.ogg on 2 December.
    void SetUp() override
    {
        form.pasteText(FramesText(0, 3), Recording("a.ogg", "2026-12-01T10:00:00Z", 3));
        form.pasteText(FramesText(3, 4), Recording("b.ogg", "2026-12-02T10:00:00Z", 4));
        ASSERT_EQ(storedRows(), 7);
        window = feature->showWindow();
        ASSERT_NE(window, nullptr);
        window->resize(1000, 700);
        // The plot has its final size only once the window is laid out, and the range and points
        // set below depend on that size.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->chartView->resetRange();
        window->refresh();
    }

    // The texts of one column from top to bottom, as the table displays them, so newest frame
    // first.
    QStringList column(int c) const
    {
        QStringList texts;
        for (int row = 0; row < window->model().rowCount(); ++row)
            texts << window->model().index(row, c).data().toString();
        return texts;
    }

    // Where to press or click for a moment in time. The height is just the middle of the plot, and
    // x is rounded to a whole pixel, so the time hit may differ a little from the one asked for.
    QPoint plotPoint(qint64 ms) const
    {
        const QRectF plot = window->chartView->plotRect();
        return QPoint(int(std::lround(window->chartView->xAt(ms))), int(plot.center().y()));
    }

    QList<QPointF> points(int channel) const { return window->channelPoints(channel); }

    // Null until SetUp has opened it; it comes from the feature, and the tests do not delete it.
    HistoryWindow* window = nullptr;
};

TEST_F(HistoryWindowTest, ViewMenuOpensOneWindowShowingEveryFrameNewestFirst)
{
    const auto texts = [](const QMenu* menu) {
        QStringList out;
        // Separators have no text to compare, so they are written as a dash, which lets the whole
        // order of a menu be checked at once.
        for (const QAction* action : menu->actions())
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    };
    EXPECT_EQ(texts(form.menu(Form1::Menu::File)), QStringList({ "&Import…", "&Export…", "-", "E&xit" }));
    EXPECT_EQ(texts(form.menu(Form1::Menu::View)), QStringList({ "&List", "&History…" }));
    // The window is open already, so the entry has to bring up the same one and not make a second.
    feature->historyEntry->trigger();
    EXPECT_EQ(feature->window(), window);
    EXPECT_EQ(window->model().headerData(0, Qt::Horizontal).toString(), "Time (UTC)");
    EXPECT_EQ(window->model().headerData(2, Qt::Horizontal).toString(), "Solar Current [mA]");
    EXPECT_EQ(window->model().headerData(13, Qt::Horizontal).toString(), "Seen");
    const QStringList times = column(0);
    // The newest row is the fourth frame of b.ogg, three minutes after its start at 10:00; the
    // oldest is the first of a.ogg.
    ASSERT_EQ(times.size(), 7);
    EXPECT_EQ(times.first(), "2026-12-02T10:03:00Z");
    EXPECT_EQ(times.last(), "2026-12-01T10:00:00Z");
    EXPECT_EQ(column(1).first(), "b.ogg");
    // The readings as the main window writes them, with their leading zero.
    EXPECT_EQ(window->model().index(6, 2).data().toString(), "0" + Frame1Readings[0]);
    EXPECT_EQ(window->model().index(6, 3).data().toString(), Frame1Readings[1]);
}

TEST_F(HistoryWindowTest, APasteWhileTheWindowIsOpenShowsAtOnce)
{
    // Selects a row before the paste, to see whether the selection follows the frame or stays at
    // the row number.
    window->tableView->selectRow(2);
    const QString selected = window->model().index(2, 0).data().toString();
    form.pasteText(FramesText(10, 2), Recording("c.ogg", "2026-12-03T08:00:00Z", 2));
    EXPECT_EQ(window->model().rowCount(), 9);
    EXPECT_EQ(column(0).first(), "2026-12-03T08:01:00Z");
    // Entry 0 stands for all sources and findText gives -1 for an unknown one, so a source that
    // was added is found at 1 or later.
    EXPECT_GE(window->sourceBox->findText("c.ogg"), 1);
    // The range grows with the paste and ends one millisecond after the newest frame, which keeps
    // that frame inside it.
    EXPECT_EQ(window->chartView->toMs(), Utc("2026-12-03T08:01:00Z").toMSecsSinceEpoch() + 1);
    // The selected frame is still selected, two rows further down.
    EXPECT_EQ(window->tableView->currentIndex().row(), 4);
    // Two newer rows came in above, so row 2 has become row 4 and must still show the time noted
    // before.
    EXPECT_EQ(window->model().index(4, 0).data().toString(), selected);
}

// The cases share one window, so each of them sets the source and both date boxes again and leaves
// nothing over from the case before.
TEST_F(HistoryWindowTest, SourceAndDateFiltersNarrowTheTable)
{
    struct Case {
        const char* name;
        const char* source; // nullptr: all
        const char* from; // nullptr: open
        const char* to;
        QStringList times;
    };
    const Case cases[] = {
        { "all", nullptr, nullptr, nullptr, {} },
        { "source a", "a.ogg", nullptr, nullptr,
            { "2026-12-01T10:02:00Z", "2026-12-01T10:01:00Z", "2026-12-01T10:00:00Z" } },
        { "from, inclusive", nullptr, "2026-12-02T10:02:00Z", nullptr,
            { "2026-12-02T10:03:00Z", "2026-12-02T10:02:00Z" } },
        { "to, inclusive", nullptr, nullptr, "2026-12-01T10:00:00Z", { "2026-12-01T10:00:00Z" } },
        { "range and source", "b.ogg", "2026-12-01T00:00:00Z", "2026-12-02T10:01:00Z",
            { "2026-12-02T10:01:00Z", "2026-12-02T10:00:00Z" } },
        { "nothing", "a.ogg", "2026-12-02T00:00:00Z", nullptr, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->sourceBox->setCurrentIndex(c.source ? window->sourceBox->findText(c.source) : 0);
        // With the box unticked the editor still holds the time of an earlier case, which the
        // filter then has to ignore.
        window->fromCheck->setChecked(c.from != nullptr);
        if (c.from)
            window->fromEdit->setDateTime(Utc(c.from));
        window->toCheck->setChecked(c.to != nullptr);
        if (c.to)
            window->toEdit->setDateTime(Utc(c.to));
        // The case without filters has no list of times and is told by its name, because the last
        // case expects an empty list in earnest.
        if (QString::fromLatin1(c.name) == "all")
            EXPECT_EQ(column(0).size(), 7);
        else
            EXPECT_EQ(column(0), c.times);
        // The status begins with the number of rows found, for example 3 for source a.
        EXPECT_TRUE(window->statusLabel->text().startsWith(QString::number(window->model().rowCount())));
    }
}

TEST_F(HistoryWindowTest, ChartDrawsTheQueriedRangeWithNoMorePointsThanPixels)
{
    HistoryChartView* chart = window->chartView;
    const qint64 first = Utc("2026-12-01T10:00:00Z").toMSecsSinceEpoch();
    const qint64 last = Utc("2026-12-02T10:03:00Z").toMSecsSinceEpoch();
    EXPECT_EQ(chart->fromMs(), first);
    EXPECT_GE(chart->toMs(), last);
    // Gives -1 when no channel is shown, which the next line turns into a clear failure.
    const int channel = window->shownChannels().value(0, -1);
    ASSERT_GE(channel, 0);
    // Over all time a pixel column holds a minute's frames: fewer points than frames.
    const QList<QPointF> full = points(channel);
    EXPECT_GE(full.size(), 2);
    // The range is 24 hours and 3 minutes, 86,580 seconds. Across at most 1000 pixels, one pixel
    // stands for more than 86 seconds, so frames a minute apart fall together.
    EXPECT_LT(full.size(), 7);

    // Reads the chart's range at the time of the call, so the same check serves after each step.
    const auto inRange = [&] {
        for (const QPointF& point : points(channel))
            if (point.x() < chart->fromMs() || point.x() > chart->toMs())
                return false;
        return true;
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        qsizetype pointsWant; // -1: only narrower
    };
    const QPoint centre = chart->plotRect().center().toPoint();
    // The steps build on one another: the band narrows the range, the wheel narrows it further,
    // and the reset has to bring back the number of points counted at the start.
    const Step steps[] = {
        { "rubber band over the first two hours: each frame a point of its own",
            [&] {
                // Two hours from the first frame take in the three frames of a.ogg. At this scale
                // they lie many pixels apart, so none is merged with another.
                const QPoint end = plotPoint(first + 2 * 3600'000);
                // Mouse events go to the viewport, which is where a graphics view receives them.
                QTest::mousePress(chart->viewport(), Qt::LeftButton, {}, plotPoint(first));
                QTest::mouseMove(chart->viewport(), end);
                QTest::mouseRelease(chart->viewport(), Qt::LeftButton, {}, end);
            },
            3 },
        { "wheel zooms in around the cursor",
            [&] {
                // An angle of 240 is two notches of a common wheel, at 120 each; a positive value
                // zooms in.
                QWheelEvent wheel(centre, chart->viewport()->mapToGlobal(centre), {}, { 0, 240 }, Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
                // The event is delivered before sendEvent returns, so the new range can be read
                // straight after.
                QApplication::sendEvent(chart->viewport(), &wheel);
            },
            -1 },
        { "reset shows everything again", [&] { window->resetButton->click(); }, full.size() },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const qint64 spanBefore = chart->toMs() - chart->fromMs();
        step.act();
        if (step.pointsWant >= 0)
            EXPECT_EQ(points(channel).size(), step.pointsWant);
        else
            EXPECT_LT(chart->toMs() - chart->fromMs(), spanBefore);
        // The limit holds at each zoom level: no more points than the plot has pixels across.
        EXPECT_LE(points(channel).size(), chart->plotRect().width());
        EXPECT_TRUE(inRange());
    }

    // Dragging with the right button keeps the span and moves the range.
    const qint64 span = chart->toMs() - chart->fromMs();
    const qint64 from = chart->fromMs();
    QTest::mousePress(chart->viewport(), Qt::RightButton, {}, centre);
    QTest::mouseMove(chart->viewport(), centre + QPoint(100, 0));
    QTest::mouseRelease(chart->viewport(), Qt::RightButton, {}, centre + QPoint(100, 0));
    EXPECT_EQ(chart->toMs() - chart->fromMs(), span);
    // The drawing follows the mouse: a drag to the right brings earlier times into view, so the
    // range starts earlier than before.
    EXPECT_LT(chart->fromMs(), from);

    // Zooming out stops at ten times everything (a week at the least).
    window->resetButton->click();
    const qint64 all = chart->toMs() - chart->fromMs();
    // Forty notches outwards in one event, far more than is needed to reach the limit.
    QWheelEvent out(centre, chart->viewport()->mapToGlobal(centre), {}, { 0, -120 * 40 }, Qt::NoButton, {},
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart->viewport(), &out);
    // Everything spans a little over 24 hours, and ten times that is about ten days. This is more
    // than the week's 604,800,000 ms, so here the factor of ten sets the limit.
    EXPECT_EQ(chart->toMs() - chart->fromMs(), std::max(10 * all, qint64(7) * 86'400'000));
}

TEST_F(HistoryWindowTest, TheLineBreaksWhereThereWasNoReception)
{
    const int channel = window->shownChannels().value(0, -1);
    ASSERT_GE(channel, 0);
    const qint64 endOfFirst = Utc("2026-12-01T10:02:00Z").toMSecsSinceEpoch();
    const qint64 startOfSecond = Utc("2026-12-02T10:00:00Z").toMSecsSinceEpoch();
    // A day without frames between the passes: one piece of line for each.
    const QList<QLineSeries*>& pieces = window->channelSeries(channel);
    // One piece for a.ogg and one for b.ogg, in order of time. The checks below see that neither
    // has a point inside the gap, where a line would suggest readings that were not received.
    ASSERT_EQ(pieces.size(), 2);
    for (const QPointF& point : pieces[0]->points())
        EXPECT_LE(point.x(), double(endOfFirst));
    for (const QPointF& point : pieces[1]->points())
        EXPECT_GE(point.x(), double(startOfSecond));
    // Frames a minute apart are one stretch of reception, however close the view.
    window->chartView->setRange(Utc("2026-12-01T09:59:00Z").toMSecsSinceEpoch(), endOfFirst + 60'000);
    // Asked for again, since the series belong to the range shown. The view now runs from 09:59 to
    // 10:03 and has the three frames of a.ogg in it.
    ASSERT_EQ(window->channelSeries(channel).size(), 1);
    EXPECT_EQ(window->channelSeries(channel)[0]->points().size(), 3);
    // The channel keeps one entry in the legend.
    window->chartView->resetRange();
    QCoreApplication::processEvents(); // the legend lays its markers out
    int entries = 0;
    // A chart has a legend marker for each series, and this channel is drawn as two series of the
    // same name. Counting the visible markers with that name shows that just one is left.
    for (QLegendMarker* marker : window->chartView->chart()->legend()->markers())
        entries += marker->isVisible() && marker->label() == window->channelSeries(channel)[0]->name();
    EXPECT_EQ(entries, 1);
}

TEST_F(HistoryWindowTest, ManyFramesAreDrawnWithAtMostOnePointPerPixel)
{
    // Frames every 10 seconds over a day, far more than the plot is wide.
    const QDateTime start = Utc("2026-12-05T00:00:00Z");
    // Stores the frames directly through the recorder, without a paste. The window already open is
    // not told of them, hence the refresh() further down.
    history::PassRecorder passes(db());
    for (int pass = 0; pass < 200; ++pass) {
        history::PassFrames frames;
        // A number of its own for each pass, so that no pass is taken for an edit of another.
        frames.pass = 1000 + pass;
        frames.newPass = true;
        frames.source = QStringLiteral("many.ogg");
        frames.startUtc = start.addSecs(pass * 510);
        // The 51 frames lie at 0 to 500 seconds and the next pass starts at 510, so the spacing of
        // ten seconds runs on from pass to pass. Altogether that is 200 × 510 = 102,000 seconds, a
        // little over 28 hours.
        for (int i = 0; i < 51; ++i) {
            frames.frameOffsets << 10.0 * i;
            // Counts on from pass to pass, from 0 to 10,199, so that each line is made from a
            // number of its own.
            frames.lines << QString::fromStdString(WithoutSpaces(CwLine(FrameFields(pass * 51 + i))));
        }
        frames.decodedUtc = frames.startUtc;
        ASSERT_TRUE(passes.record(frames).status.ok());
    }
    // A window opened now is drawn for its plot's width once it is laid out;
    // these frames take about a quarter of its range.
    HistoryWindow fresh(db(), settings, toolkit);
    fresh.resize(1000, 700);
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    QCoreApplication::processEvents();
    const int freshPixels = int(fresh.chartView->plotRect().width());
    const qsizetype freshPoints = fresh.channelPoints(fresh.shownChannels().value(0)).size();
    EXPECT_LE(freshPoints, freshPixels);
    // The frames cover about a quarter of the range, so about a quarter of the width has points.
    // An eighth leaves room for the merging and still fails for a chart drawn far too narrow.
    EXPECT_GT(freshPoints, freshPixels / 8);

    window->refresh();
    // The seven frames of SetUp and the 10,200 new ones.
    ASSERT_EQ(window->model().rowCount(), 7 + 200 * 51);
    window->sourceBox->setCurrentIndex(window->sourceBox->findText("many.ogg"));
    ASSERT_EQ(window->model().rowCount(), 200 * 51);
    // A far row read first (from an offset) is the one paging from the top reaches.
    const history::StoredFrame* far = window->model().frameAt(9000);
    ASSERT_NE(far, nullptr);
    // Reads rows 0 to 8999; its next is the place to go on from, so a query for one more row gives
    // row 9000, the row the model reached by its offset.
    const history::RowPage before = history::QueryRows(db(), window->filter(), 9000);
    const history::RowPage at = history::QueryRows(db(), window->filter(), 1, before.next);
    ASSERT_EQ(at.rows.size(), 1);
    EXPECT_EQ(far->id, at.rows[0].id);
    EXPECT_EQ(
        window->model().frameAt(9001)->id, history::QueryRows(db(), window->filter(), 1, at.next).rows.value(0).id);
    const int channel = window->shownChannels().value(0);
    // A frame every ten seconds fills every column with a lowest and a highest reading.
    const int pixels = int(window->chartView->plotRect().width());
    EXPECT_LE(points(channel).size(), pixels);
    EXPECT_GT(points(channel).size(), pixels * 3 / 4);
}

// A click need not hit a point exactly: the frame nearest in time is the one selected in the
// table.
TEST_F(HistoryWindowTest, ClickingAPointSelectsItsRow)
{
    for (const char* time : { "2026-12-02T10:02:00Z", "2026-12-01T10:00:00Z" }) {
        SCOPED_TRACE(time);
        const qint64 ms = Utc(time).toMSecsSinceEpoch();
        // Twenty minutes around the frame, so that its neighbours a minute away are clearly apart
        // from it.
        window->chartView->setRange(ms - 10 * 60'000, ms + 10 * 60'000);
        // Clicks five seconds after the frame. The next one would be 55 seconds further on, so the
        // choice is plain.
        QTest::mouseClick(window->chartView->viewport(), Qt::LeftButton, {}, plotPoint(ms + 5'000));
        const int row = window->tableView->currentIndex().row();
        EXPECT_EQ(window->model().index(row, 0).data().toString(), time);
        // The current row and the selected row are kept separately by the view, so both are
        // checked.
        EXPECT_TRUE(window->tableView->selectionModel()->isRowSelected(row, {}));
    }
}

TEST_F(HistoryWindowTest, LimitsMarkReadingsOutsideThemAndAreKept)
{
    // Solar current: frames 0..6 read .0, 29.4, 58.8, 88.2, 117.6, 147.1 and 176.5 mA.
    ChannelLimits limits {};
    limits[0].low = 20;
    limits[0].high = 100;
    // Shows channel 0, the one whose limits are set below and whose band is then looked for in the
    // chart.
    window->setShownChannels({ 0 });
    // In the channel table, column 1 holds the low limit and column 2 the high one. Setting the
    // text of a cell takes the same path as typing into it.
    window->channelTable->item(0, 1)->setText(QStringLiteral("20"));
    // A decimal comma is understood as well as a point.
    window->channelTable->item(0, 2)->setText(QStringLiteral("100,0"));
    QStringList marked;
    for (int row = 0; row < window->model().rowCount(); ++row)
        if (window->model().index(row, 2).data(Qt::BackgroundRole).isValid())
            marked << window->model().index(row, 2).data().toString();
    // Newest first: 176.5, 147.1 and 117.6 lie above 100, and 0.0 lies below 20. The readings
    // 88.2, 58.8 and 29.4 are within the limits and get no background.
    EXPECT_EQ(marked, QStringList({ "176.5", "147.1", "117.6", "0.0" }));
    ASSERT_NE(window->limitBand(0), nullptr);
    // The band is the area between two level lines, one at each limit, so its first points give
    // the limits.
    EXPECT_EQ(window->limitBand(0)->upperSeries()->points().value(0).y(), 100.0);
    EXPECT_EQ(window->limitBand(0)->lowerSeries()->points().value(0).y(), 20.0);

    // Not a number: refused, the limit stays.
    window->channelTable->item(0, 2)->setText(QStringLiteral("lots"));
    EXPECT_EQ(window->limits()[0].high, 100.0);
    // The cell goes back to the limit in force, so the table does not show a value that is not
    // used, and the status quotes the text that was refused.
    EXPECT_EQ(window->channelTable->item(0, 2)->text(), "100");
    EXPECT_TRUE(window->statusLabel->text().contains("lots"));

    // A new window reads them back from the settings.
    HistoryWindow again(db(), settings, toolkit);
    EXPECT_EQ(again.limits()[0].low, 20.0);
    EXPECT_EQ(again.limits()[0].high, 100.0);
    // A channel that was given no limits must come back without them, and not with a limit of
    // zero.
    EXPECT_FALSE(again.limits()[1].isSet());
    EXPECT_EQ(again.shownChannels(), QList<int>({ 0 }));
}

TEST_F(HistoryWindowTest, AnotherFeatureAddsAColumnFilledByARowExtension)
{
    // Read a page first: the column must not show what was read without it.
    EXPECT_EQ(column(1).first(), "b.ogg");
    // The extension gets the rows as they are read from the database and puts its value into their
    // extra map, where the column's function finds it. Rows read before it was added lack the
    // value, so the model has to read them again.
    db().addRowExtension([](const QSqlDatabase&, QList<history::StoredFrame>& rows) {
        for (history::StoredFrame& row : rows)
            row.extra.insert(QStringLiteral("mark"), row.record.source.toUpper());
    });
    window->addColumn({ QStringLiteral("Mark"),
        [](const history::StoredFrame& frame) { return frame.extra.value(QStringLiteral("mark")).toString(); } });
    // An added column comes after the built-in ones.
    const int last = window->model().columnCount() - 1;
    EXPECT_EQ(window->model().headerData(last, Qt::Horizontal).toString(), "Mark");
    EXPECT_EQ(column(last).first(), "B.OGG");
    EXPECT_EQ(column(last).last(), "A.OGG");
    // A column added to an open window needs a width of its own, or it would be there without
    // being seen.
    EXPECT_GT(window->tableView->columnWidth(last), 0);
}

TEST_F(HistoryWindowTest, ExportWritesTheRowsShownOrAll)
{
    // Narrows the table to the three rows of a.ogg first, so that the rows shown and all rows give
    // different counts, 3 and 7.
    window->sourceBox->setCurrentIndex(window->sourceBox->findText("a.ogg"));
    struct Case {
        const char* file;
        history::ExportFormat format;
        bool shownOnly;
        int rows;
    };
    const Case cases[] = {
        { "shown.csv", history::ExportFormat::Csv, true, 3 },
        { "all.csv", history::ExportFormat::Csv, false, 7 },
        { "shown.json", history::ExportFormat::Json, true, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(c.file);
        ASSERT_TRUE(window->exportRows(path, c.format, c.shownOnly));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (c.format == history::ExportFormat::Json) {
            const QJsonArray rows = QJsonDocument::fromJson(bytes).array();
            ASSERT_EQ(rows.size(), c.rows);
            EXPECT_EQ(rows[0].toObject().value("source").toString(), "a.ogg");
        } else {
            // Without trimming, the line break at the end of the file would count as one more,
            // empty line.
            const QList<QByteArray> lines = bytes.trimmed().split('\n');
            // The header line comes on top of the rows: 3 rows make 4 lines, 7 rows make 8.
            EXPECT_EQ(lines.size(), c.rows + 1);
            EXPECT_TRUE(lines[0].startsWith("received_utc,"));
        }
        EXPECT_TRUE(window->statusLabel->text().contains(QString::number(c.rows)));
    }
    // An export that succeeds reports in the status label and raises no message.
    EXPECT_TRUE(toolkit.messages.isEmpty()) << toolkit.messages.join(u'\n').toStdString();
}

// The station's passes with their health, newest first; a pass chosen shows the
// frames kept while it was received (or, with no reception times, around AOS to LOS).
TEST_F(HistoryWindowTest, PassesTabListsTheReceivedPassesAndTheFramesOfTheOneChosen)
{
    HistoryPassesView* view = window->passesView;
    EXPECT_EQ(window->tabs->tabText(1), "Passes");
    EXPECT_TRUE(view->summaryLabel->text().startsWith("No passes received yet"))
        << view->summaryLabel->text().toStdString();
    EXPECT_EQ(view->passTable->rowCount(), 0);

    // This pass has reception times, and they count for its frames rather than AOS and LOS:
    // 09:58:00 to 10:01:30 leaves out the frame at 10:02, although LOS is not until 10:10.
    history::ReceivedPass first;
    first.satellite = QStringLiteral("ORVANE");
    first.aosUtc = Utc("2026-12-01T09:59:00Z");
    first.losUtc = Utc("2026-12-01T10:10:00Z");
    first.maxElevationDeg = 42.25;
    first.receivedFromUtc = Utc("2026-12-01T09:58:00Z");
    first.receivedToUtc = Utc("2026-12-01T10:01:30Z"); // stopped before the third frame
    first.whole = 2;
    first.fault = QStringLiteral("stopped before LOS");
    // No reception times are set here, so AOS and LOS decide. The frame at 10:03:00 comes 30
    // seconds after LOS and is still expected.
    history::ReceivedPass second;
    second.satellite = QStringLiteral("ORVANE");
    second.aosUtc = Utc("2026-12-02T09:59:30Z");
    second.losUtc = Utc("2026-12-02T10:02:30Z"); // the last frame lies in the margin after LOS
    second.maxElevationDeg = 7.5;
    second.whole = 3;
    second.partial = 1;
    second.bestSnrDb = 12.5;
    for (const auto& pass : { first, second }) {
        const history::Status kept = history::RecordReceivedPass(db(), pass);
        ASSERT_TRUE(kept.ok()) << kept.message.toStdString();
    }
    // The passes were recorded behind the window's back, so it has to be told to read them.
    window->refresh();
    window->tabs->setCurrentWidget(view);

    EXPECT_EQ(view->summaryLabel->text(), "2 passes received; choose one for its frames.");
    const auto row = [&](int r) {
        QStringList cells;
        for (int c = 0; c < view->passTable->columnCount(); ++c)
            cells << view->passTable->item(r, c)->text();
        return cells;
    };
    ASSERT_EQ(view->passTable->rowCount(), 2);
    // Without a fault the last cell is empty.
    EXPECT_EQ(row(0), QStringList({ "2026-12-02 09:59:30", "ORVANE", "7.5°", "3", "1", "12.5 dB", "" }));
    // The elevation is rounded to one decimal, 42.25 to 42.3, and a pass without a signal-to-noise
    // figure shows a dash instead of a zero.
    EXPECT_EQ(row(1), QStringList({ "2026-12-01 09:59:00", "ORVANE", "42.3°", "2", "0", "–", "stopped before LOS" }));
    EXPECT_EQ(view->frames().rowCount(), 0); // none chosen yet

    const auto frameTimes = [&] {
        QStringList times;
        for (int r = 0; r < view->frames().rowCount(); ++r)
            times << view->frames().index(r, 0).data().toString();
        return times;
    };
    // Row 1 is the older pass, since the newest is on top.
    view->passTable->selectRow(1);
    EXPECT_EQ(frameTimes(), QStringList({ "2026-12-01T10:01:00Z", "2026-12-01T10:00:00Z" }));
    view->passTable->selectRow(0);
    EXPECT_EQ(frameTimes(),
        QStringList(
            { "2026-12-02T10:03:00Z", "2026-12-02T10:02:00Z", "2026-12-02T10:01:00Z", "2026-12-02T10:00:00Z" }));
    // A refresh after the next pass keeps the chosen one chosen.
    window->refresh();
    // The refresh reads the passes again, yet the chosen row and its four frames have to stay.
    EXPECT_EQ(view->passTable->currentRow(), 0);
    EXPECT_EQ(view->frames().rowCount(), 4);
}

TEST_F(HistoryWindowTest, ALongStatusIsCutWithAnEllipsisAndWhollyInItsTooltip)
{
    window->show();
    const int widthBefore = window->width();
    // Twelve nested folders of 22 characters each make the path over 260 characters long, more
    // than the label can show in one line.
    const QString deep = dir.filePath(QString("very long folder name/").repeated(12) + "out.csv");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(deep).path()));
    ASSERT_TRUE(window->exportRows(deep, history::ExportFormat::Csv, false));
    const QString text = window->statusLabel->text();
    ASSERT_TRUE(text.contains(QDir::toNativeSeparators(deep)));
    // text() still gives the whole message; shownText() is the part that is drawn.
    EXPECT_EQ(window->statusLabel->toolTip(), text);
    EXPECT_TRUE(window->statusLabel->shownText().endsWith(u'…')) << window->statusLabel->shownText().toStdString();
    // Measured in the label's own font, the cut text has to fit inside its contents.
    EXPECT_LE(window->statusLabel->fontMetrics().horizontalAdvance(window->statusLabel->shownText()),
        window->statusLabel->contentsRect().width());
    // A wider window would come only with the next layout, so pending events are handled before
    // the width is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->width(), widthBefore); // the text does not widen the window
}

TEST_F(HistoryWindowTest, AnExportThatCannotBeWrittenSaysWhyAndLeavesNoFile)
{
    // The folders of this path do not exist and the export does not create them, so the file
    // cannot be opened for writing.
    const QString path = dir.filePath("missing/folder/out.csv");
    EXPECT_FALSE(window->exportRows(path, history::ExportFormat::Csv, false));
    ASSERT_EQ(toolkit.messages.size(), 1);
    EXPECT_TRUE(toolkit.messages[0].contains(QDir::toNativeSeparators(path))) << toolkit.messages[0].toStdString();
    // A failed export must not leave an empty or half-written file that could be taken for a good
    // one.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(HistoryWindowTest, ImportNamesEachBadFileAndGoesOnWithTheRest)
{
    // A paste log of the program's own (local time in its name) and a file that is none.
    const QString log = dir.filePath("old/orvanecw2025815_123456_log.txt");
    // The folder has to exist before the files in it can be opened.
    QDir().mkpath(dir.filePath("old"));
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::WriteOnly));
    logFile.write((FramesText(20, 2).replace(u'\n', QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
    logFile.close();
    const QString other = dir.filePath("old/notes.txt");
    QFile otherFile(other);
    ASSERT_TRUE(otherFile.open(QIODevice::WriteOnly));
    otherFile.write("shopping list\r\n");
    otherFile.close();

    // The bad file comes first, so the log is reached only if the import goes on after a failure.
    feature->importFiles({ other, log });
    ASSERT_EQ(toolkit.messages.size(), 1);
    const QString summary = toolkit.messages[0];
    EXPECT_TRUE(summary.startsWith("Imported 2 new frames from 1 of 2 files.")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("notes.txt")) << summary.toStdString();
    // The window shows them at once.
    EXPECT_EQ(window->model().rowCount(), 9);
    // The source is the name of the file without its folder.
    EXPECT_GE(window->sourceBox->findText("orvanecw2025815_123456_log.txt"), 1);
}

} // namespace
} // namespace orvanedec::test

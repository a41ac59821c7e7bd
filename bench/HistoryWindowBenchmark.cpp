// SPDX-License-Identifier: GPL-3.0-or-later
// Prints how long the History window takes over a million stored frames
// beside the same over a thousand: opening it with one channel charted over
// all time, and changing the chart's range. Not a test: the figures go into
// the README. orvanedec_history_window_benchmark [DATABASE] keeps (or reuses)
// the filled database at DATABASE.
#include "HistorySample.h"
#include "history/Queries.h"
#include "ui/history/HistoryChartView.h"
#include "ui/history/HistoryTableModel.h"
#include "ui/history/HistoryWindow.h"
#include "ui/toolkit/Fonts.h"
#include "ui/toolkit/Toolkit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineSeries>
#include <QMouseEvent>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace orvanedec;

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double timeOnce(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// Lets the window lay itself out and paint what changed.
void settle(QWidget& window)
{
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    window.repaint();
}

struct Figures {
    qint64 frames = 0;
    double open = 0;
    double range = 0;
    double rangeWorst = 0;
    double jump = 0;
    double refresh = 0;
    double pick = 0;
    qsizetype points = 0;
    int pixels = 0;
};

constexpr int Runs = 7;
const qint64 FirstMs = QDateTime::fromString(QStringLiteral("2024-01-01T00:00:00Z"), Qt::ISODate).toMSecsSinceEpoch();

Figures measure(const QString& path, qint64 frames, QSettings& settings)
{
    Figures figures;
    history::Database db;
    const history::Status status = db.open(path);
    if (!status.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(status.message));
        std::exit(1);
    }
    figures.frames = history::CountRows(db, {});
    if (figures.frames < frames) {
        QElapsedTimer timer;
        timer.start();
        std::fprintf(stderr, "filling %s with %lld frames...\n", qPrintable(path), frames - figures.frames);
        bench::FillHistory(db, FirstMs + figures.frames / bench::FramesPerPass * bench::OrbitMs,
            frames - figures.frames, QStringLiteral("bench.ogg"));
        figures.frames = history::CountRows(db, {});
        std::fprintf(stderr, "filled in %.1f s\n", timer.nsecsElapsed() / 1e9);
    }

    // One more than measured: the first window of a process also sets up the chart's theme and fonts.
    std::vector<double> open;
    for (int i = 0; i <= Runs; ++i)
        open.push_back(timeOnce([&] {
            HistoryWindow window(db, settings, Toolkit::standard());
            window.resize(1180, 760);
            window.show();
            settle(window);
            figures.points = window.channelSeries(window.shownChannels().value(0))->points().size();
            figures.pixels = int(window.chartView->plotRect().width());
        }));
    open.erase(open.begin());
    figures.open = median(open);

    HistoryWindow window(db, settings, Toolkit::standard());
    window.resize(1180, 760);
    window.show();
    settle(window);
    const qint64 from = window.chartView->fromMs();
    const qint64 span = window.chartView->toMs() - from;
    // A month, a day, an hour, a minute, each at a few places, and back to everything.
    std::vector<double> ranges;
    for (const qint64 width :
        { span / 2, qint64(30) * 86'400'000, qint64(86'400'000), qint64(3'600'000), qint64(60'000) })
        for (int place = 1; place <= 3; ++place) {
            const qint64 start = from + (span - width) * place / 4;
            ranges.push_back(timeOnce([&] {
                window.chartView->setRange(start, start + width);
                window.repaint();
            }));
        }
    ranges.push_back(timeOnce([&] {
        window.chartView->resetRange();
        window.repaint();
    }));
    figures.range = median(ranges);
    figures.rangeWorst = *std::max_element(ranges.begin(), ranges.end());

    // A click on the chart over all time, which selects the nearest frame's row.
    std::vector<double> picks;
    const QRectF plot = window.chartView->plotRect();
    for (int i = 1; i <= Runs; ++i) {
        const QPointF at(plot.left() + plot.width() * i / (Runs + 1), plot.center().y());
        picks.push_back(timeOnce([&] {
            QMouseEvent press(QEvent::MouseButtonPress, at, window.chartView->viewport()->mapToGlobal(at),
                Qt::LeftButton, Qt::LeftButton, {});
            QMouseEvent release(
                QEvent::MouseButtonRelease, at, window.chartView->viewport()->mapToGlobal(at), Qt::LeftButton, {}, {});
            QApplication::sendEvent(window.chartView->viewport(), &press);
            QApplication::sendEvent(window.chartView->viewport(), &release);
            window.repaint();
        }));
    }
    figures.pick = median(picks);

    // What every paste costs while the window is open: sources, count, span and chart read again.
    std::vector<double> refreshes;
    for (int i = 0; i < Runs; ++i)
        refreshes.push_back(timeOnce([&] {
            window.refresh();
            window.repaint();
        }));
    figures.refresh = median(refreshes);

    // The table scrolled to its middle: a page read from an offset.
    std::vector<double> jumps;
    for (int i = 1; i <= Runs; ++i)
        jumps.push_back(timeOnce([&] {
            const int row = int(window.model().rowCount() * i / (Runs + 1));
            window.tableView->scrollTo(window.model().index(row, 0));
            window.tableView->repaint();
        }));
    figures.jump = median(jumps);
    return figures;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    InstallFontSubstitutes();
    QTemporaryDir scratch;
    QSettings settings(scratch.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    const QString big = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.filePath(QStringLiteral("million.sqlite"));

    const Figures small = measure(scratch.filePath(QStringLiteral("thousand.sqlite")), 1'000, settings);
    const Figures large = measure(big, 1'000'000, settings);

    std::printf(
        "platform: %s, median of %d runs; one channel charted\n", qPrintable(QGuiApplication::platformName()), Runs);
    std::printf("%-44s %12s %12s %8s %8s\n", "", "1,000", "1,000,000", "ratio", "target");
    std::printf("%-44s %12lld %12lld\n", "stored frames", small.frames, large.frames);
    std::printf("%-44s %9.1f ms %9.1f ms %7.2fx %8s\n", "open the window, chart over all time", small.open, large.open,
        large.open / small.open, "300 ms");
    std::printf("%-44s %9.1f ms %9.1f ms %7.2fx %8s\n", "change the chart's range", small.range, large.range,
        large.range / small.range, "100 ms");
    std::printf("%-44s %9.1f ms %9.1f ms\n", "  worst range change", small.rangeWorst, large.rangeWorst);
    std::printf("%-44s %9.1f ms %9.1f ms %7.2fx\n", "table scrolled to a far row", small.jump, large.jump,
        large.jump / small.jump);
    std::printf("%-44s %9.1f ms %9.1f ms %7.2fx\n", "click on the chart, its row selected", small.pick, large.pick,
        large.pick / small.pick);
    std::printf("%-44s %9.1f ms %9.1f ms %7.2fx\n", "window read again after a paste", small.refresh, large.refresh,
        large.refresh / small.refresh);
    std::printf("%-44s %5lld / %-4d %5lld / %-4d\n", "points drawn / plot pixels", qint64(small.points), small.pixels,
        qint64(large.points), large.pixels);
    return 0;
}

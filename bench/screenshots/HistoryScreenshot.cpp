// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the History window over a few days of made-up passes, with two
// channels charted and limits on one, and saves it as a PNG (run under Xvfb):
// orvanedec_history_screenshot OUT.png
#include "HistorySample.h"
#include "ui/history/HistoryChartView.h"
#include "ui/history/HistoryTableModel.h"
#include "ui/history/HistoryWindow.h"
#include "ui/toolkit/Fonts.h"
#include "ui/toolkit/ProgramImages.h"
#include "ui/toolkit/Toolkit.h"

#include <QApplication>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

// Fills a scratch database with generated passes, opens the History window on it with two channels
// shown, and grabs the window into the PNG once the event loop has had time to draw it. The
// database, the settings and the window are set up in that order, as the window takes both of the
// others. The exit status is 2 without an output path, 1 when the database cannot be opened or the
// image cannot be saved, else 0.
int main(int argc, char* argv[])
{
    using namespace orvanedec;
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    InstallFontSubstitutes();
    QApplication::setWindowIcon(ProgramIcon());

    // Declared before the database and the settings, so it is destroyed after them and its files
    // are closed before the folder goes.
    QTemporaryDir scratch;
    history::Database db;
    if (const history::Status status = db.open(scratch.filePath(QStringLiteral("history.sqlite"))); !status.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(status.message));
        return 1;
    }
    const qint64 first = QDateTime::fromString(QStringLiteral("2026-12-18T00:00:00Z"), Qt::ISODate).toMSecsSinceEpoch();
    // Four days of passes: a few orbits apart, each heard at another point of its orbit.
    for (qint64 start = first, k = 0; start < first + 4 * 86'400'000;
         start += 3 * bench::OrbitMs + (k++ * 37 % 90) * 60'000) {
        // The gap after pass k is three orbits plus k * 37 % 90 minutes: 0, 37, 74, then 111 % 90
        // = 21.
        QList<history::FrameRecord> records;
        const QString source
            = QStringLiteral("orvane_%1.ogg")
                  .arg(QDateTime::fromMSecsSinceEpoch(start, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")));
        for (int i = 0; i < bench::FramesPerPass; ++i) {
            const qint64 ms = start + i * bench::FrameStepMs;
            if (auto record = history::RecordFromLine(
                    bench::HistoryLine(ms, first), QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), source, false))
                records << *record;
        }
        history::StoreImportedFrames(db, records, source);
    }

    QSettings settings(scratch.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    HistoryWindow window(db, settings, Toolkit::standard());
    ChannelLimits limits {};
    limits[2].low = 13.5;
    limits[2].high = 13.85;
    window.setLimits(limits);
    window.setShownChannels({ 2, 10 });
    window.resize(1240, 780);
    window.move(0, 0);
    window.show();
    window.tableView->selectRow(40);
    window.tableView->setCurrentIndex(window.model().index(40, 0));

    int status = 1;
    // The grab has to wait for the event loop, as nothing is painted before exec() runs.
    QTimer::singleShot(800, &app, [&] {
        status = window.grab().save(out) ? 0 : 1;
        QApplication::exit(status);
    });
    QApplication::exec();
    return status;
}

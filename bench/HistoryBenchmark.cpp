// SPDX-License-Identifier: GPL-3.0-or-later
// Prints how fast the telemetry history stores a paste, exports a million
// rows and decimates a channel over a million frames, each beside the same
// work on a hundred frames, in one run. Not a test: the figures go into the
// README.
#include "SamplePaste.h"

#include "history/Export.h"
#include "history/Migrations.h"
#include "history/Queries.h"
#include "history/Store.h"

#include "core/CwParser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace orvanedec;

namespace {

// The samples come by value, so sorting leaves the caller's order alone. At least one is needed,
// since an empty list has no element 0. Of 15 samples it returns index 7, of 3 index 1; an even
// count gives the upper of the two middle ones.
double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Runs the work again and again without undoing anything between runs, so work that writes to the
// database leaves the effects of all its runs behind. The median keeps one slow run, such as the
// first with cold caches, from moving the figure. runs must be at least 1.
double Milliseconds(const std::function<void()>& work, int runs = 15)
{
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return Median(samples);
}

// Stripping the spaces gives the form that both RecordFromLine and the recorder are handed here.
QStringList PasteLines(int frames, int first)
{
    QStringList lines;
    for (const QString& line : bench::SamplePaste(frames, first).split(u'\n'))
        lines << QString::fromStdString(WithoutSpaces(line.toStdString()));
    return lines;
}

// Passes of 50 frames 7 s apart, one every 97 minutes: a million frames are
// some four years of a station's reception. Stored with the program's own
// insert, triggers and all, in one transaction.
bool Fill(history::Database& db, int frames, const QDateTime& start)
{
    QSqlQuery begin(db.connection());
    // Without one transaction around the loop, SQLite would commit each insert by itself, and
    // filling would take far longer.
    begin.exec(QStringLiteral("BEGIN"));
    QSqlQuery insert(db.connection());
    QStringList columns;
    QStringList values;
    // Builds "raw0, v0, raw1, v1" and so on. The values are bound by position, so the loop below
    // has to bind raw before value, channel by channel, in this same order.
    for (int c = 0; c < history::ChannelCount; ++c) {
        columns << QStringLiteral("raw%1, v%1").arg(c);
        values << QStringLiteral("?, ?");
    }
    insert.prepare(QStringLiteral("INSERT INTO frames (received_ms, source, line, %1) VALUES (?, ?, ?, %2)")
                       .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))));
    // Parsed lines repeat after 256 frames; what tells the repeats apart is their time and the
    // swing applied to the values.
    const QStringList lines = PasteLines(256, 0);
    for (int i = 0; i < frames; ++i) {
        // Frame 120 is number 20 of pass 2: 2 * 97 minutes plus 20 * 7 s, so 3 h 16 min 20 s after
        // start. The casts to qint64 come before the multiplications because the milliseconds of a
        // long fill don't fit an int.
        const qint64 t = start.toMSecsSinceEpoch() + qint64(i / 50) * 97 * 60 * 1000 + qint64(i % 50) * 7000;
        const auto record = history::RecordFromLine(lines[i % 256], start, QStringLiteral("paste"), false);
        insert.addBindValue(t);
        insert.addBindValue(i % 10 == 0 ? QStringLiteral("live") : QStringLiteral("paste"));
        insert.addBindValue(record->line);
        for (int c = 0; c < history::ChannelCount; ++c) {
            const auto ci = static_cast<std::size_t>(c);
            insert.addBindValue(record->raw[ci]);
            // A slow seasonal swing over the stored readings.
            insert.addBindValue(record->values[ci] * (1.0 + 0.1 * std::sin(static_cast<double>(t) / 3.15e9)));
        }
        // Returning here leaves the transaction uncommitted; Measure then ends the process, so no
        // partly filled history is measured.
        if (!insert.exec()) {
            std::fprintf(stderr, "fill: %s\n", qPrintable(insert.lastError().text()));
            return false;
        }
    }
    // Inserted around the store, so the chart summary is built in one go.
    return QSqlQuery(db.connection()).exec(history::SummaryRebuild())
        && QSqlQuery(db.connection()).exec(QStringLiteral("COMMIT"));
}

struct Figures {
    double storeMs = 0;
    double repasteMs = 0;
    double exportRowsPerSecond = 0;
    double decimateAllMs = 0;
    double decimateMonthMs = 0;
    double decimateDayMs = 0;
    double firstPageMs = 0;
    double countMs = 0;
};

// The order matters: fill, note the last time, store the pastes, then read. The export and the
// count therefore also cover what the recorder added.
Figures Measure(history::Database& db, int frames, const QString& scratch)
{
    Figures f;
    const QDateTime start(QDate(2022, 1, 1), QTime(0, 0), Qt::UTC);
    if (!Fill(db, frames, start))
        std::exit(1);
    // Read before any paste is stored, so the paste times count from the last filled frame and the
    // month and day ranges end there.
    const auto span = history::QueryTimeSpan(db, {});
    const QDateTime last = span->lastUtc;

    history::PassRecorder recorder(db);
    quint64 pass = 0;
    int first = 0;
    // Each paste new frames, an hour after the last one stored.
    f.storeMs = Milliseconds([&] {
        history::PassFrames paste;
        paste.pass = ++pass;
        paste.newPass = true;
        paste.decodedUtc = last.addSecs(3600 * static_cast<qint64>(pass));
        // Moving first on by 51 gives each run other frames: the first run starts at 51, the
        // fifteenth at 765.
        paste.lines = PasteLines(51, first += 51);
        recorder.record(paste);
    });
    f.repasteMs = Milliseconds([&] {
        history::PassFrames paste;
        paste.pass = ++pass;
        paste.newPass = true;
        // The time and first of the last of the 15 runs above, so the recorder gets frames it has
        // already stored, under a new pass number. The 15 must follow the default of Milliseconds.
        paste.decodedUtc = last.addSecs(3600 * 15);
        paste.lines = PasteLines(51, first);
        recorder.record(paste);
    });

    QFile out(scratch);
    out.open(QIODevice::WriteOnly);
    qint64 rows = 0;
    const double exportMs = Milliseconds(
        [&] {
            // Each run overwrites the file from its beginning, so it doesn't grow with the number
            // of runs.
            out.seek(0);
            rows = history::ExportFrames(db, {}, history::ExportFormat::Csv, out).rows;
        },
        frames > 10000 ? 3 : 15);
    // A million rows in 2000 ms make 500,000 rows per second.
    f.exportRowsPerSecond = static_cast<double>(rows) / (exportMs / 1000.0);

    constexpr int Columns = 1920;
    f.decimateAllMs = Milliseconds([&] { history::QueryDecimated(db, 6, {}, Columns); });
    // The hundred frames span under two hours, so there both this range and the day's hold the
    // whole fill. In the million, a day holds about 15 passes, some 750 frames.
    const history::RowFilter month { last.addDays(-30), last, {} };
    f.decimateMonthMs = Milliseconds([&] { history::QueryDecimated(db, 6, month, Columns); });
    const history::RowFilter day { last.addDays(-1), last, {} };
    f.decimateDayMs = Milliseconds([&] { history::QueryDecimated(db, 6, day, Columns); });
    f.firstPageMs = Milliseconds([&] { history::QueryRows(db, {}, 200); });
    f.countMs = Milliseconds([&] { history::CountRows(db, {}); });
    return f;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // --quick: ten thousand frames instead of a million, for a first look.
    const bool quick = argc > 1 && qstrcmp(argv[1], "--quick") == 0;
    const int Many = quick ? 10'000 : 1'000'000;
    constexpr int Few = 100;

    // Declared after dir, so both are destroyed before the directory and its files are deleted.
    history::Database small;
    history::Database large;
    if (!small.open(dir.filePath(QStringLiteral("few.sqlite"))).ok()
        || !large.open(dir.filePath(QStringLiteral("many.sqlite"))).ok())
        return 1;
    QElapsedTimer fill;
    fill.start();
    const Figures few = Measure(small, Few, dir.filePath(QStringLiteral("few.csv")));
    const Figures many = Measure(large, Many, dir.filePath(QStringLiteral("many.csv")));
    std::printf("(%d frames stored and measured in %.0f s)\n\n", Many, static_cast<double>(fill.elapsed()) / 1000.0);

    std::printf("| What | %d frames | %d frames | ratio | aim |\n|---|---|---|---|---|\n", Few, Many);
    // The ratio is the large history's time over the small one's: 2 ms against 3 ms prints 1.50 x,
    // and a figure near 1 means the cost hardly grows with the history. The aim is only printed;
    // missing it doesn't change the exit status.
    auto row = [](const char* what, double a, double b, const char* unit, const char* aim) {
        std::printf("| %s | %.2f %s | %.2f %s | %.2f x | %s |\n", what, a, unit, b, unit, b / a, aim);
    };
    row("store a new 51-frame paste", few.storeMs, many.storeMs, "ms", "under 5 ms");
    row("store the same paste again", few.repasteMs, many.repasteMs, "ms", "under 5 ms");
    // A rate, so here a higher ratio is better, unlike in the other rows.
    std::printf("| export all to CSV | %.0f rows/s | %.0f rows/s | %.2f x | at least 200000 rows/s |\n",
        few.exportRowsPerSecond, many.exportRowsPerSecond, many.exportRowsPerSecond / few.exportRowsPerSecond);
    row("one channel, all time, 1920 columns", few.decimateAllMs, many.decimateAllMs, "ms", "under 50 ms");
    row("one channel, last 30 days", few.decimateMonthMs, many.decimateMonthMs, "ms", "under 50 ms");
    row("one channel, last day", few.decimateDayMs, many.decimateDayMs, "ms", "under 50 ms");
    row("newest 200 rows", few.firstPageMs, many.firstPageMs, "ms", "");
    row("count all rows", few.countMs, many.countMs, "ms", "");
    return 0;
}

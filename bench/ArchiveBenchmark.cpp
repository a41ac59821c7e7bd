// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli decode-audio over an archive of recordings, side by side in
// one run: 1 to 12 jobs without a database (the decoders alone) and with one
// (the decoders and the one writer), and the frames stored beside the sum of
// what each file gives decoded alone. Not a test: the figures go into the README.
//
// Beside the threads of one process, the same files split among N processes
// of one job each: the other way to decode side by side.
//
//   orvanedec_archive_benchmark [FILES [MINUTES [JOBS,... [KEEP_DIR [ROUNDS]]]]]
#include "history/Database.h"
#include "tests/support/BeaconAudio.h"
#include "tests/support/RecordingWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using orvanedec::testsupport::BeaconAudio;
using orvanedec::testsupport::BeaconAudioOptions;

// A pass as a ground station records it: 25-group frames 12 s apart at -6 dB
// in 2500 Hz, the tone drifting 300 Hz, 48 kHz 16-bit mono FLAC.
bool MakeRecording(const QString& path, int index, double minutes)
{
    BeaconAudioOptions options;
    options.snrDb = -6.0;
    options.driftHz = 300.0;
    options.pauseSeconds = 12.0;
    options.seed = static_cast<std::uint64_t>(index) + 1;
    std::vector<std::string> texts;
    const double length = minutes * 60.0;
    const double perFrame = BeaconAudio(options, { orvanedec::testsupport::beaconFrameText(1) }).seconds()
        - options.leadSeconds - options.tailSeconds + options.pauseSeconds;
    while (options.leadSeconds + perFrame * static_cast<double>(texts.size() + 1) < length)
        texts.push_back(
            orvanedec::testsupport::beaconFrameText(static_cast<std::uint64_t>(index) * 100 + texts.size()));
    const double keyed = BeaconAudio(options, texts).seconds();
    options.tailSeconds = std::max(0.0, length - keyed + options.tailSeconds);
    BeaconAudio audio(options, texts);
    const std::string error
        = orvanedec::testsupport::WriteRecording(path.toStdString(), audio, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    if (!error.empty())
        std::fprintf(stderr, "writing %s: %s\n", qPrintable(path), error.c_str());
    return error.empty();
}

struct Run {
    double seconds = 0.0;
    int status = -1;
    QByteArray out;
};

Run Cli(const QStringList& arguments)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(ORVANEDEC_CLI), QStringList { QStringLiteral("decode-audio") } + arguments);
    process.waitForFinished(-1);
    Run run;
    run.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    return run;
}

// N processes of one job each, the files dealt out among them in turn.
double Processes(const QStringList& paths, int n)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    QElapsedTimer clock;
    clock.start();
    for (int p = 0; p < n; ++p) {
        QStringList arguments { QStringLiteral("decode-audio"), QStringLiteral("--jobs"), QStringLiteral("1") };
        for (qsizetype i = p; i < paths.size(); i += n)
            arguments << paths[i];
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->setStandardOutputFile(QProcess::nullDevice());
        processes.back()->start(QStringLiteral(ORVANEDEC_CLI), arguments);
    }
    for (auto& process : processes)
        process->waitForFinished(-1);
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

qint64 StoredFrames(const QString& path)
{
    orvanedec::history::Database db;
    if (!db.open(path).ok())
        return -1;
    QSqlQuery query(db.connection());
    if (!query.exec(QStringLiteral("SELECT coalesce(sum(seen), 0) FROM frames")) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

QString LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(u' ', 0, 2) : QString();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int files = arguments.value(1, QStringLiteral("48")).toInt();
    const double minutes = arguments.value(2, QStringLiteral("5")).toDouble();
    const int rounds = arguments.value(5, QStringLiteral("3")).toInt();
    std::vector<int> jobs;
    for (const QString& n : arguments.value(3, QStringLiteral("1,2,4,8,12")).split(u','))
        jobs.push_back(n.toInt());

    QTemporaryDir scratch;
    const QDir archive(arguments.value(4).isEmpty() ? scratch.filePath(QStringLiteral("archive")) : arguments[4]);
    QDir().mkpath(archive.path());
    std::printf("Writing %d recordings of %.0f minutes...\n", files, minutes);
    std::fflush(stdout);
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("satnogs_%1_2026-12-%2T%3-00-00.flac")
                                 .arg(9000000 + i)
                                 .arg(1 + i / 24, 2, 10, QChar(u'0'))
                                 .arg(i % 24, 2, 10, QChar(u'0'));
        paths << archive.filePath(name);
        // A kept archive is used again as it is.
        if (!QFileInfo::exists(paths.back()) && !MakeRecording(paths.back(), i, minutes))
            return 1;
    }

    // What each file gives decoded alone, each in a process of its own.
    qint64 alone = 0;
    for (const QString& path : paths) {
        const Run run = Cli({ path });
        alone += run.out.count('\n');
    }

    // Each kind of run for each job count, ROUNDS times in a rotating order,
    // so that the load of other programs falls on all alike; medians are shown.
    std::printf("load average before: %s; %d cores\n", qPrintable(LoadAverage()), QThread::idealThreadCount());
    struct Row {
        std::vector<double> decode, processes, store, writer;
        qint64 stored = -1;
        bool ok = true;
    };
    std::vector<Row> rows(jobs.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            const std::size_t j = (k + static_cast<std::size_t>(round)) % jobs.size();
            const int n = jobs[j];
            Row& row = rows[j];
            const Run decode = Cli({ QStringLiteral("--jobs"), QString::number(n), archive.path() });
            row.decode.push_back(decode.seconds);
            row.processes.push_back(Processes(paths, n));
            const QString db = scratch.filePath(QStringLiteral("history-%1-%2.sqlite").arg(n).arg(round));
            const Run store
                = Cli({ QStringLiteral("--db"), db, QStringLiteral("--jobs"), QString::number(n), archive.path() });
            row.store.push_back(store.seconds);
            // The writer's own time, as the run reports it.
            const qsizetype at = store.out.lastIndexOf("storing took ");
            row.writer.push_back(at < 0 ? -1.0 : store.out.mid(at + 13).split(' ').front().toDouble());
            const qint64 stored = StoredFrames(db);
            row.ok = row.ok && decode.status == 0 && store.status == 0 && (row.stored < 0 || row.stored == stored);
            row.stored = stored;
            QFile::remove(db);
        }
    }
    std::printf("load average after: %s\n\n", qPrintable(LoadAverage()));
    const double audioHours = files * minutes / 60.0;
    std::printf("%d recordings, %.1f h of audio, %d rounds; %lld whole frames when each file is decoded alone\n\n",
        files, audioHours, rounds, static_cast<long long>(alone));
    std::printf("| jobs | decode only | x one job | x real time | N processes of one job | decode and store | "
                "writer busy | frames stored |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    const double one = Median(rows.front().decode);
    for (std::size_t j = 0; j < rows.size(); ++j) {
        const Row& row = rows[j];
        const double decode = Median(row.decode), processes = Median(row.processes), store = Median(row.store),
                     writer = Median(row.writer);
        std::printf(
            "| %d | %.2f s | %.2f (%.0f %% of %d) | %.0f | %.2f s (x %.2f) | %.2f s (x %.2f) | %.2f s (%.1f %%) "
            "| %lld of %lld%s |\n",
            jobs[j], decode, one / decode, 100.0 * one / decode / jobs[j], jobs[j], audioHours * 3600.0 / decode,
            processes, one / processes, store, one / store, writer, 100.0 * writer / store,
            static_cast<long long>(row.stored), static_cast<long long>(alone),
            row.ok ? "" : " (a run failed or differed)");
    }
    return 0;
}

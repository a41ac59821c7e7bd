// SPDX-License-Identifier: GPL-3.0-or-later
// The unattended station as it runs: orvanedec-cli station as a process,
// between passes and during them. A few whole passes from the pass simulator
// are played at real time over loopback UDP into a station whose element set
// puts a pass under way; each is decoded offline too, in one go as a
// recording, and the two are compared: every frame the offline decode finds
// stored, its time within 0.1 s of the keyed time, none stored twice. The
// station's processor time and resident memory come from /proc of the
// process, between passes (a station that sleeps) and during them (live
// decoding plus recording). Not a test: the figures go into the README.
//
//   orvanedec_station_benchmark [PASSES [SLEEP_SECONDS [MAX_ELEVATION]]]
#include "bench/PassSimulator.h"
#include "cw/StreamDecoder.h"
#include "orbit/GroundStation.h"
#include "orbit/Sgp4.h"
#include "orbit/Tle.h"
#include "tests/receive/UdpSender.h"
#include "tests/support/FreshElementSet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include <signal.h>
#include <unistd.h>

using namespace orvanedec;

namespace {

using testsupport::FreshElementSet;

double NowUnix()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Processor seconds (user and system) and resident megabytes of a process, from /proc.
struct Usage {
    double cpuSeconds = 0;
    double residentMb = 0;
    double peakMb = 0;
};

Usage UsageOf(qint64 pid)
{
    Usage usage;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromLatin1(stat.readAll());
        // The fields after the command's name, which may hold spaces, in parentheses.
        const QStringList fields = text.mid(text.lastIndexOf(u')') + 2).split(u' ');
        const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
        if (fields.size() > 12)
            usage.cpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) / tick;
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QString& line : QString::fromLatin1(status.readAll()).split(u'\n')) {
            const QStringList parts = line.simplified().split(u' ');
            if (parts.size() >= 2 && parts[0] == QLatin1String("VmRSS:"))
                usage.residentMb = parts[1].toDouble() / 1024.0;
            if (parts.size() >= 2 && parts[0] == QLatin1String("VmHWM:"))
                usage.peakMb = parts[1].toDouble() / 1024.0;
        }
    return usage;
}

class Station {
public:
    Station(const QString& dir, const orbit::Geodetic& where, const QStringList& more)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/data"));
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral(ORVANEDEC_CLI),
            QStringList { QStringLiteral("station"), QStringLiteral("--tle"), dir + QStringLiteral("/sat.tle"),
                QStringLiteral("--lat"), QString::number(where.latitudeDeg, 'f', 6), QStringLiteral("--lon"),
                QString::number(where.longitudeDeg, 'f', 6), QStringLiteral("--db"),
                dir + QStringLiteral("/history.sqlite") }
                + more);
        process_.waitForStarted();
    }

    // Waits for a line matching pattern; its match, or none when the process ended first.
    QRegularExpressionMatch waitFor(const QRegularExpression& pattern, int ms = 30000)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
            out_ += QString::fromUtf8(process_.readAllStandardOutput());
            const QRegularExpressionMatch match = pattern.match(out_);
            if (match.hasMatch())
                return match;
            process_.waitForReadyRead(100);
        }
        return pattern.match(out_);
    }

    void stop()
    {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        process_.waitForFinished(30000);
        out_ += QString::fromUtf8(process_.readAllStandardOutput());
    }

    qint64 pid() const { return process_.processId(); }
    const QString& out() const { return out_; }
    QString err() { return QString::fromUtf8(process_.readAllStandardError()); }

private:
    QProcess process_;
    QString out_;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int passes = args.size() > 1 ? args[1].toInt() : 2;
    const double sleepSeconds = args.size() > 2 ? args[2].toDouble() : 60.0;
    const double maxElevation = args.size() > 3 ? args[3].toDouble() : 12.0;

    QTemporaryDir dir;
    // An element set made now, with the station under the satellite `ahead`
    // seconds from now: the pass is under way, and runs on for that long and
    // five minutes more. Half a world away none comes for a while.
    const auto placeStation = [&dir](double ahead, orbit::Geodetic* under) {
        const double now = NowUnix();
        const auto [line1, line2] = FreshElementSet(now);
        orbit::Tle tle;
        std::string error;
        if (!orbit::ParseTle("TESTSAT", line1, line2, &tle, &error))
            return false;
        auto model = orbit::Sgp4::Create(tle, &error);
        QFile file(dir.filePath(QStringLiteral("sat.tle")));
        if (!model || !file.open(QIODevice::WriteOnly))
            return false;
        file.write(("TESTSAT\n" + line1 + "\n" + line2 + "\n").c_str());
        orbit::StateVector state;
        model->propagate(model->minutesSinceEpoch(now + ahead), &state);
        *under = orbit::SubSatellitePoint(orbit::TemeToEcef(state, now + ahead).position);
        under->altitudeM = 0;
        return true;
    };
    orbit::Geodetic under;
    if (!placeStation(60, &under))
        return 1;
    const orbit::Geodetic away { -under.latitudeDeg, std::remainder(under.longitudeDeg + 180, 360), 0 };

    // Between passes: a station that sleeps.
    Usage asleep;
    {
        Station station(dir.path(), away, { QStringLiteral("--udp"), QStringLiteral("0") });
        if (!station.waitFor(QRegularExpression(QStringLiteral("sleeping until then"))).hasMatch()) {
            std::fprintf(
                stderr, "the station did not sleep: %s%s\n", qPrintable(station.out()), qPrintable(station.err()));
            return 1;
        }
        const Usage before = UsageOf(station.pid());
        const double from = NowUnix();
        QDeadlineTimer wait(static_cast<qint64>(sleepSeconds * 1000));
        while (!wait.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 200);
        asleep = UsageOf(station.pid());
        asleep.cpuSeconds = (asleep.cpuSeconds - before.cpuSeconds) / (NowUnix() - from);
        station.stop();
    }

    std::printf("| pass | audio | CPU during the pass (live decoding + recording) | resident | offline frames | stored "
                "| missing | stored twice | worst stored - keyed |\n|---|---|---|---|---|---|---|---|---|\n");
    int missingAll = 0;
    int twiceAll = 0;
    qint64 worstAll = 0;
    double busiest = 0;
    double largest = asleep.residentMb;
    for (int p = 0; p < passes; ++p) {
        bench::PassOptions options;
        options.seed = 11 + static_cast<std::uint64_t>(p);
        options.maxElevationDeg = maxElevation;
        options.snrDb = 8.0;
        options.pathLoss = true;
        options.spinHz = 0.05;
        bench::PassSimulator simulator(options);
        std::vector<float> samples(simulator.totalSamples());
        samples.resize(simulator.render(samples.data(), samples.size()));

        // Offline: the recording decoded in one go, as decode-audio does.
        std::map<std::string, double> offline; // text: start in the recording
        cw::StreamDecoder decoder({}, nullptr, [&](const cw::DecodedFrame& f) {
            if (!f.partial)
                offline.emplace(f.text, f.start);
        });
        decoder.push(samples.data(), samples.size());
        decoder.finish();

        const QString db = dir.filePath(QStringLiteral("history.sqlite"));
        QFile::remove(db);
        // Overhead a little under five minutes from now: from just after AOS, the pass lasts the recording.
        if (simulator.seconds() > 560 || !placeStation(290, &under)) {
            std::fprintf(stderr, "a pass of %.0f s is longer than the station's pass\n", simulator.seconds());
            return 1;
        }
        const QString recordings = dir.filePath(QStringLiteral("recordings%1").arg(p));
        QDir().mkpath(recordings);
        Station station(dir.path(), under,
            { QStringLiteral("--udp"), QStringLiteral("0"), QStringLiteral("--record"), recordings });
        const QRegularExpressionMatch bound
            = station.waitFor(QRegularExpression(QStringLiteral("UDP 127.0.0.1:(\\d+)")));
        if (!bound.hasMatch()) {
            std::fprintf(
                stderr, "the station did not listen: %s%s\n", qPrintable(station.out()), qPrintable(station.err()));
            return 1;
        }
        const Usage before = UsageOf(station.pid());
        const double from = NowUnix();
        const QDateTime captured = test::Play(samples, bound.captured(1).toUShort());
        Usage during = UsageOf(station.pid());
        during.cpuSeconds = (during.cpuSeconds - before.cpuSeconds) / (NowUnix() - from);
        station.stop();

        std::map<QString, std::vector<qint64>> stored; // line: times
        {
            QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench%1").arg(p));
            sql.setDatabaseName(db);
            sql.open();
            QSqlQuery query(sql);
            query.exec(QStringLiteral("SELECT line, received_ms FROM frames WHERE partial = 0"));
            while (query.next())
                stored[query.value(0).toString()].push_back(query.value(1).toLongLong());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench%1").arg(p));
        int missing = 0;
        int twice = 0;
        qint64 worst = 0;
        for (const auto& [text, start] : offline) {
            const auto at = stored.find(QString::fromStdString(text).remove(u' '));
            if (at == stored.end()) {
                ++missing;
                continue;
            }
            twice += at->second.size() > 1;
            // The keyed time: the simulator's own start of that frame.
            double keyedStart = start;
            for (const bench::SentFrame& sent : simulator.frames())
                if (sent.text == text)
                    keyedStart = sent.start;
            const qint64 keyed = captured.toMSecsSinceEpoch() + qRound64(keyedStart * 1000.0);
            for (const qint64 t : at->second)
                worst = std::max(worst, std::abs(t - keyed));
        }
        std::size_t rows = 0;
        for (const auto& [line, times] : stored)
            rows += times.size();
        std::printf(
            "| %d | %.0f s, max el %.0f°, %.0f dB | %.2f %% of a core | %.1f MB (peak %.1f) | %zu | %zu | %d | %d "
            "| %lld ms |\n",
            p + 1, simulator.seconds(), maxElevation, options.snrDb, 100.0 * during.cpuSeconds, during.residentMb,
            during.peakMb, offline.size(), rows, missing, twice, static_cast<long long>(worst));
        std::fflush(stdout);
        missingAll += missing;
        twiceAll += twice;
        worstAll = std::max(worstAll, worst);
        busiest = std::max(busiest, during.cpuSeconds);
        largest = std::max(largest, during.peakMb);
    }
    std::printf("\n| figure | measured | reference |\n|---|---|---|\n");
    std::printf("| CPU between passes (%.0f s asleep) | %.3f %% of a core | under 0.1 %% |\n", sleepSeconds,
        100.0 * asleep.cpuSeconds);
    std::printf("| resident between passes | %.1f MB | under 50 MB |\n", asleep.residentMb);
    std::printf("| CPU during a pass, the busiest | %.2f %% of a core | under 10 %% |\n", 100.0 * busiest);
    std::printf("| resident during a pass, the largest peak | %.1f MB | under 50 MB |\n", largest);
    std::printf("| offline frames not stored | %d | 0 |\n| frames stored twice | %d | 0 |\n", missingAll, twiceAll);
    std::printf("| worst stored time - keyed time | %lld ms | within 100 ms |\n", static_cast<long long>(worstAll));
    return 0;
}

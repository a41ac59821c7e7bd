// SPDX-License-Identifier: GPL-3.0-or-later
// SGP4 propagations per second on one core beside python3-sgp4's array
// interface (same element set, same times, one run), and the time of seven
// days of passes for one satellite and station.
#include "orbit/Passes.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace orbit = orvanedec::orbit;

namespace {

// A high-drag LEO, as the beacon's satellite flies.
const char* Line1 = "1 90002U 26001A   26355.50000000  .00021473  00000-0  38211-3 0  9991";
const char* Line2 = "2 90002  51.6391 112.8840 0006703  30.5360 329.6288 15.50103472456781";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int count = 200000;
    const double days = 14;

    orbit::Tle tle;
    std::string error;
    // A line that does not parse ends the run here with status 1, before any clock has started.
    if (!orbit::ParseTle("", Line1, Line2, &tle, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const auto model = orbit::Sgp4::Create(tle, &error);
    // The grid runs from 0 to 14 * 1440 = 20160 minutes with both ends included. Dividing by count
    // - 1 puts the last of the 200000 times on 20160 and makes the step about 0.1008 minutes, or 6
    // seconds.
    std::vector<double> minutes(count);
    for (int i = 0; i < count; ++i)
        minutes[std::size_t(i)] = days * 1440.0 * i / (count - 1);
    // Both result buffers are allocated before the timed loop and reused, so the rate does not
    // include the cost of creating them.
    std::vector<orbit::StateVector> states(count);
    std::vector<orbit::Sgp4Error> errors(count);
    double ours = 0;
    // The highest rate of five runs is kept, as other work on the machine can only slow a run
    // down.
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        model->propagate(minutes, states, errors);
        ours = std::max(ours, count / Seconds(start));
    }

    QProcess python;
    // The script gets the same two lines, the number of times and the days as arguments, enough to
    // build the same grid.
    python.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(ORVANEDEC_SGP4_TIMING), QString::fromLatin1(Line1), QString::fromLatin1(Line2),
            QString::number(count), QString::number(days) });
    double theirs = 0;
    QString compiled = QStringLiteral("?");
    // Waits up to ten minutes. A failed start, a timeout or a nonzero exit all lead to the message
    // below, and the tables are then printed with a rate of 0 and "?".
    if (python.waitForFinished(600000) && python.exitCode() == 0) {
        // Expects the rate and then a flag, parted by one space. value() gives an empty string for
        // a missing field, so short output reads as 0 and "pure Python"; trimmed() drops the
        // line's end before the comparison.
        const QStringList fields = QString::fromUtf8(python.readAllStandardOutput()).split(u' ');
        theirs = fields.value(0).toDouble();
        compiled = fields.value(1).trimmed() == QLatin1String("1") ? QStringLiteral("compiled core")
                                                                   : QStringLiteral("pure Python");
    } else {
        std::fprintf(stderr, "python3-sgp4 did not run: %s\n", python.readAllStandardError().constData());
    }

    const auto station = orbit::GroundStation::FromLocator("JO62qm", 40, &error);
    const orbit::PassPredictor predictor(*model, *station);
    std::vector<double> passTimes;
    std::size_t passes = 0;
    // An odd number of runs has a true middle: after the sort, index 21 / 2 = 10 has ten times on
    // either side.
    for (int run = 0; run < 21; ++run) {
        const auto start = Clock::now();
        passes = predictor.find(tle.epochUnix, tle.epochUnix + 7 * 86400, 0).passes.size();
        passTimes.push_back(Seconds(start) * 1000);
    }
    std::sort(passTimes.begin(), passTimes.end());

    std::printf("| What | orvanedec | python3-sgp4 `sgp4_array` (%s) | ratio |\n|---|---|---|---|\n",
        compiled.toUtf8().constData());
    // The ratio prints as 0.0 when there is no rate to divide by.
    std::printf("| SGP4, %d times over %.0f days, propagations/s on one core | %.3g | %.3g | %.1f× |\n", count, days,
        ours, theirs, theirs > 0 ? ours / theirs : 0.0);
    std::printf("\n| What | median of 21 runs | target |\n|---|---|---|\n");
    std::printf("| Seven days of passes (%zu passes), one satellite and station | %.2f ms | under 20 ms |\n", passes,
        passTimes[passTimes.size() / 2]);
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the Passes window for a made-up element set from Berlin (JO62qm), a
// high pass under way, and saves it as a PNG (run under Xvfb):
// orvanedec_passes_screenshot OUT.png
#include "history/ElementSets.h"
#include "orbit/Passes.h"
#include "share/ShareSettings.h"
#include "ui/passes/PassesWindow.h"
#include "ui/toolkit/Fonts.h"
#include "ui/toolkit/ProgramImages.h"

#include <QApplication>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

// Stores one made-up element set in a scratch database, works out a moment inside a high pass from
// the same elements, and grabs the Passes window with its clock stopped at that moment. The
// settings with the station's locator are saved before the window is built on them. The exit
// status is 2 without an output path, 1 when the database, the pass search or the saving fails,
// else 0.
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

    QTemporaryDir scratch;
    history::Database db;
    if (const history::Status status = db.open(scratch.filePath(QStringLiteral("history.sqlite"))); !status.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(status.message));
        return 1;
    }
    // The same two element lines are parsed again below; they must stay alike, or the moment
    // chosen from one would not fit the passes the window works out from the other.
    const QByteArray set = "ORVANE\n"
                           "1 90002U 26001A   26355.50000000  .00021473  00000-0  38211-3 0  9991\n"
                           "2 90002  51.6391 112.8840 0006703  30.5360 329.6288 15.50103472456781\n";
    orbit::Tle tle;
    orbit::ParseTle("ORVANE", "1 90002U 26001A   26355.50000000  .00021473  00000-0  38211-3 0  9991",
        "2 90002  51.6391 112.8840 0006703  30.5360 329.6288 15.50103472456781", &tle, nullptr);
    history::StoreElementSets(db, set, QStringLiteral("orvane.tle"), tle.epochUnix + 86400);

    QSettings settings(scratch.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    share::ShareSettings sharing;
    sharing.locator = QStringLiteral("JO62qm");
    sharing.position = share::LocatorToPosition(sharing.locator);
    sharing.save(settings);

    // Two minutes into the first pass higher than 60° after a day from epoch.
    const orbit::PassPredictor predictor(
        *orbit::Sgp4::Create(tle, nullptr), *orbit::GroundStation::FromLocator("JO62qm", 0, nullptr));
    const auto passes = predictor.find(tle.epochUnix + 86400, tle.epochUnix + 3 * 86400, 60).passes;
    // front() below needs at least one pass, so a search that finds none ends here.
    if (passes.empty())
        return 1;
    const double now = passes.front().aosUnix + 150;

    PassesWindow window(db, settings);
    // The clock gives one fixed time, so the picture does not depend on when the program runs.
    window.setClock([now] { return now; });
    window.resize(980, 600);
    window.move(0, 0);
    window.show();
    window.passTable->selectRow(0);

    int status = 1;
    QTimer::singleShot(800, &app, [&] {
        status = window.grab().save(out) ? 0 : 1;
        QApplication::exit(status);
    });
    QApplication::exec();
    return status;
}

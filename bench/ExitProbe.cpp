// SPDX-License-Identifier: GPL-3.0-or-later
// The program's window as main() makes it, used as a user would just before
// quitting, then closed: "paste" pastes frames (with sharing on, a round
// starts), "listen" listens in the Receive window, "idle" does neither.
// Then it quits as the program does ("leave"), or with Qt's whole teardown
// ("teardown", as the program quit before). Prints the monotonic clock at the
// close, in nanoseconds; exit_time.py times from there to the end of the
// process. Settings and files come from the environment it gives.
#include "SamplePaste.h"
#include "SayShown.h"
#include "ui/features/FeaturesMenu.h"
#include "ui/main/Form1.h"
#include "ui/main/OutputFolderMenu.h"
#include "ui/main/Quitting.h"
#include "ui/receiver/ReceiverMenu.h"
#include "ui/receiver/ReceiverModule.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const char* use = argc > 1 ? argv[1] : "idle";
    const int closeAfterMs = argc > 2 ? std::atoi(argv[2]) : 5000;
    const bool leave = argc <= 3 || std::strcmp(argv[3], "teardown") != 0;
    QTemporaryDir files;
    std::optional<orvanedec::Form1> window;
    orvanedec::Form1& form = window.emplace(files.path());
    orvanedec::ReceiverMenu* receiver = orvanedec::AttachReceiver(form, QStringLiteral(ORVANEDEC_MODULE_DIR));
    orvanedec::FeaturesMenu* features = orvanedec::AttachFeatures(form, QStringLiteral(ORVANEDEC_MODULE_DIR));
    orvanedec::AttachOutputFolderMenu(form);
    features->attachSharing();
    orvanedec::bench::ShowAndSayShown(form);
    if (std::strcmp(use, "paste") == 0) {
        form.pasteText(orvanedec::bench::SamplePaste(3), {});
    } else if (std::strcmp(use, "listen") == 0) {
        orvanedec::ReceiverModule* module = receiver->module();
        if (!module)
            return 3;
        module->listen();
        if (auto* start = module->widget()->findChild<QPushButton*>(QStringLiteral("listenButton")))
            start->click();
    }
    QTimer::singleShot(closeAfterMs, &form, [&form] {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("closing %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fflush(stdout);
        form.close();
    });
    const int status = QApplication::exec();
    window.reset();
    files.remove();
    return leave ? orvanedec::LeaveWithoutWaiting(status) : status;
}

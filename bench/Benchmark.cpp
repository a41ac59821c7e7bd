// Prints how long orvanedec takes to start, to take a 51-frame paste and to
// take one edit of a 1 MB text, beside a bare Qt window measured in the same
// run. Not a test: the figures go into the README.
#include "SamplePaste.h"
#include "report/OutputFiles.h"
#include "ui/Fonts.h"
#include "ui/Form1.h"
#include "ui/HistoryFeature.h"
#include "ui/ShareScheduler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace {

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Child mode: build a window, show it, wait until it is exposed, say so and quit.
int showOnce(int argc, char* argv[], bool bare)
{
    QApplication app(argc, argv);
    QTemporaryDir files;
    std::optional<QSettings> settings; // the features' own, for the form only
    std::unique_ptr<QWidget> window;
    if (bare) {
        auto* box = new QPlainTextEdit;
        box->resize(924, 436);
        window.reset(box);
    } else {
        orvanedec::InstallFontSubstitutes();
        auto form = std::make_unique<orvanedec::Form1>(files.path());
        settings.emplace(files.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        orvanedec::SharingOptions sharing;
        sharing.settings = &*settings;
        orvanedec::AttachSharing(*form,
            *orvanedec::AttachHistory(*form, { files.filePath(QStringLiteral("history.sqlite")), &*settings }),
            sharing);
        window = std::move(form);
    }
    window->show();
    while (!window->windowHandle() || !window->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    return 0;
}

// From starting the process to its window being shown, in milliseconds.
double startUp(const QString& self, const char* mode)
{
    QProcess child;
    QElapsedTimer timer;
    timer.start();
    child.start(self, { QString::fromLatin1(mode) });
    child.waitForReadyRead(30000);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    child.waitForFinished(30000);
    return elapsed;
}

double timeOnce(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && (std::strcmp(argv[1], "--bare") == 0 || std::strcmp(argv[1], "--form") == 0))
        return showOnce(argc, argv, std::strcmp(argv[1], "--bare") == 0);

    QApplication app(argc, argv);
    orvanedec::InstallFontSubstitutes();
    const QString self = QCoreApplication::applicationFilePath();
    constexpr int Runs = 15;

    std::vector<double> bare, form;
    for (int i = 0; i < Runs; ++i) {
        bare.push_back(startUp(self, "--bare"));
        form.push_back(startUp(self, "--form"));
    }

    QTemporaryDir files;
    orvanedec::Form1 window(files.path());
    window.show();

    std::vector<double> paste;
    for (int i = 0; i < Runs; ++i) {
        const QString text = orvanedec::bench::SamplePaste(51, i);
        paste.push_back(timeOnce([&] { window.cwText->setPlainText(text); }));
    }

    // About 1 MB of beacon lines, then single keystrokes at its end.
    QString big;
    for (int n = 0; big.size() < 1'000'000; ++n)
        big += orvanedec::bench::SampleFrame(n) + u'\n';
    window.cwText->setPlainText(big);
    std::vector<double> edit;
    for (int i = 0; i < Runs; ++i) {
        edit.push_back(timeOnce([&] {
            QTextCursor cursor(window.cwText->document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(QStringLiteral("H"));
            QCoreApplication::processEvents();
        }));
    }

    std::printf("platform: %s, median of %d runs\n", qPrintable(QGuiApplication::platformName()), Runs);
    std::printf("start-up, bare Qt window with one text box: %8.1f ms\n", median(bare));
    std::printf("start-up, orvanedec main window:            %8.1f ms (%.2f x bare)\n", median(form),
        median(form) / median(bare));
    std::printf("51-frame paste, whole pipeline:             %8.2f ms\n", median(paste));
    std::printf("one edit of a %.1f MB CW text:               %8.1f ms (worst %.1f ms)\n", big.size() / 1e6,
        median(edit), *std::max_element(edit.begin(), edit.end()));
    return 0;
}

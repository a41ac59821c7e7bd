// SPDX-License-Identifier: GPL-3.0-or-later
// Prints how long orvanedec takes to start, to take pastes from 1 KB to
// 10 MB and one keystroke in them, beside a bare Qt window and a plain synced
// write and read-back of the same bytes, all measured in the same run, and
// its resident size after big pastes. Not a test: the figures go into the README.
#include "SamplePaste.h"
#include "report/OutputFiles.h"
#include "report/Reports.h"
#include "ui/history/HistoryFeature.h"
#include "ui/main/Form1.h"
#include "ui/main/OutputFolderMenu.h"
#include "ui/receiver/ReceiverMenu.h"
#include "ui/share/ShareScheduler.h"
#include "ui/toolkit/Fonts.h"
#include "ui/toolkit/ProgramImages.h"
#include "ui/toolkit/ProgramStyle.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

constexpr int Runs = 15;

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
        // What main() does before it shows the window, but with files and
        // history in a directory of their own.
        QApplication::setStyle(new orvanedec::ProgramStyle);
        QApplication::setWindowIcon(orvanedec::ProgramIcon());
        orvanedec::InstallFontSubstitutes();
        auto form = std::make_unique<orvanedec::Form1>(files.path());
        orvanedec::AttachReceiver(*form);
        orvanedec::AttachOutputFolderMenu(*form);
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

double timeMedian(int runs, const std::function<void()>& work)
{
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i)
        samples.push_back(timeOnce(work));
    return median(samples);
}

// The bytes the paste log holds, written, synced and read back in the same directory.
double syncedWriteAndRead(const QString& directory, const QString& text)
{
    const QByteArray bytes = QStringEncoder(QStringConverter::System)(text + orvanedec::ReportLineBreak);
    const QString path = QDir(directory).filePath(QStringLiteral("baseline.txt"));
    return timeMedian(Runs, [&] {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush())
            std::abort();
        ::fdatasync(out.handle());
        out.close();
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly) || in.readAll().size() != bytes.size())
            std::abort();
    });
}

// Lines of beacon text up to the given size, each run of them a little different.
QString beaconText(qsizetype size, int first = 0)
{
    QString text;
    for (int n = first; text.size() < size; ++n)
        text += orvanedec::bench::SampleFrame(n) + u'\n';
    return text;
}

// One frame run on by hexadecimal digits without a space up to the given
// size, the hardest line for a box that wraps at spaces.
QString singleLine(qsizetype size)
{
    QString text = orvanedec::bench::SampleFrame(0);
    while (text.size() < size)
        text += QStringLiteral("5A");
    return text;
}

void sendKey(QWidget* box, Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(box, &press);
    QCoreApplication::sendEvent(box, &release);
}

// A paste as the user makes it: everything selected, then Ctrl+V, until painted.
double pasteInto(QPlainTextEdit* box, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    QCoreApplication::processEvents();
    return timeOnce([&] {
        box->selectAll();
        sendKey(box, Qt::Key_V, QString(), Qt::ControlModifier);
        QCoreApplication::processEvents();
    });
}

double userPaste(orvanedec::Form1& window, const QString& text)
{
    return pasteInto(window.cwText, text);
}

// One letter typed at the end of the box, until painted.
double keystrokeAtEnd(orvanedec::Form1& window)
{
    window.cwText->moveCursor(QTextCursor::End);
    return timeMedian(Runs, [&] {
        sendKey(window.cwText, Qt::Key_H, QStringLiteral("H"));
        QCoreApplication::processEvents();
    });
}

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct SizeCase {
    const char* name;
    QString text;
    double paste = 0, barePaste = 0, keystroke = 0, baseline = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && (std::strcmp(argv[1], "--bare") == 0 || std::strcmp(argv[1], "--form") == 0))
        return showOnce(argc, argv, std::strcmp(argv[1], "--bare") == 0);

    QApplication app(argc, argv);
    orvanedec::InstallFontSubstitutes();
    const QString self = QCoreApplication::applicationFilePath();

    // Start-up varies most from run to run: more runs for its median.
    std::vector<double> bare, form;
    for (int i = 0; i < 3 * Runs; ++i) {
        bare.push_back(startUp(self, "--bare"));
        form.push_back(startUp(self, "--form"));
    }

    QTemporaryDir files;
    orvanedec::Form1 window(files.path());
    window.show();
    QCoreApplication::processEvents();

    std::vector<double> paste;
    for (int i = 0; i < Runs; ++i) {
        const QString text = orvanedec::bench::SamplePaste(51, i);
        paste.push_back(timeOnce([&] { window.cwText->setPlainText(text); }));
    }

    // The same paste into a bare text box of the same size and font.
    QPlainTextEdit bareBox;
    bareBox.setFont(window.cwText->font());
    bareBox.resize(window.cwText->size());
    bareBox.show();

    std::vector<SizeCase> cases;
    cases.push_back({ "1 KB", beaconText(1000) });
    cases.push_back({ "1 MB", beaconText(1'000'000) });
    cases.push_back({ "10 MB", beaconText(10'000'000) });
    cases.push_back({ "1 MB, one line", singleLine(1'000'000) });
    for (SizeCase& c : cases) {
        c.baseline = syncedWriteAndRead(files.path(), c.text);
        window.clearButton->click();
        c.paste = userPaste(window, c.text);
        c.barePaste = pasteInto(&bareBox, c.text);
        c.keystroke = keystrokeAtEnd(window);
        window.clearButton->click();
    }

    // Resident size after one and after five different 10 MB pastes.
    window.clearButton->click();
    userPaste(window, beaconText(10'000'000, 1));
    QCoreApplication::processEvents();
    const double afterOne = residentMegabytes();
    for (int i = 2; i <= 5; ++i)
        userPaste(window, beaconText(10'000'000, i));
    QCoreApplication::processEvents();
    const double afterFive = residentMegabytes();

    std::printf("platform: %s, median of %d runs (start-up: %d)\n", qPrintable(QGuiApplication::platformName()), Runs,
        3 * Runs);
    std::printf("start-up, bare Qt window with one text box: %8.1f ms\n", median(bare));
    std::printf("start-up, orvanedec main window:            %8.1f ms (%.2f x bare)\n", median(form),
        median(form) / median(bare));
    std::printf("51-frame paste, whole pipeline:             %8.2f ms\n\n", median(paste));

    const double smallKeystroke = cases.front().keystroke;
    // A keystroke runs the whole pipeline on the whole text: the log written
    // and read back, the parse, the display.
    std::printf("| text | paste | same paste, bare Qt text box | keystroke | synced write+read | "
                "keystroke / write+read | keystroke / 1 KB keystroke |\n|---|---|---|---|---|---|---|\n");
    for (const SizeCase& c : cases)
        std::printf("| %s | %.1f ms | %.1f ms | %.2f ms | %.2f ms | %.2f x | %.1f x |\n", c.name, c.paste, c.barePaste,
            c.keystroke, c.baseline, c.keystroke / c.baseline, c.keystroke / smallKeystroke);
    std::printf("\nresident size after one 10 MB paste: %.0f MB, after five: %.0f MB (%.2f x)\n", afterOne, afterFive,
        afterFive / afterOne);
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Prints how long orvanedec takes to start, to take pastes from 1 KB to
// 10 MB and one keystroke in them, beside a bare Qt window and a plain synced
// write and read-back of the same bytes, all measured in the same run, and
// its resident size after big pastes. Not a test: the figures go into the README.
#include "SamplePaste.h"
#include "report/OutputFiles.h"
#include "report/Reports.h"
#include "ui/main/Form1.h"
#include "ui/toolkit/Fonts.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <unistd.h>

namespace {

constexpr int Runs = 15;

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// From starting the process to its window being shown, in milliseconds.
double startUp(const char* program)
{
    QProcess child;
    QElapsedTimer timer;
    timer.start();
    child.start(QString::fromLocal8Bit(program), {});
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
    QApplication app(argc, argv);
    orvanedec::InstallFontSubstitutes();

    // Start-up varies most from run to run: more runs for its median. With
    // --start-up, other builds of the program's window named after it (an
    // earlier build, kept aside) are timed in the same turns.
    const bool startUpOnly = argc > 1 && std::strcmp(argv[1], "--start-up") == 0;
    std::vector<const char*> others;
    for (int i = 2; startUpOnly && i < argc; ++i)
        others.push_back(argv[i]);
    std::vector<double> bare, form;
    std::vector<std::vector<double>> other(others.size());
    for (int i = 0; i < 3 * Runs; ++i) {
        bare.push_back(startUp(ORVANEDEC_STARTUP_BARE));
        form.push_back(startUp(ORVANEDEC_STARTUP_FORM));
        for (size_t k = 0; k < others.size(); ++k)
            other[k].push_back(startUp(others[k]));
    }
    if (startUpOnly) {
        std::printf("start-up, bare Qt window with one text box: %8.1f ms (median of %d)\n", median(bare), 3 * Runs);
        std::printf("start-up, orvanedec main window:            %8.1f ms (%.2f x bare)\n", median(form),
            median(form) / median(bare));
        for (size_t k = 0; k < others.size(); ++k)
            std::printf(
                "start-up, %s: %8.1f ms (%.2f x bare)\n", others[k], median(other[k]), median(other[k]) / median(bare));
        return 0;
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

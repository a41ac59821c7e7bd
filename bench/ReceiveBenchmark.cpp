// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver's costs, each beside its baseline in the same run: start-up
// with the receiver's menu entries (module not yet loaded), with its module
// loaded at start, and with Qt Multimedia merely linked; the live delay; then a 6-minute and a 1-hour
// recording written with libsndfile and decoded, with its peak memory.
// Not a test: the figures go into the README.
#include "SayShown.h"
#include "cw/RecordingDecoder.h"
#include "report/OutputFiles.h"
#include "tests/support/BeaconAudio.h"
#include "tests/support/RecordingWriter.h"
#include "ui/main/Form1.h"
#include "ui/receiver/ReceiverMenu.h"
#include "ui/toolkit/Fonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <spawn.h>
#include <vector>

extern char** environ;

namespace {

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

enum class Receiver { None, Menu, Loaded };

// Child: the main window, with or without the receiver's menu entries or its module loaded too.
int showForm(int argc, char* argv[], Receiver receiver)
{
    QApplication app(argc, argv);
    QTemporaryDir files;
    orvanedec::InstallFontSubstitutes();
    orvanedec::Form1 form(files.path());
    if (receiver != Receiver::None) {
        orvanedec::ReceiverMenu* menu = orvanedec::AttachReceiver(form, QStringLiteral(ORVANEDEC_MODULE_DIR));
        if (receiver == Receiver::Loaded && !menu->module())
            return 1;
    }
    orvanedec::bench::ShowAndSayShown(form);
    return 0;
}

double startUp(const QString& program, const QStringList& arguments)
{
    QProcess child;
    QElapsedTimer timer;
    timer.start();
    child.start(program, arguments);
    child.waitForReadyRead(30000);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    child.waitForFinished(30000);
    return elapsed;
}

// The process's own peak resident memory. Not getrusage: across exec it keeps the
// peak of the process image before, which for a spawned child is the parent's.
long PeakResidentKb()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    }
    if (status)
        std::fclose(status);
    return kb;
}

// Child: decode (or only read) a recording; prints seconds of audio, frames, wall seconds, peak kB.
int decodeOnly(const char* path, bool readOnly)
{
    orvanedec::cw::AudioFileError error;
    std::string message;
    auto file = orvanedec::cw::AudioFile::open(path, error, message);
    if (!file) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    int frames = 0;
    double audioSeconds = 0.0;
    if (readOnly) {
        std::vector<float> block(orvanedec::cw::RecordingDecoder::DefaultBlockSamples);
        std::size_t n, total = 0;
        while ((n = file->read(block.data(), block.size())) > 0)
            total += n;
        audioSeconds = static_cast<double>(total) / file->info().sampleRate;
    } else {
        orvanedec::cw::RecordingDecoder decoder(
            std::move(file), {}, nullptr, [&](const orvanedec::cw::DecodedFrame& f) { frames += f.partial ? 0 : 1; });
        decoder.run();
        audioSeconds = decoder.secondsDone();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %d %.6f %ld\n", audioSeconds, frames, wall, PeakResidentKb());
    return 0;
}

struct ChildRun {
    double audioSeconds = 0, wallSeconds = 0;
    int frames = 0;
    double peakMb = 0;
};

// Runs this program as a child, with an argument list, and reads what it printed.
ChildRun runChild(const char* self, std::vector<std::string> arguments)
{
    std::vector<char*> argv { const_cast<char*>(self) };
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    ChildRun run;
    if (pipe(pipeFds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid;
    if (posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ) != 0)
        return run;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    char text[256] = {};
    FILE* out = fdopen(pipeFds[0], "r");
    if (!std::fgets(text, sizeof text, out))
        text[0] = 0;
    std::fclose(out);
    int status = 0;
    waitpid(pid, &status, 0);
    long peakKb = -1;
    std::sscanf(text, "%lf %d %lf %ld", &run.audioSeconds, &run.frames, &run.wallSeconds, &peakKb);
    run.peakMb = static_cast<double>(peakKb) / 1024.0;
    return run;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--form-plain") == 0)
        return showForm(argc, argv, Receiver::None);
    if (argc > 1 && std::strcmp(argv[1], "--form") == 0)
        return showForm(argc, argv, Receiver::Menu);
    if (argc > 1 && std::strcmp(argv[1], "--form-eager") == 0)
        return showForm(argc, argv, Receiver::Loaded);
    if (argc > 2 && (std::strcmp(argv[1], "--decode") == 0 || std::strcmp(argv[1], "--read") == 0))
        return decodeOnly(argv[2], std::strcmp(argv[1], "--read") == 0);

    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const QString dir = QCoreApplication::applicationDirPath();
    const bool startOnly = argc > 1 && std::strcmp(argv[1], "--start-up") == 0;
    const bool decodeOnlyRun = argc > 1 && std::strcmp(argv[1], "--hour") == 0;
    const bool liveOnly = argc > 1 && std::strcmp(argv[1], "--live") == 0;

    if (!decodeOnlyRun && !liveOnly) {
        constexpr int Runs = 31;
        std::vector<double> bare, linked, plain, form, eager;
        const std::function<void()> starts[] = {
            [&] { bare.push_back(startUp(dir + QStringLiteral("/orvanedec_startup_plain"), {})); },
            [&] { linked.push_back(startUp(dir + QStringLiteral("/orvanedec_startup_multimedia"), {})); },
            [&] { plain.push_back(startUp(self, { QStringLiteral("--form-plain") })); },
            [&] { form.push_back(startUp(self, { QStringLiteral("--form") })); },
            [&] { eager.push_back(startUp(self, { QStringLiteral("--form-eager") })); },
        };
        // Each round in another order: a start right after another is slower or faster by its place alone.
        constexpr int Kinds = static_cast<int>(std::size(starts));
        for (int i = 0; i < Runs; ++i) {
            for (int k = 0; k < Kinds; ++k)
                starts[(i + k) % Kinds]();
        }
        const double base = median(bare);
        const QByteArray platform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ? qgetenv("QT_QPA_PLATFORM") : "xcb";
        std::printf("platform: %s, start-up, median of %d runs\n", platform.constData(), Runs);
        std::printf("  bare Qt window with one text box:              %7.1f ms\n", base);
        std::printf("  the same, linked with Qt Multimedia:           %7.1f ms (%.2f x bare)\n", median(linked),
            median(linked) / base);
        std::printf("  orvanedec without the receiver:                %7.1f ms (%.2f x bare)\n", median(plain),
            median(plain) / base);
        std::printf("  orvanedec with the receiver's menu entries:    %7.1f ms (%.2f x bare)\n", median(form),
            median(form) / base);
        std::printf("  orvanedec with the receive module loaded:      %7.1f ms (%.2f x bare)\n", median(eager),
            median(eager) / base);
    }
    if (startOnly)
        return 0;

    // The live delay: audio in blocks of a tenth of a second, as an input delivers it; for
    // each character, how much audio had come in after its end when the decoder gave it out.
    {
        orvanedec::testsupport::BeaconAudioOptions options;
        options.snrDb = 0.0;
        options.tailSeconds = 10.0;
        const std::vector<std::string> texts = { orvanedec::testsupport::beaconFrameText(3), "CQ DE JA1XYZ K",
            orvanedec::testsupport::beaconFrameText(4) };
        orvanedec::testsupport::BeaconAudio audio(options, texts);
        std::string sent, told;
        for (const std::string& text : texts)
            sent += text;
        // Until the keying clock is found the audio waits, and what was keyed meanwhile comes out at once.
        std::vector<double> delays, waited;
        double fed = 0.0;
        double clockFound = -1.0;
        orvanedec::cw::DecoderOptions live;
        live.live = true; // as the live source decodes
        orvanedec::cw::StreamDecoder decoder(
            live,
            [&](const orvanedec::cw::DecodedCharacter& c) {
                if (clockFound < 0.0)
                    clockFound = fed;
                told += c.text;
                (c.end > clockFound ? delays : waited).push_back(fed - c.end);
            },
            nullptr);
        std::vector<float> block(4800);
        while (const std::size_t n = audio.render(block.data(), block.size())) {
            fed += static_cast<double>(n) / options.sampleRate;
            decoder.push(block.data(), n);
        }
        std::sort(delays.begin(), delays.end());
        if (!delays.empty())
            std::printf("live delay from a character's end to its decoding (%zu characters at 0 dB): median %.2f s, "
                        "90 %% %.2f s, longest %.2f s; the %zu keyed before the clock was found (%.1f s in) waited "
                        "up to %.2f s; %.2f %% of the characters read wrong\n",
                delays.size(), delays[delays.size() / 2], delays[delays.size() * 9 / 10], delays.back(), waited.size(),
                clockFound, waited.empty() ? 0.0 : *std::max_element(waited.begin(), waited.end()),
                100.0 * orvanedec::testsupport::characterErrorRate(sent, told));
    }
    if (liveOnly)
        return 0;

    // Six minutes and an hour at 48 kHz, 16-bit mono WAV: frames of 25 groups with 12 s
    // between them, at -6 dB in 2500 Hz. The peak memory should not grow with the length.
    QTemporaryDir scratch;
    for (const double length : { 360.0, 3600.0 }) {
        const std::string path = scratch.filePath(QStringLiteral("recording.wav")).toStdString();
        orvanedec::testsupport::BeaconAudioOptions options;
        options.snrDb = -6.0;
        options.driftHz = 300.0;
        options.pauseSeconds = 12.0;
        std::vector<std::string> texts;
        const double perFrame
            = orvanedec::testsupport::BeaconAudio(options, { orvanedec::testsupport::beaconFrameText(1) }).seconds()
            - options.leadSeconds - options.tailSeconds + options.pauseSeconds;
        while (options.leadSeconds + perFrame * static_cast<double>(texts.size() + 1) < length)
            texts.push_back(orvanedec::testsupport::beaconFrameText(texts.size() + 1));
        const double keyed = orvanedec::testsupport::BeaconAudio(options, texts).seconds();
        options.tailSeconds = std::max(0.0, length - keyed + options.tailSeconds);
        orvanedec::testsupport::BeaconAudio audio(options, texts);
        const std::string error
            = orvanedec::testsupport::WriteRecording(path, audio, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        if (!error.empty()) {
            std::fprintf(stderr, "writing the recording: %s\n", error.c_str());
            return 1;
        }
        const ChildRun read = runChild(argv[0], { "--read", path });
        const ChildRun decoded = runChild(argv[0], { "--decode", path });
        std::printf("%.0f-second recording (48 kHz 16-bit mono WAV, %zu frames keyed at -6 dB, drifting 300 Hz):\n",
            decoded.audioSeconds, texts.size());
        std::printf("  read only:  %6.2f s, %7.0f x real time, peak resident %6.1f MB\n", read.wallSeconds,
            read.audioSeconds / read.wallSeconds, read.peakMb);
        std::printf("  decoded:    %6.2f s, %7.0f x real time, peak resident %6.1f MB, %d whole frames\n",
            decoded.wallSeconds, decoded.audioSeconds / decoded.wallSeconds, decoded.peakMb, decoded.frames);
    }
    return 0;
}

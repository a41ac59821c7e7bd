// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli listen: the beacon's frames from an SDR program's network
// audio, printed and kept as they are decoded, until SIGINT or SIGTERM.
#include "cli/AudioInputOptions.h"
#include "cli/Subcommands.h"
#include "receive/DeviceAudioSource.h"
#include "receive/FrameKeeper.h"
#include "receive/UdpAudioSource.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>

namespace orvanedec::cli {

namespace {

// Decodes live audio on a worker thread while the calling thread prints the frames and, with --db,
// keeps them. Listen checks the arguments and picks a source; Run moves it to the worker and
// connects its signals to handlers that share the start time, frame count and exit code. These
// need no lock, because the handlers are all queued to the calling thread. An end request goes the
// other way: the signal handler sets this flag, a timer sees it and asks the source to stop, and
// the source's stopped signal leaves the event loop.
std::atomic<bool> interrupted { false };

extern "C" void OnSignal(int)
{
    // A signal can arrive in the middle of other code, even inside malloc or Qt, so no Qt call is
    // made here; the timer in Run does the rest.
    interrupted = true;
}

// How often the signal flag is looked at: an end within a fifth of a second is quick enough.
constexpr int SignalPollMs = 200;

} // namespace

namespace {

// The network's and a sound input's sources say the same things; this
// prints and keeps what they say until SIGINT or SIGTERM.
template <typename Source, typename Options>
int Run(Source* source, const Options& options, const QString& sourceName, std::optional<receive::FrameKeeper>& keeper)
{
    QTextStream err(stderr);
    QThread worker;
    worker.setObjectName(QStringLiteral("live decoding"));
    source->moveToThread(&worker);
    // Run owns the source from here on. It is deleted on its own thread as that thread ends, so
    // nothing may touch it after worker.wait().
    QObject::connect(&worker, &QThread::finished, source, &QObject::deleteLater);

    QTextStream out(stdout);
    QObject here; // what the source says is handled on this thread, where the database is
    QDateTime start;
    int exitCode = 0;
    int frames = 0;
    QObject::connect(source, &Source::listening, &here, [&](const QString& description) {
        err << "orvanedec-cli listen: listening on " << description << '\n' << Qt::flush;
    });
    QObject::connect(source, &Source::streamStarted, &here, [&](const QDateTime& utc) {
        start = utc;
        if (keeper)
            keeper->begin(sourceName, utc);
    });
    // Only the UDP instance compiles this branch. A correction moves the printed times of later
    // frames; lines already printed keep theirs.
    if constexpr (std::is_same_v<Source, receive::UdpAudioSource>) {
        QObject::connect(source, &Source::startCorrected, &here, [&](const QDateTime& utc) {
            start = utc;
            if (keeper)
                keeper->setStart(utc);
        });
    }
    QObject::connect(source, &Source::frameDecoded, &here, [&](const cw::DecodedFrame& frame) {
        ++frames;
        // frame.start is in seconds after the start of the stream. 12.3456 s becomes 12346 ms,
        // rounded rather than cut.
        const QDateTime at = start.addMSecs(qRound64(frame.start * 1000.0));
        out << at.toString(Qt::ISODateWithMs) << ' ' << QString::fromStdString(frame.text)
            << (frame.partial ? "  [partial]" : "") << '\n'
            << Qt::flush;
        if (keeper) {
            const auto kept = keeper->add(frame);
            if (!kept.message.isEmpty())
                err << "orvanedec-cli listen: " << kept.message << '\n' << Qt::flush;
        }
    });
    QObject::connect(source, &Source::trouble, &here, [&](const QString& message) {
        err << "orvanedec-cli listen: " << message << '\n' << Qt::flush;
    });
    QObject::connect(source, &Source::failed, &here, [&](const QString& message) {
        err << "orvanedec-cli listen: " << message << '\n' << Qt::flush;
        // Only remembered: the loop runs on until stopped arrives, and that handler passes the
        // code to exit().
        exitCode = 1;
    });
    QObject::connect(source, &Source::stopped, &here, [&] {
        err << "orvanedec-cli listen: " << frames << (frames == 1 ? " frame" : " frames") << " decoded"
            << (keeper ? QStringLiteral(", kept in ") + keeper->path() : QString()) << '\n'
            << Qt::flush;
        QCoreApplication::exit(exitCode);
    });

    // The flag is global, so it is cleared before the handlers go in; one left set by an earlier
    // run would end this one at its first poll.
    interrupted = false;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    QTimer signalPoll;
    QObject::connect(&signalPoll, &QTimer::timeout, [&] {
        if (!interrupted)
            return;
        // Halted first so that the source is asked to stop once, however long its last frame
        // takes.
        signalPoll.stop();
        QMetaObject::invokeMethod(source, &Source::stop);
    });
    signalPoll.start(SignalPollMs);
    worker.start();
    // Queued for the worker's event loop, so start() runs there and not here. The options are
    // copied into the lambda because it outlives this statement.
    QMetaObject::invokeMethod(source, [source, options] { source->start(options); });
    const int status = QCoreApplication::exec();
    worker.quit();
    // The worker has to be over before Run returns, since the thread object and all that the
    // handlers refer to are locals.
    worker.wait();
    return status;
}

} // namespace

int Listen(const QStringList& arguments)
{
    QTextStream err(stderr);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Listens to network audio as SDR programs (gqrx, SDR++) send it (16-bit little-endian mono samples in UDP "
        "datagrams), or to a sound input. Prints every frame as it is decoded, one per line, its UTC time first "
        "(\"2026-12-21T14:03:20.250Z HI HI 4F 52 ...\"; cut-off ones end in [partial]); with --db keeps them in the "
        "history too. Lost network audio is kept as silence of its length, so the times stay right; odd datagrams, "
        "another sender and more audio than the rate allows are left out with a message on stderr, and listening "
        "goes on; a sound input that goes away is reopened when it returns. SIGINT or SIGTERM end it after the "
        "last frame is read. A port or an input that cannot be opened exits 1; wrong arguments exit 2."));
    parser.addHelpOption();
    const AudioInputOptions audio;
    audio.addTo(parser);
    const QCommandLineOption db(QStringLiteral("db"),
        QStringLiteral("Keep the frames in the history database PATH too (the windows' is %1).")
            .arg(history::DefaultDatabasePath()),
        QStringLiteral("PATH"));
    parser.addOption(db);
    // parse() and not process(), which would print its own message and end the program itself.
    if (!parser.parse(arguments)) {
        err << "orvanedec-cli listen: " << parser.errorText() << '\n';
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << SubcommandHelp(parser, arguments.value(0));
        return 0;
    }
    const auto chosen = audio.read(parser);
    if (const QString* error = std::get_if<QString>(&chosen)) {
        err << "orvanedec-cli listen: " << *error << '\n';
        return 2;
    }
    const AudioInput input = std::get<AudioInput>(chosen);
    if (!input.given() || !parser.positionalArguments().isEmpty()) {
        err << "orvanedec-cli listen: give --udp PORT or --input DEVICE\n";
        return 2;
    }
    if (input.listDevices)
        return ListInputs(QStringLiteral("listen"));
    std::optional<receive::FrameKeeper> keeper;
    // The bare word default stands for the windows' database; a file really called that can be
    // named as ./default.
    if (parser.isSet(db))
        keeper.emplace(
            parser.value(db) == QLatin1String("default") ? history::DefaultDatabasePath() : parser.value(db));

    // Comes before Run because signals queued between threads need argument types that Qt's
    // meta-type system knows.
    receive::RegisterDecoderTypes();
    if (input.udp)
        return Run(new receive::UdpAudioSource, *input.udp, receive::UdpAudioSource::Describe(*input.udp), keeper);
    receive::DeviceAudioOptions options;
    options.device = input.device;
    return Run(new receive::DeviceAudioSource, options, receive::DeviceAudioSource::Describe(input.device), keeper);
}

} // namespace orvanedec::cli

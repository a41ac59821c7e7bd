// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli listen: the beacon's frames from an SDR program's network
// audio, printed and kept as they are decoded, until SIGINT or SIGTERM.
#include "cli/Subcommands.h"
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

std::atomic<bool> interrupted { false };

extern "C" void OnSignal(int)
{
    interrupted = true;
}

// How often the signal flag is looked at: an end within a fifth of a second is quick enough.
constexpr int SignalPollMs = 200;

constexpr double MinRate = 8000.0;
constexpr double MaxRate = 192000.0;

} // namespace

int Listen(const QStringList& arguments)
{
    QTextStream err(stderr);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Listens to network audio as SDR programs (gqrx, SDR++) send it: 16-bit little-endian mono samples in UDP "
        "datagrams. Prints every frame as it is decoded, one per line, its UTC time first (\"2026-12-21T14:03:20.250Z "
        "HI HI 4F 52 ...\"; cut-off ones end in [partial]); with --db keeps them in the history too. Lost audio is "
        "kept as silence of its length, so the times stay right; odd datagrams, another sender and more audio than "
        "the rate allows are left out with a message on stderr, and listening goes on. SIGINT or SIGTERM end it "
        "after the last frame is read. A port that cannot be bound exits 1; wrong arguments exit 2."));
    parser.addHelpOption();
    const QCommandLineOption udp(QStringLiteral("udp"),
        QStringLiteral("The UDP port to listen on (gqrx and SDR++ send to 7355 unless told otherwise; 0: any free "
                       "port, named on stderr)."),
        QStringLiteral("PORT"));
    const QCommandLineOption bind(QStringLiteral("bind"),
        QStringLiteral("The address to listen on (default 127.0.0.1, this machine only; 0.0.0.0 for every "
                       "network)."),
        QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption rate(QStringLiteral("rate"),
        QStringLiteral("The samples a second the sender sends (default 48000); it is not guessed from the stream."),
        QStringLiteral("HZ"), QStringLiteral("48000"));
    const QCommandLineOption db(QStringLiteral("db"),
        QStringLiteral("Keep the frames in the history database PATH too (the windows' is %1).")
            .arg(history::DefaultDatabasePath()),
        QStringLiteral("PATH"));
    parser.addOptions({ udp, bind, rate, db });
    if (!parser.parse(arguments)) {
        err << "orvanedec-cli listen: " << parser.errorText() << '\n';
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << SubcommandHelp(parser, arguments.value(0));
        return 0;
    }
    receive::UdpAudioOptions options;
    bool ok = false;
    const uint port = parser.value(udp).toUInt(&ok);
    if (!parser.isSet(udp) || !ok || port > 65535 || !parser.positionalArguments().isEmpty()) {
        err << "orvanedec-cli listen: give --udp PORT, a port from 0 to 65535\n";
        return 2;
    }
    options.port = static_cast<quint16>(port);
    if (!options.address.setAddress(parser.value(bind))) {
        err << "orvanedec-cli listen: --bind " << parser.value(bind) << " is not an IP address\n";
        return 2;
    }
    options.sampleRate = parser.value(rate).toDouble(&ok);
    if (!ok || options.sampleRate < MinRate || options.sampleRate > MaxRate) {
        err << "orvanedec-cli listen: --rate " << parser.value(rate) << " is not a rate from 8000 to 192000 Hz\n";
        return 2;
    }
    std::optional<receive::FrameKeeper> keeper;
    if (parser.isSet(db))
        keeper.emplace(
            parser.value(db) == QLatin1String("default") ? history::DefaultDatabasePath() : parser.value(db));

    receive::RegisterDecoderTypes();
    QThread worker;
    worker.setObjectName(QStringLiteral("live decoding"));
    auto* source = new receive::UdpAudioSource;
    source->moveToThread(&worker);
    QObject::connect(&worker, &QThread::finished, source, &QObject::deleteLater);

    QTextStream out(stdout);
    QObject here; // what the source says is handled on this thread, where the database is
    QDateTime start;
    int exitCode = 0;
    int frames = 0;
    QObject::connect(source, &receive::UdpAudioSource::listening, &here, [&](const QString& description) {
        err << "orvanedec-cli listen: listening on " << description << '\n' << Qt::flush;
    });
    QObject::connect(source, &receive::UdpAudioSource::streamStarted, &here, [&](const QDateTime& utc) {
        start = utc;
        if (keeper)
            keeper->begin(receive::UdpAudioSource::Describe(options), utc);
    });
    QObject::connect(source, &receive::UdpAudioSource::startCorrected, &here, [&](const QDateTime& utc) {
        start = utc;
        if (keeper)
            keeper->setStart(utc);
    });
    QObject::connect(source, &receive::UdpAudioSource::frameDecoded, &here, [&](const cw::DecodedFrame& frame) {
        ++frames;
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
    QObject::connect(source, &receive::UdpAudioSource::trouble, &here, [&](const QString& message) {
        err << "orvanedec-cli listen: " << message << '\n' << Qt::flush;
    });
    QObject::connect(source, &receive::UdpAudioSource::failed, &here, [&](const QString& message) {
        err << "orvanedec-cli listen: " << message << '\n' << Qt::flush;
        exitCode = 1;
    });
    QObject::connect(source, &receive::UdpAudioSource::stopped, &here, [&] {
        err << "orvanedec-cli listen: " << frames << (frames == 1 ? " frame" : " frames") << " decoded"
            << (keeper ? QStringLiteral(", kept in ") + keeper->path() : QString()) << '\n'
            << Qt::flush;
        QCoreApplication::exit(exitCode);
    });

    interrupted = false;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    QTimer signalPoll;
    QObject::connect(&signalPoll, &QTimer::timeout, [&] {
        if (!interrupted)
            return;
        signalPoll.stop();
        QMetaObject::invokeMethod(source, &receive::UdpAudioSource::stop);
    });
    signalPoll.start(SignalPollMs);
    worker.start();
    QMetaObject::invokeMethod(source, [source, options] { source->start(options); });
    const int status = QCoreApplication::exec();
    worker.quit();
    worker.wait();
    return status;
}

} // namespace orvanedec::cli

// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli station: runs unattended, waking for each pass to tune the
// rig for the Doppler shift, point the rotator, and listen to the receiver's
// network audio (decoded, kept in the history, recorded), until SIGINT or SIGTERM.
#include "HistoryCommands.h"
#include "OrbitOptions.h"
#include "Subcommands.h"

#include "orbit/Tle.h"
#include "receive/FrameKeeper.h"
#include "receive/PassStation.h"
#include "receive/UdpAudioSource.h"
#include "rig/StationSettings.h"
#include "share/ShareSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <csignal>
#include <memory>
#include <variant>

namespace orvanedec::cli {

namespace {

constexpr int SignalPollMs = 200;

std::atomic<int> StopSignal { 0 };

extern "C" void OnStopSignal(int signal)
{
    StopSignal = signal;
}

double NowUnix()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void Say(const QString& line)
{
    QTextStream out(stdout);
    out << line << '\n';
    out.flush();
}

// What the station listens to, when it listens.
struct Listening {
    receive::UdpAudioOptions udp;
    std::optional<double> fixedDialHz; // the receiver stays on this dial: the tone moves with the shift
    QString databasePath;
};

// The receiver's network audio during each pass: its own input opened at the
// pass's start and closed at its end, every frame kept and printed.
class UdpPassAudio : public QObject, public receive::PassAudio {
public:
    explicit UdpPassAudio(Listening listening)
        : listening_(std::move(listening))
        , keeper_(listening_.databasePath)
    {
        receive::RegisterDecoderTypes();
        worker_.setObjectName(QStringLiteral("live decoding"));
        worker_.start();
    }

    ~UdpPassAudio() override
    {
        worker_.quit();
        worker_.wait();
    }

    void open(const orbit::Pass&, const std::optional<cw::TonePrior>& prior, double priorStartUnix) override
    {
        receive::UdpAudioOptions options = listening_.udp;
        options.tonePrior = prior;
        options.tonePriorStartUnix = priorStartUnix;
        source_ = new receive::UdpAudioSource;
        source_->moveToThread(&worker_);
        passBegun_ = false;
        connect(source_, &receive::UdpAudioSource::listening, this, [this, options](const QString&, quint16 port) {
            receive::UdpAudioOptions bound = options;
            bound.port = port;
            sourceName_ = receive::UdpAudioSource::Describe(bound);
            Say(QStringLiteral("Listening on %1%2.")
                    .arg(sourceName_,
                        options.tonePrior ? QStringLiteral(", the tone searched first on the pass's Doppler curve")
                                          : QString()));
        });
        connect(source_, &receive::UdpAudioSource::streamStarted, this, [this](const QDateTime& utc) {
            // A sender that paused starts a new stream, still the same pass.
            streamStart_ = utc;
            if (passBegun_)
                keeper_.setStart(utc);
            else
                keeper_.begin(sourceName_, utc);
            passBegun_ = true;
        });
        connect(source_, &receive::UdpAudioSource::startCorrected, this, [this](const QDateTime& utc) {
            streamStart_ = utc;
            keeper_.setStart(utc);
        });
        connect(source_, &receive::UdpAudioSource::recordingStarted, this,
            [](const QString& path) { Say(QStringLiteral("Recording to %1.").arg(path)); });
        connect(source_, &receive::UdpAudioSource::frameDecoded, this, [this](const cw::DecodedFrame& frame) {
            const auto kept = keeper_.add(frame);
            Say(QStringLiteral("Frame %1 %2%3")
                    .arg(frameTime(frame), QString::fromStdString(frame.text),
                        frame.partial ? QStringLiteral("  [partial]") : QString()));
            if (!kept.message.isEmpty())
                PrintError(QStringLiteral("station: %1").arg(kept.message));
        });
        connect(source_, &receive::UdpAudioSource::trouble, this,
            [](const QString& message) { PrintError(QStringLiteral("station: %1").arg(message)); });
        connect(source_, &receive::UdpAudioSource::failed, this, [this](const QString& message) {
            PrintError(QStringLiteral("station: %1").arg(message));
            faults_ << message;
        });
        QMetaObject::invokeMethod(source_, [source = source_, options] { source->start(options); });
    }

    void close() override
    {
        if (!source_)
            return;
        QMetaObject::invokeMethod(source_, &receive::UdpAudioSource::stop, Qt::BlockingQueuedConnection);
        // The frames the stop let out wait in this thread's queue.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        source_->deleteLater();
        source_ = nullptr;
    }

    int whole() const override { return keeper_.whole(); }
    int partial() const override { return keeper_.partial(); }
    QStringList faults() const override { return faults_; }

    // The next pass's counts and faults start from nothing.
    void reset()
    {
        keeper_.begin(QString(), QDateTime());
        faults_.clear();
    }

private:
    QString frameTime(const cw::DecodedFrame& frame) const
    {
        return streamStart_.addMSecs(qRound64(frame.start * 1000.0)).toString(Qt::ISODateWithMs);
    }

    Listening listening_;
    receive::FrameKeeper keeper_;
    QThread worker_;
    receive::UdpAudioSource* source_ = nullptr; // on worker_, during a pass
    QString sourceName_;
    QStringList faults_; // the input's failures this pass
    QDateTime streamStart_; // frames' starts are seconds from it
    bool passBegun_ = false;
};

std::optional<rig::Endpoint> EndpointOption(
    const QCommandLineParser& parser, const QCommandLineOption& option, const rig::Endpoint& fallback)
{
    if (!parser.isSet(option))
        return fallback;
    const auto parsed = rig::ParseEndpoint(parser.value(option));
    if (const QString* error = std::get_if<QString>(&parsed)) {
        PrintError(QStringLiteral("station: --%1: %2").arg(option.names().first(), *error));
        return std::nullopt;
    }
    return std::get<rig::Endpoint>(parsed);
}

} // namespace

int RunStationCommand(const QStringList& arguments)
{
    const QString command = QStringLiteral("station");
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs unattended: for each pass above the minimum elevation it tunes the rig for the Doppler shift and "
        "points the rotator, from a minute before AOS to LOS; with --udp it also listens to the receiver's network "
        "audio then, decodes it with the pass's Doppler curve, keeps every frame in the history (--db) and with "
        "--record writes the pass to a FLAC file. It prints a one-line summary at LOS and sleeps until the next "
        "pass. The station, the downlink, the pitch, the rig and the rotator default to Settings > "
        "Station. SIGINT or SIGTERM end it, closing a pass under way with its summary. Only one station may run "
        "on a database at a time."));
    OrbitOptions o;
    o.withFrom = false;
    o.addTo(parser);
    const QCommandLineOption minEl(QStringLiteral("min-el"),
        QStringLiteral("Only passes whose highest elevation reaches DEG degrees (default: the station's setting)."),
        QStringLiteral("DEG"));
    const QCommandLineOption rigOption(QStringLiteral("rig"),
        QStringLiteral("The rig: HOST:PORT of rigctld, or MODEL,PORT for a Hamlib model on a serial port."),
        QStringLiteral("RIG"));
    const QCommandLineOption rotOption(QStringLiteral("rot"),
        QStringLiteral("The rotator: HOST:PORT of rotctld, or MODEL,PORT."), QStringLiteral("ROT"));
    const QCommandLineOption downlink(QStringLiteral("downlink"),
        QStringLiteral("The downlink in Hz (default: the station's setting)."), QStringLiteral("HZ"));
    const QCommandLineOption udp(QStringLiteral("udp"),
        QStringLiteral("Listen for each pass to the receiver's network audio on UDP port PORT, as SDR programs "
                       "send it (16-bit little-endian mono samples; gqrx and SDR++ send to 7355; 0: any free port): "
                       "decoded live and every frame kept in the history."),
        QStringLiteral("PORT"));
    const QCommandLineOption bind(QStringLiteral("bind"),
        QStringLiteral("The address to listen on (default 127.0.0.1, this machine only; 0.0.0.0 for every "
                       "network)."),
        QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption rate(QStringLiteral("rate"),
        QStringLiteral("The samples a second the sender sends (default 48000)."), QStringLiteral("HZ"),
        QStringLiteral("48000"));
    const QCommandLineOption dial(QStringLiteral("dial"),
        QStringLiteral("Without --rig: the receiver's fixed dial frequency in Hz, so that the decoder searches "
                       "first where the Doppler shift moves the tone."),
        QStringLiteral("HZ"));
    const QCommandLineOption record(QStringLiteral("record"),
        QStringLiteral("Record each pass's audio to a FLAC file in DIR named with its UTC start "
                       "(orvane_2026-12-21T14-03-12.flac)."),
        QStringLiteral("DIR"));
    for (const auto* option : { &minEl, &rigOption, &rotOption, &downlink, &udp, &bind, &rate, &dial, &record })
        parser.addOption(*option);
    if (!ParseArguments(parser, arguments))
        return 2;

    QSettings stored(share::SettingsOrganization(), QStringLiteral("orvanedec"));
    const rig::StationSettings settings = rig::StationSettings::load(stored);
    double minimum = settings.minElevationDeg;
    double downlinkHz = settings.downlinkHz;
    for (auto [option, value, low, high] :
        { std::tuple { &minEl, &minimum, 0.0, 89.9 }, std::tuple { &downlink, &downlinkHz, 1.0, 300e9 } }) {
        if (!parser.isSet(*option))
            continue;
        bool ok = false;
        *value = parser.value(*option).toDouble(&ok);
        if (!ok || *value < low || *value > high) {
            PrintError(QStringLiteral("station: --%1 takes a number from %2 to %3")
                           .arg(option->names().first(), QString::number(low), QString::number(high)));
            return 2;
        }
    }
    std::optional<Listening> listening;
    if (parser.isSet(udp)) {
        Listening l;
        bool ok = false;
        const uint port = parser.value(udp).toUInt(&ok);
        if (!ok || port > 65535) {
            PrintError(QStringLiteral("station: --udp takes a port from 0 to 65535"));
            return 2;
        }
        l.udp.port = static_cast<quint16>(port);
        if (!l.udp.address.setAddress(parser.value(bind))) {
            PrintError(QStringLiteral("station: --bind %1 is not an IP address").arg(parser.value(bind)));
            return 2;
        }
        l.udp.sampleRate = parser.value(rate).toDouble(&ok);
        if (!ok || l.udp.sampleRate < 8000 || l.udp.sampleRate > 192000) {
            PrintError(
                QStringLiteral("station: --rate %1 is not a rate from 8000 to 192000 Hz").arg(parser.value(rate)));
            return 2;
        }
        if (parser.isSet(dial)) {
            const double hz = parser.value(dial).toDouble(&ok);
            if (!ok || !(hz >= 1e6 && hz <= 300e9)) {
                PrintError(QStringLiteral("station: --dial takes a frequency in Hz"));
                return 2;
            }
            l.fixedDialHz = hz;
        }
        if (parser.isSet(record)) {
            l.udp.recordDirectory = QFileInfo(parser.value(record)).absoluteFilePath();
            // Not fatal: the directory may be mounted by the next pass, and the frames are kept meanwhile.
            QDir().mkpath(l.udp.recordDirectory);
            const QFileInfo where(l.udp.recordDirectory);
            if (!where.isDir() || !where.isWritable())
                PrintError(QStringLiteral("station: %1 is not a writable directory; the passes are decoded and "
                                          "kept but not recorded until it is")
                               .arg(l.udp.recordDirectory));
        }
        l.databasePath = parser.value(QStringLiteral("db"));
        listening = std::move(l);
    } else {
        for (const auto* option : { &bind, &rate, &dial, &record })
            if (parser.isSet(*option)) {
                PrintError(QStringLiteral("station: --%1 needs --udp").arg(option->names().first()));
                return 2;
            }
    }
    const auto rigEndpoint = EndpointOption(parser, rigOption, settings.rig);
    const auto rotatorEndpoint = EndpointOption(parser, rotOption, settings.rotator);
    if (!rigEndpoint || !rotatorEndpoint)
        return 2;
    if (rigEndpoint->configured() && downlinkHz <= 0)
        PrintError(QStringLiteral("station: no downlink frequency is set (--downlink or Settings > Station), so "
                                  "the rig is left as it is"));

    // Two stations on one database would store every frame twice.
    const QString database = parser.value(QStringLiteral("db"));
    QDir().mkpath(QFileInfo(database).absolutePath());
    QLockFile lock(database + QStringLiteral(".station-lock"));
    lock.setStaleLockTime(0); // a lock whose process has gone is taken over
    if (!lock.tryLock(0)) {
        qint64 pid = 0;
        QString host;
        QString application;
        lock.getLockInfo(&pid, &host, &application);
        PrintError(lock.error() == QLockFile::LockFailedError
                ? QStringLiteral("station: another station (process %1) is already running on %2")
                      .arg(pid)
                      .arg(database)
                : QStringLiteral("station: cannot make the lock file beside %1").arg(database));
        return 1;
    }

    const auto setup = PrepareOrbit(parser, o, command, NowUnix());
    if (!setup)
        return 1;

    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    receive::StationPlan plan;
    plan.predictor = *setup->predictor;
    plan.satellite = QString::fromStdString(setup->tle.name.empty() ? setup->tle.line1.substr(2, 5) : setup->tle.name);
    plan.minElevationDeg = minimum;
    plan.downlinkHz = downlinkHz;
    plan.tuning = { settings.pitchHz, settings.sideband };
    plan.rig = *rigEndpoint;
    plan.rotator = *rotatorEndpoint;
    std::unique_ptr<UdpPassAudio> audio;
    if (listening) {
        plan.fixedDialHz = listening->fixedDialHz;
        plan.databasePath = listening->databasePath;
        audio = std::make_unique<UdpPassAudio>(std::move(*listening));
    }
    receive::PassStation station(plan, audio.get());
    QObject::connect(&station, &receive::PassStation::said, &Say);
    QObject::connect(&station, &receive::PassStation::problem,
        [](const QString& message) { PrintError(QStringLiteral("station: %1").arg(message)); });
    if (audio)
        QObject::connect(&station, &receive::PassStation::passEnded, audio.get(), [&audio] { audio->reset(); });
    QTimer signalPoll;
    QObject::connect(&signalPoll, &QTimer::timeout, [&] {
        if (StopSignal != 0)
            QCoreApplication::exit(0);
    });
    signalPoll.start(SignalPollMs);
    Say(QStringLiteral("Station for %1 running; SIGINT or SIGTERM end it.").arg(plan.satellite));
    station.start();
    const int status = QCoreApplication::exec();
    station.finish();
    Say(QStringLiteral("Station stopped."));
    return status;
}

} // namespace orvanedec::cli

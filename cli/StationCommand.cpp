// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli station: runs unattended, waking for each pass to tune the
// rig for the Doppler shift, point the rotator, and listen to the receiver's
// network audio (decoded, kept in the history, recorded), until SIGINT or SIGTERM.
#include "AudioInputOptions.h"
#include "HistoryCommands.h"
#include "OrbitOptions.h"
#include "Subcommands.h"

#include "orbit/Tle.h"
#include "receive/DeviceAudioSource.h"
#include "receive/FrameKeeper.h"
#include "receive/PassStation.h"
#include "receive/UdpAudioSource.h"
#include "rig/StationSettings.h"
#include "share/Sender.h"
#include "share/ServerUrl.h"
#include "share/ShareQueue.h"
#include "share/ShareRound.h"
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
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvanedec::cli {

namespace {

// Runs a station unattended: it reads options and settings, takes a lock for the database, builds
// a plan and hands it to PassStation, which works from the main event loop. StationAudio is the
// listening side, opening a source on a worker thread for a pass and closing it at the end. The
// source's signals come back to the main thread as queued events, where frames are stored, printed
// and passed on to sharing rounds. Fields such as the stream start and the faults are therefore
// touched on the main thread only. A timer watches the flag set by the signal handler and ends the
// loop.
constexpr int SignalPollMs = 200;

// Written by the signal handler and read by the polling timer. 0 means that no stop was asked for.
std::atomic<int> StopSignal { 0 };

// Only stores the number, because little else is allowed inside a signal handler. Printing and
// closing the pass happen later, from ordinary code.
extern "C" void OnStopSignal(int signal)
{
    StopSignal = signal;
}

// Seconds since 1970 with the milliseconds kept as a fraction: 1500 ms gives 1.5.
double NowUnix()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Flushes after each line, since stdout into a pipe or a log file is usually buffered in blocks
// and a line could otherwise stay unseen for hours between passes.
void Say(const QString& line)
{
    QTextStream out(stdout);
    out << line << '\n';
    out.flush();
}

// What the station listens to, when it listens.
struct Listening {
    // Either network audio, when its udp member is set, or a sound input named by its device.
    // StationAudio::open chooses the source from this.
    AudioInput input;
    QString recordDirectory; // empty: not recorded
    std::optional<double> fixedDialHz; // the receiver stays on this dial: the tone moves with the shift
};

// The receiver's audio during each pass, network audio or a sound input:
// its own source opened at the pass's start and closed at its end, every
// frame kept and printed.
class StationAudio : public QObject, public receive::PassAudio {
public:
    // Starts the worker thread once for all passes; each pass gets a new source on it. The
    // decoder's types are registered before any source is connected, as queued signals copy their
    // arguments through Qt's meta types.
    StationAudio(Listening listening, const QString& databasePath)
        : listening_(std::move(listening))
        , keeper_(databasePath)
    {
        receive::RegisterDecoderTypes();
        worker_.setObjectName(QStringLiteral("live decoding"));
        worker_.start();
    }

    // The thread must have stopped before its QThread member is destroyed, so quit() is followed
    // by a wait for its event loop to end.
    ~StationAudio() override
    {
        worker_.quit();
        worker_.wait();
    }

    // Starts listening for one pass. The source is created without a parent, since Qt does not
    // move an object with a parent to another thread. connectSource then moves it to the worker
    // and connects it, and only after that is start() invoked, so it runs on the worker and no
    // early signal is lost.
    void open(const orbit::Pass&, const std::optional<cw::TonePrior>& prior, double priorStartUnix) override
    {
        // Makes the first stream of this pass call begin() on the keeper; later streams of the
        // same pass only move its start.
        passBegun_ = false;
        receive::LiveStreamOptions stream;
        stream.tonePrior = prior;
        stream.tonePriorStartUnix = priorStartUnix;
        stream.recordDirectory = listening_.recordDirectory;
        const bool searched = stream.tonePrior.has_value();
        if (listening_.input.udp) {
            // The network options carry the prior and the recording directory themselves, so they
            // are copied over one by one. The sound input takes the whole stream struct.
            receive::UdpAudioOptions options = *listening_.input.udp;
            options.tonePrior = stream.tonePrior;
            options.tonePriorStartUnix = stream.tonePriorStartUnix;
            options.recordDirectory = stream.recordDirectory;
            auto* source = new receive::UdpAudioSource;
            // The description is made only when the source reports that it listens, so it names
            // the port reported then.
            connectSource(source, searched, [options](quint16 port) {
                receive::UdpAudioOptions bound = options;
                bound.port = port;
                return receive::UdpAudioSource::Describe(bound);
            });
            QMetaObject::invokeMethod(source, [source, options] { source->start(options); });
        } else {
            receive::DeviceAudioOptions options;
            options.device = listening_.input.device;
            options.waitForDevice = true; // it may come back before LOS
            options.stream = stream;
            auto* source = new receive::DeviceAudioSource;
            connectSource(source, searched,
                [device = options.device](quint16) { return receive::DeviceAudioSource::Describe(device); });
            QMetaObject::invokeMethod(source, [source, options] { source->start(options); });
        }
    }

    // Closes the input: what the decoder still holds is decoded and kept before the summary.
    void close() override
    {
        // Nothing is open before the first pass or after an earlier close, so a repeated call does
        // nothing.
        if (!source_)
            return;
        // Blocks until stop() has returned on the worker, so whatever frames it emits are already
        // posted to this object when the next step delivers them.
        stopSource_();
        // The frames the stop let out wait in this thread's queue.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        // The source lives on the worker, so its deletion is left to that thread. Clearing the
        // pointer marks the input as closed.
        source_->deleteLater();
        source_ = nullptr;
    }

    int whole() const override { return keeper_.whole(); }
    int partial() const override { return keeper_.partial(); }
    std::optional<double> bestSnrDb() const override { return bestSnrDb_; }
    QStringList faults() const override
    {
        // Works on a copy, so the silence line is added to the answer and not to the stored
        // faults, however often this is asked. Silence under one second is left out, and 2.6 s is
        // reported as 3 s.
        QStringList faults = faults_;
        if (silentSeconds_ >= 1.0)
            faults << QStringLiteral("no audio for %1 s").arg(std::lround(silentSeconds_));
        return faults;
    }

    // The next pass's counts and faults start from nothing.
    void reset()
    {
        // An empty begin() clears the keeper for the next pass. It runs on passEnded, since the
        // counts are still wanted for the summary before that.
        keeper_.begin(QString(), QDateTime());
        faults_.clear();
        silentSeconds_ = 0.0;
        bestSnrDb_.reset();
    }

private:
    // The network's and a sound input's sources say the same things.
    template <typename Source, typename Describe> void connectSource(Source* source, bool prior, Describe describe)
    {
        // Held as a plain QObject, because the two source classes differ; the typed call to stop()
        // lives in stopSource_.
        source_ = source;
        // Must precede the invoked start() and stop(). A blocking queued call to an object on the
        // calling thread would deadlock.
        source->moveToThread(&worker_);
        stopSource_ = [source] { QMetaObject::invokeMethod(source, &Source::stop, Qt::BlockingQueuedConnection); };
        // With this object as the context, the handlers run on the main thread although the source
        // emits on the worker, so the fields they change need no lock.
        connect(source, &Source::listening, this, [this, prior, describe](const QString&, quint16 port) {
            sourceName_ = describe(port);
            Say(QStringLiteral("Listening on %1%2.")
                    .arg(sourceName_,
                        prior ? QStringLiteral(", the tone searched first on the pass's Doppler curve") : QString()));
        });
        connect(source, &Source::streamStarted, this, [this](const QDateTime& utc) {
            // A sender that paused, or an input back after it was gone, starts
            // a new stream, still the same pass.
            streamStart_ = utc;
            // begin() would start the counts afresh. After a pause in mid-pass only the start time
            // moves, and the frames counted so far remain.
            if (passBegun_)
                keeper_.setStart(utc);
            else
                keeper_.begin(sourceName_, utc);
            passBegun_ = true;
        });
        connect(source, &Source::recordingStarted, this,
            [](const QString& path) { Say(QStringLiteral("Recording to %1.").arg(path)); });
        connect(source, &Source::frameDecoded, this, [this](const cw::DecodedFrame& frame) { onFrame(frame); });
        connect(source, &Source::trouble, this,
            [](const QString& message) { PrintError(QStringLiteral("station: %1").arg(message)); });
        // Adds up all the gaps of a pass: gaps of 0.4 s and 0.8 s together pass the one-second
        // limit in faults().
        connect(source, &Source::silence, this, [this](double seconds) { silentSeconds_ += seconds; });
        connect(source, &Source::failed, this, [this](const QString& message) {
            PrintError(QStringLiteral("station: %1").arg(message));
            // Kept for the pass summary as well as printed, unlike the source's trouble messages,
            // which are only printed.
            faults_ << message;
        });
        // The sound input's class need not have this signal, as the branch is discarded at compile
        // time for it. A corrected start applies to the frames handled afterwards; lines already
        // printed keep their old time.
        if constexpr (std::is_same_v<Source, receive::UdpAudioSource>) {
            connect(source, &Source::startCorrected, this, [this](const QDateTime& utc) {
                streamStart_ = utc;
                keeper_.setStart(utc);
            });
        }
    }

    // Runs on the main thread for each decoded frame, during the pass or while close() delivers
    // the last ones. The frame is printed even when the keeper reports a problem.
    void onFrame(const cw::DecodedFrame& frame)
    {
        // The first frame is compared with itself, so a negative value is not beaten by an assumed
        // 0. With -12 dB and then -15 dB the best stays -12. Partial frames count too.
        bestSnrDb_ = std::max(bestSnrDb_.value_or(frame.snrDb), frame.snrDb);
        const auto kept = keeper_.add(frame);
        Say(QStringLiteral("Frame %1 %2%3")
                .arg(frameTime(frame), QString::fromStdString(frame.text),
                    frame.partial ? QStringLiteral("  [partial]") : QString()));
        if (!kept.message.isEmpty())
            PrintError(QStringLiteral("station: %1").arg(kept.message));
        // Only a whole frame that was newly stored starts a round.
        if (kept.stored && !frame.partial)
            share();
    }

    // Frames go to the telemetry servers as they are kept, when sharing is
    // on in the settings: a round at a time, on this thread's event loop,
    // so reception never waits for a server. What a server does not take
    // stays queued, with its backoff, for a later round.
    void share()
    {
        // Only one round runs at a time. However many frames arrive meanwhile, the flag asks for a
        // single further round, which queues them together.
        if (round_ && round_->running()) {
            shareAgain_ = true; // the frames kept meanwhile go in the next round
            return;
        }
        // Read anew for each round, so a change to the sharing settings takes effect without
        // restarting the station.
        QSettings stored(share::SettingsOrganization(), QStringLiteral("orvanedec"));
        const share::ShareSettings settings = share::ShareSettings::load(stored);
        if (!settings.enabled || settings.servers.isEmpty() || !keeper_.database())
            return;
        // Only one problem is kept: a refused address replaces the text for missing settings, and
        // a later refused address replaces an earlier one.
        QString trouble = settings.missing();
        for (const QString& server : settings.servers)
            if (const share::UrlCheck check = share::CheckServerUrl(server); !check.ok())
                trouble = check.error;
        if (!queue_)
            queue_ = std::make_unique<share::ShareQueue>(*keeper_.database());
        share::SenderOptions options;
        options.caFile = settings.caFile;
        // The old round was built on the old sender, so it has to go before the sender is
        // replaced.
        round_.reset();
        sender_ = std::make_unique<share::Sender>(options);
        if (trouble.isEmpty())
            trouble = sender_->prepare();
        // A lasting problem would otherwise be printed again for each frame. The frames are
        // already in the history, so returning here loses none of them.
        if (!trouble.isEmpty()) {
            if (trouble != shareTrouble_)
                PrintError(QStringLiteral("station: frames are not shared: %1").arg(trouble));
            shareTrouble_ = trouble;
            return;
        }
        // Forgets the last problem once sharing can go ahead, so that the same one is reported
        // again if it comes back.
        shareTrouble_.clear();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // A negative count is the queue's sign of failure; 0 new frames still goes on, as older
        // entries may be due.
        if (queue_->queueNewFrames(settings.servers, true, now) < 0) {
            PrintError(QStringLiteral("station: frames are not shared: %1").arg(queue_->error()));
            return;
        }
        round_ = std::make_unique<share::ShareRound>(*queue_, *sender_, [] { return QDateTime::currentDateTimeUtc(); });
        connect(round_.get(), &share::ShareRound::finished, this, [this](const share::RoundSummary& summary) {
            for (auto server = summary.servers.begin(); server != summary.servers.end(); ++server) {
                const share::ServerResult& result = server.value();
                if (result.sent > 0)
                    Say(QStringLiteral("Shared with %1: %2 sent.").arg(server.key()).arg(result.sent));
                if (result.failed > 0 || result.waiting > 0)
                    PrintError(QStringLiteral("station: %1 did not take %2 frames (%3); %4")
                                   .arg(server.key())
                                   .arg(result.failed + result.waiting)
                                   .arg(result.lastProblem,
                                       result.waiting > 0 ? QStringLiteral("they are sent again later")
                                                          : QStringLiteral("they are not sent again")));
            }
            if (!summary.error.isEmpty())
                PrintError(QStringLiteral("station: sharing stopped: %1").arg(summary.error));
            // Deferred to the event loop because share() destroys round_, and this handler is
            // running inside a signal of that very object.
            if (std::exchange(shareAgain_, false))
                QTimer::singleShot(0, this, [this] { share(); });
        });
        // Neither a dry run nor a forced one: entries whose backoff has not run out stay where
        // they are.
        round_->start({ settings.station(), settings.servers, false, false });
    }

    // Gives a frame's UTC time to the millisecond. A frame at 12.3456 s in a stream begun at
    // 14:03:12.000 is rounded to 12346 ms and shown as 14:03:24.346.
    QString frameTime(const cw::DecodedFrame& frame) const
    {
        return streamStart_.addMSecs(qRound64(frame.start * 1000.0)).toString(Qt::ISODateWithMs);
    }

    Listening listening_;
    receive::FrameKeeper keeper_;
    QThread worker_;
    QObject* source_ = nullptr; // on worker_, during a pass
    std::function<void()> stopSource_;
    double silentSeconds_ = 0.0; // this pass's, without audio while listening
    std::optional<double> bestSnrDb_; // this pass's best frame, in 2500 Hz
    // The order of these three matters: members are destroyed in reverse, so the round goes before
    // the sender and the queue it was built on, and the queue before the keeper that owns the
    // database.
    std::unique_ptr<share::ShareQueue> queue_; // on the keeper's database, from the first frame shared
    std::unique_ptr<share::Sender> sender_;
    std::unique_ptr<share::ShareRound> round_;
    bool shareAgain_ = false;
    QString shareTrouble_; // said once until it changes
    QString sourceName_;
    QStringList faults_; // the input's failures this pass
    QDateTime streamStart_; // frames' starts are seconds from it
    bool passBegun_ = false;
};

// Takes the option if it was given, else the stored endpoint. Nothing is returned only for text
// that cannot be parsed; a stored endpoint that is not configured is a valid result and means
// doing without that device.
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

// Returns 2 for unusable options, 1 when the lock or the orbit cannot be had, and the event loop's
// status after a run. The checks come first, then the lock, then the plan, so a wrong option never
// disturbs a running station.
int RunStationCommand(const QStringList& arguments)
{
    const QString command = QStringLiteral("station");
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs unattended: for each pass above the minimum elevation it tunes the rig for the Doppler shift and "
        "points the rotator, from a minute before AOS to LOS; with --udp (the receiver's network audio) or --input "
        "(a sound input) it also listens then, decodes the audio with the pass's Doppler curve, keeps every frame in "
        "the history (--db) and with "
        "--record writes the pass to a FLAC file. It prints a one-line summary at LOS and sleeps until the next "
        "pass. The station, the downlink, the pitch, the rig and the rotator default to Settings > "
        "Station. SIGINT or SIGTERM end it, closing a pass under way with its summary. Only one station may run "
        "on a database at a time."));
    OrbitOptions o;
    // Set before addTo(), which reads it: a station starts from the present, so it takes no
    // --from.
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
    const AudioInputOptions audio;
    const QCommandLineOption dial(QStringLiteral("dial"),
        QStringLiteral("Without --rig: the receiver's fixed dial frequency in Hz, so that the decoder searches "
                       "first where the Doppler shift moves the tone."),
        QStringLiteral("HZ"));
    const QCommandLineOption record(QStringLiteral("record"),
        QStringLiteral("Record each pass's audio to a FLAC file in DIR named with its UTC start "
                       "(orvane_2026-12-21T14-03-12.flac)."),
        QStringLiteral("DIR"));
    for (const auto* option : { &minEl, &rigOption, &rotOption, &downlink, &dial, &record })
        parser.addOption(*option);
    audio.addTo(parser);
    if (!ParseArguments(parser, arguments))
        return 2;

    QSettings stored(share::SettingsOrganization(), QStringLiteral("orvanedec"));
    const rig::StationSettings settings = rig::StationSettings::load(stored);
    // These start from the settings, and the loop below writes through their addresses only when
    // an option is given. The bounds are inclusive: --min-el accepts 0 and 89.9 but refuses 90.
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
    const auto chosen = audio.read(parser);
    if (const QString* error = std::get_if<QString>(&chosen)) {
        PrintError(QStringLiteral("station: %1").arg(*error));
        return 2;
    }
    // Answered before the lock is taken, so the inputs can be listed while a station is running on
    // the same database.
    if (std::get<AudioInput>(chosen).listDevices)
        return ListInputs(command);
    if (std::get<AudioInput>(chosen).given()) {
        Listening l;
        l.input = std::get<AudioInput>(chosen);
        if (parser.isSet(dial)) {
            bool ok = false;
            const double hz = parser.value(dial).toDouble(&ok);
            // Written as a negated range so that NaN, for which each comparison is false, is
            // refused as well.
            if (!ok || !(hz >= 1e6 && hz <= 300e9)) {
                PrintError(QStringLiteral("station: --dial takes a frequency in Hz"));
                return 2;
            }
            l.fixedDialHz = hz;
        }
        if (parser.isSet(record)) {
            // Made absolute once, so that the path printed and the path recorded to are the same.
            l.recordDirectory = QFileInfo(parser.value(record)).absoluteFilePath();
            // Not fatal: the directory may be mounted by the next pass, and the frames are kept meanwhile.
            QDir().mkpath(l.recordDirectory);
            const QFileInfo where(l.recordDirectory);
            if (!where.isDir() || !where.isWritable())
                PrintError(QStringLiteral("station: %1 is not a writable directory; the passes are decoded and "
                                          "kept but not recorded until it is")
                               .arg(l.recordDirectory));
        }
        listening = std::move(l);
    } else {
        // Without an audio input these two options would have no effect, so they are refused
        // rather than ignored.
        for (const auto* option : { &dial, &record })
            if (parser.isSet(*option)) {
                PrintError(QStringLiteral("station: --%1 needs --udp or --input").arg(option->names().first()));
                return 2;
            }
    }
    // Both are read before either is tested, so two wrong endpoints are reported in one run.
    const auto rigEndpoint = EndpointOption(parser, rigOption, settings.rig);
    const auto rotatorEndpoint = EndpointOption(parser, rotOption, settings.rotator);
    if (!rigEndpoint || !rotatorEndpoint)
        return 2;
    // Only a warning, since the rotator and the listening work without a downlink. An option
    // cannot lead here, as --downlink starts at 1 Hz; an unset stored value can.
    if (rigEndpoint->configured() && downlinkHz <= 0)
        PrintError(QStringLiteral("station: no downlink frequency is set (--downlink or Settings > Station), so "
                                  "the rig is left as it is"));

    // Two stations on one database would store every frame twice.
    const QString database = parser.value(QStringLiteral("db"));
    // The lock file lies beside the database, so the directory must exist before the lock is
    // tried, even on a first run.
    QDir().mkpath(QFileInfo(database).absolutePath());
    QLockFile lock(database + QStringLiteral(".station-lock"));
    // With 0 the age of a lock no longer counts. Under Qt's default of 30 seconds, the lock of a
    // station running for days could be taken for stale.
    lock.setStaleLockTime(0); // a lock whose process has gone is taken over
    // Does not wait: a second station gives up at once. The lock is a local object and is released
    // when this function returns.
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

    // The present time is passed in, as there is no --from to read it from.
    const auto setup = PrepareOrbit(parser, o, command, NowUnix());
    if (!setup)
        return 1;

    // Installed only now, so that a signal during the checks above still ends the process in the
    // usual way.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    receive::StationPlan plan;
    plan.predictor = *setup->predictor;
    // A set without a name is called by its catalogue number, the five characters from the third
    // on: a line beginning "1 25544U" gives "25544".
    plan.satellite = QString::fromStdString(setup->tle.name.empty() ? setup->tle.line1.substr(2, 5) : setup->tle.name);
    plan.minElevationDeg = minimum;
    plan.downlinkHz = downlinkHz;
    plan.tuning = { settings.pitchHz, settings.sideband };
    plan.rig = *rigEndpoint;
    plan.rotator = *rotatorEndpoint;
    plan.databasePath = database;
    // Declared before the station, which keeps a plain pointer to it, so that it is destroyed
    // after the station.
    std::unique_ptr<StationAudio> heard;
    if (listening) {
        // Read before the struct is moved into StationAudio on the next line.
        plan.fixedDialHz = listening->fixedDialHz;
        heard = std::make_unique<StationAudio>(std::move(*listening), database);
    }
    receive::PassStation station(plan, heard.get());
    QObject::connect(&station, &receive::PassStation::said, &Say);
    QObject::connect(&station, &receive::PassStation::problem,
        [](const QString& message) { PrintError(QStringLiteral("station: %1").arg(message)); });
    if (heard)
        QObject::connect(&station, &receive::PassStation::passEnded, heard.get(), [&heard] { heard->reset(); });
    QTimer signalPoll;
    // Polled because a signal handler may not safely call into Qt. A stop is noticed within about
    // 200 ms, as long as the event loop is free to run.
    QObject::connect(&signalPoll, &QTimer::timeout, [&] {
        if (StopSignal != 0)
            QCoreApplication::exit(0);
    });
    signalPoll.start(SignalPollMs);
    Say(QStringLiteral("Station for %1 running; SIGINT or SIGTERM end it.").arg(plan.satellite));
    station.start();
    const int status = QCoreApplication::exec();
    // Comes after the event loop has ended and closes a pass under way. StationAudio::close
    // delivers its waiting frames itself, so they do not depend on that loop.
    station.finish();
    Say(QStringLiteral("Station stopped."));
    return status;
}

} // namespace orvanedec::cli

// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/DeviceAudioSource.h"

#include "receive/SoundCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

namespace orvanedec::receive {

namespace {

// How often a gone input is looked for, and a present one checked.
constexpr int CheckIntervalMs = 1000;
// An input that gives nothing this long is said to be quiet (a device that blocks).
constexpr double QuietSeconds = 5.0;
// Audio this far behind the clock was lost by the input: a new stream starts,
// timed from then, so that the frames after the hole keep their times.
constexpr double LostSeconds = 1.0;

// The module beside the program (a build tree), else where it is installed.
QString ModulePath()
{
    const QDir beside(QCoreApplication::applicationDirPath());
    const QString name = QStringLiteral("lib%1.so").arg(QLatin1String(SoundCaptureModule));
    if (beside.exists(name))
        return beside.filePath(name);
    return QDir::cleanPath(beside.filePath(QStringLiteral(ORVANEDEC_SOUND_MODULE_DIR) + QLatin1Char('/') + name));
}

SoundCapture* Load(QLibrary& library, QString* error)
{
    library.setFileName(ModulePath());
    const auto create = reinterpret_cast<CreateSoundCapture>(library.resolve(CreateSoundCaptureSymbol));
    if (!create) {
        *error = QStringLiteral("the sound input module could not be loaded: %1").arg(library.errorString());
        return nullptr;
    }
    return create();
}

} // namespace

DeviceAudioSource::DeviceAudioSource() = default;

DeviceAudioSource::~DeviceAudioSource()
{
    stream_.reset();
    capture_.reset(); // before the module that holds its code goes
}

QString DeviceAudioSource::Describe(const QString& device)
{
    return QStringLiteral("sound input “%1”").arg(device);
}

QStringList DeviceAudioSource::Inputs(QString* error)
{
    QLibrary library;
    const std::unique_ptr<SoundCapture> capture(Load(library, error));
    return capture ? capture->inputs() : QStringList {};
}

void DeviceAudioSource::start(const DeviceAudioOptions& options)
{
    options_ = options;
    clock_.start();
    QString error;
    capture_.reset(Load(library_, &error));
    if (!capture_ || (!open(&error) && !options_.waitForDevice)) {
        emit failed(QStringLiteral("Could not listen to the %1: %2.").arg(Describe(options_.device), error));
        capture_.reset();
        emit stopped();
        return;
    }
    emit listening(Describe(options_.device), 0);
    if (!open_) {
        emit trouble(QStringLiteral("The %1 is not there (%2); listening starts when it is.")
                         .arg(Describe(options_.device), error));
        goneSince_ = 0.0;
    }
    checking_ = std::make_unique<QTimer>();
    connect(checking_.get(), &QTimer::timeout, this, &DeviceAudioSource::check);
    checking_->start(CheckIntervalMs);
}

bool DeviceAudioSource::open(QString* error)
{
    open_ = capture_->open(
        options_.device, [this](const float* samples, std::size_t count) { take(samples, count); }, error);
    return open_;
}

void DeviceAudioSource::take(const float* samples, std::size_t count)
{
    const double now = static_cast<double>(clock_.nsecsElapsed()) * 1e-9;
    if (toldQuiet_) {
        toldQuiet_ = false;
        emit silence(now - lastSamples_);
    }
    lastSamples_ = now;
    const double rate = capture_->sampleRate();
    if (stream_ && now - (streamStart_ + (streamSamples_ + static_cast<double>(count)) / rate) > LostSeconds) {
        emit trouble(
            QStringLiteral("The %1 lost %2 s of audio; decoding starts again.")
                .arg(Describe(options_.device), QString::number(now - streamStart_ - streamSamples_ / rate, 'f', 1)));
        endStream();
    }
    if (!stream_) {
        streamStart_ = now - static_cast<double>(count) / rate;
        streamSamples_ = 0.0;
        LiveStreamOptions stream = options_.stream;
        stream.sampleRate = capture_->sampleRate();
        // The first block was captured over the time it lasts, ending now.
        const QDateTime start = QDateTime::currentDateTimeUtc().addMSecs(
            -qRound64(1000.0 * static_cast<double>(count) / stream.sampleRate));
        emit streamStarted(start);
        stream_ = std::make_unique<LiveStream>(stream, start, SinksEmittedBy(this));
    }
    stream_->push(samples, count);
    streamSamples_ += static_cast<double>(count);
}

void DeviceAudioSource::endStream()
{
    if (stream_)
        stream_->finish();
    stream_.reset();
}

void DeviceAudioSource::check()
{
    if (!capture_)
        return;
    const double now = static_cast<double>(clock_.nsecsElapsed()) * 1e-9;
    if (open_) {
        if (capture_->running()) {
            if (!toldQuiet_ && now - lastSamples_ >= QuietSeconds) {
                toldQuiet_ = true;
                emit trouble(QStringLiteral("No audio from the %1 for %2 s; listening goes on.")
                                 .arg(Describe(options_.device), QString::number(QuietSeconds, 'f', 0)));
            }
            return;
        }
        // Unplugged, or its sound server stopped: what was heard is decoded
        // and kept; the input is looked for until it returns.
        capture_->close();
        open_ = false;
        endStream();
        goneSince_ = now;
        emit trouble(
            QStringLiteral("The %1 is gone; listening goes on when it returns.").arg(Describe(options_.device)));
        return;
    }
    QString error;
    if (!open(&error))
        return;
    lastSamples_ = now;
    toldQuiet_ = false;
    const double gone = now - goneSince_;
    goneSince_ = -1.0;
    emit trouble(
        QStringLiteral("The %1 is back after %2 s.").arg(Describe(options_.device), QString::number(gone, 'f', 0)));
    emit silence(gone);
}

void DeviceAudioSource::stop()
{
    checking_.reset();
    if (capture_)
        capture_->close();
    endStream();
    const double now = static_cast<double>(clock_.nsecsElapsed()) * 1e-9;
    if (goneSince_ >= 0.0)
        emit silence(now - goneSince_);
    else if (toldQuiet_)
        emit silence(now - lastSamples_);
    toldQuiet_ = false;
    goneSince_ = -1.0;
    capture_.reset();
    emit stopped();
}

} // namespace orvanedec::receive

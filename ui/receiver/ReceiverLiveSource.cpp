// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/receiver/ReceiverLiveSource.h"

#include "receive/ExpectedTone.h"

#include <QAudioSource>
#include <QMediaDevices>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace orvanedec {

namespace {

// The display needs the level and tone a few times a second, not per block.
constexpr double StatusInterval = 0.1; // seconds of audio

// Copied out byte by byte, since at need not be aligned for T. Integers are scaled to -1 up to
// just under 1: an unsigned 8-bit 0 gives -1, 128 gives 0 and 255 gives 127/128; a 16-bit 16384
// gives 0.5.
template <typename T> float Sample(const char* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::is_same_v<T, float>)
        return value;
    else if constexpr (std::is_same_v<T, quint8>)
        return (static_cast<float>(value) - 128.0f) / 128.0f;
    else
        return static_cast<float>(value) / (static_cast<float>(std::numeric_limits<T>::max()) + 1.0f);
}

} // namespace

ReceiverLiveSource::ReceiverLiveSource() = default;
ReceiverLiveSource::~ReceiverLiveSource()
{
    // Closes the device only; unlike stop(), this neither finishes the decoder nor emits
    // stopped().
    closeDevice();
}

QString ReceiverLiveSource::GoneMessage(const QString& device)
{
    return QStringLiteral("The sound input “%1” is gone; listening ended. What was decoded is kept.").arg(device);
}

QAudioFormat ReceiverLiveSource::FormatFor(const QAudioDevice& device)
{
    QAudioFormat format = device.preferredFormat();
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    if (device.isFormatSupported(format))
        return format;
    format.setSampleFormat(QAudioFormat::Int16);
    if (device.isFormatSupported(format))
        return format;
    // May have several channels or another sample type, so feed() passes every block through
    // ToMono() whatever was agreed here.
    return device.preferredFormat();
}

std::vector<float> ReceiverLiveSource::ToMono(const QByteArray& pcm, const QAudioFormat& format)
{
    const int channels = format.channelCount();
    const int bytes = format.bytesPerSample();
    // Keeps the division below from dividing by zero; a format without a known sample size gives
    // no samples.
    if (channels < 1 || bytes < 1)
        return {};
    // Rounds down, so an incomplete frame at the end is dropped: 10 bytes of 16-bit stereo make 2
    // frames and leave 2 bytes.
    const std::size_t frames = static_cast<std::size_t>(pcm.size()) / static_cast<std::size_t>(channels * bytes);
    std::vector<float> mono(frames);
    const char* at = pcm.constData();
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c, at += bytes) {
            switch (format.sampleFormat()) {
            case QAudioFormat::UInt8:
                sum += Sample<quint8>(at);
                break;
            case QAudioFormat::Int16:
                sum += Sample<qint16>(at);
                break;
            case QAudioFormat::Int32:
                sum += Sample<qint32>(at);
                break;
            case QAudioFormat::Float:
                sum += Sample<float>(at);
                break;
            default:
                break;
            }
        }
        // The mean, not the sum, keeps the level independent of the channel count: 0.5 and -0.1
        // give 0.2. A float input can hold NaN or infinity, which becomes silence here instead of
        // reaching the decoder.
        mono[i] = std::isfinite(sum) ? sum / static_cast<float>(channels) : 0.0f;
    }
    return mono;
}

void ReceiverLiveSource::start(const QAudioDevice& device)
{
    closeDevice();
    deviceName_ = device.description();
    // Qt 6.4's PulseAudio backend waits for ever for a stream on an input the
    // server does not have; one no longer listed is not asked for.
    const QList<QAudioDevice> present = QMediaDevices::audioInputs();
    if (std::none_of(present.begin(), present.end(), [&](const QAudioDevice& d) { return d.id() == device.id(); })) {
        // A start that fails on either path here emits failed() and then stopped(), though no
        // stream began.
        emit failed(QStringLiteral("The sound input “%1” is not there.").arg(deviceName_));
        emit stopped();
        return;
    }
    const QAudioFormat format = FormatFor(device);
    audio_ = std::make_unique<QAudioSource>(device, format);
    connect(audio_.get(), &QAudioSource::stateChanged, this, &ReceiverLiveSource::onStateChanged);
    input_ = audio_->start();
    if (!input_ || audio_->error() != QAudio::NoError) {
        closeDevice();
        emit failed(QStringLiteral("The sound input “%1” could not be opened.").arg(deviceName_));
        emit stopped();
        return;
    }
    // The source makes and owns this device, so input_ is valid only as long as audio_ and both
    // are dropped together in closeDevice().
    connect(input_, &QIODevice::readyRead, this, &ReceiverLiveSource::readDevice);
}

void ReceiverLiveSource::readDevice()
{
    if (input_ && audio_)
        feed(input_->readAll(), audio_->format());
}

void ReceiverLiveSource::onStateChanged()
{
    // State changes without an error, such as active to idle, are part of normal running and end
    // nothing.
    if (!audio_ || audio_->error() == QAudio::NoError)
        return;
    // The device went away (unplugged, its server stopped): keep what was decoded.
    const QString name = deviceName_;
    // Comes before failed(), so the decoder's last results and stopped() are out by the time the
    // message is sent.
    stop();
    emit failed(GoneMessage(name));
}

void ReceiverLiveSource::reset(double sampleRate, const QDateTime& startUtc)
{
    sampleRate_ = sampleRate;
    cw::DecoderOptions options;
    options.sampleRate = sampleRate;
    options.live = true;
    // The prior counts its seconds from tonePriorStartUnix_ and the decoder from startUtc, so
    // StartingAt gets both. Dividing as a double keeps the fraction: 1500 ms is 1.5 s.
    if (tonePrior_) {
        options.tonePrior = receive::StartingAt(
            *tonePrior_, tonePriorStartUnix_, static_cast<double>(startUtc.toMSecsSinceEpoch()) / 1000.0);
    }
    // The callbacks hold a bare this, which is sound because this object owns the decoder. The
    // spectrum's callback below relies on the same.
    decoder_ = std::make_unique<cw::StreamDecoder>(
        options, [this](const cw::DecodedCharacter& c) { emit characterDecoded(c); },
        [this](const cw::DecodedFrame& f) { emit frameDecoded(f); });
    cw::SpectrumOptions spectrum;
    spectrum.sampleRate = sampleRate;
    spectrum_ = std::make_unique<cw::BandSpectrum>(
        spectrum, [this](const std::vector<float>& row) { emit spectrumRow(QVector<float>(row.begin(), row.end())); });
    sinceStatus_ = 0.0;
}

void ReceiverLiveSource::feed(const QByteArray& pcm, const QAudioFormat& format)
{
    if (!format.isValid() || format.sampleRate() <= 0)
        return;
    const std::vector<float> mono = ToMono(pcm, format);
    // A stream begins with the first block after stop() or when the rate changes. Another channel
    // count or sample type does not begin one, as ToMono() has already evened those out.
    if (!decoder_ || sampleRate_ != format.sampleRate()) {
        // The first block was captured over the time it lasts, ending now.
        const QDateTime start = QDateTime::currentDateTimeUtc().addMSecs(
            -qRound64(1000.0 * static_cast<double>(mono.size()) / format.sampleRate()));
        // With 4800 samples at 48000 Hz, start lies 100 ms before now.
        reset(format.sampleRate(), start);
        // Emitted before the first push(), so a receiver knows the time zero before any character
        // or frame counted from it arrives.
        emit streamStarted(start);
        // A change of rate can arrive with a file still open; the new stream gets its own.
        recording_.close();
        if (!recordDirectory_.isEmpty()) {
            if (recording_.open(recordDirectory_, start, sampleRate_))
                emit recordingStarted(recording_.path());
            else
                emit trouble(recording_.error());
        }
    }
    decoder_->push(mono.data(), mono.size());
    if (recording_.isOpen() && !recording_.write(mono.data(), mono.size()))
        emit trouble(recording_.error());
    spectrum_->push(mono.data(), mono.size());
    // Counts audio time, not clock time. Blocks of 1024 samples at 48000 Hz last about 0.021 s, so
    // the fifth one, at 0.107 s, passes the interval. The count then restarts at zero and the
    // excess is dropped.
    sinceStatus_ += static_cast<double>(mono.size()) / sampleRate_;
    if (sinceStatus_ >= StatusInterval) {
        sinceStatus_ = 0.0;
        emit statusChanged(decoder_->status());
    }
}

void ReceiverLiveSource::stop()
{
    // The device goes first, so no new block can come in while the decoder is being finished.
    closeDevice();
    recording_.close();
    if (decoder_) {
        decoder_->finish();
        emit statusChanged(decoder_->status());
    }
    // Without a decoder the next feed() begins a new stream. Calling stop() with no stream running
    // still emits stopped().
    decoder_.reset();
    spectrum_.reset();
    emit stopped();
}

void ReceiverLiveSource::closeDevice()
{
    if (!audio_)
        return;
    // Taken out of the member first, so readDevice() and onStateChanged() find no source if they
    // run during the close.
    const std::unique_ptr<QAudioSource> audio = std::move(audio_);
    input_ = nullptr;
    // stop() changes the source's state; disconnected, that change does not come back to
    // onStateChanged().
    audio->disconnect(this);
    audio->stop();
}

} // namespace orvanedec

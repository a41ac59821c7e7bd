// SPDX-License-Identifier: GPL-3.0-or-later
// The sound input module: Qt Multimedia's QAudioSource behind SoundCapture.
#include "receive/SoundCapture.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

#include <cmath>
#include <memory>
#include <vector>

namespace orvanedec::receive {

namespace {

// Captures sound through QAudioSource and hands it on as mono float samples. open() finds a device
// by its description, takes a format from FormatFor, starts the source and connects readyRead to
// read(), which averages the channels of each frame and passes the batch to take_. close() ends
// this and runs before each new open and in the destructor. input_ is the source's own device, so
// it is valid only while audio_ holds that source.
QAudioFormat FormatFor(const QAudioDevice& device)
{
    // Mono at the device's own rate where it can; Qt does not convert.
    QAudioFormat format = device.preferredFormat();
    format.setChannelCount(1);
    // Float is tried first; Int16 serves only where the device refuses mono float.
    for (const auto sampleFormat : { QAudioFormat::Float, QAudioFormat::Int16 }) {
        format.setSampleFormat(sampleFormat);
        if (device.isFormatSupported(format))
            return format;
    }
    // The fallback may have several channels, which is why read() mixes down instead of assuming
    // mono.
    return device.preferredFormat();
}

class QtSoundCapture final : public SoundCapture {
public:
    ~QtSoundCapture() override { close(); }

    QStringList inputs() override
    {
        QStringList names;
        const QAudioDevice standard = QMediaDevices::defaultAudioInput();
        if (!standard.isNull())
            names << standard.description();
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            if (device.id() != standard.id())
                names << device.description();
        return names;
    }

    bool open(const QString& name, Take take, QString* error) override
    {
        close();
        QAudioDevice chosen;
        if (name == QLatin1String("default")) {
            chosen = QMediaDevices::defaultAudioInput();
        } else {
            for (const QAudioDevice& device : QMediaDevices::audioInputs())
                if (device.description() == name)
                    chosen = device;
        }
        if (chosen.isNull()) {
            *error = name == QLatin1String("default") ? QStringLiteral("there is no sound input")
                                                      : QStringLiteral("there is no sound input “%1”").arg(name);
            return false;
        }
        const QAudioFormat format = FormatFor(chosen);
        // Held locally until it has started, so a failed open leaves the members as close() left
        // them.
        auto audio = std::make_unique<QAudioSource>(chosen, format);
        QIODevice* input = audio->start();
        if (!input || audio->error() != QAudio::NoError) {
            *error = QStringLiteral("the sound input “%1” could not be opened").arg(chosen.description());
            return false;
        }
        device_ = chosen;
        format_ = audio->format();
        audio_ = std::move(audio);
        input_ = input;
        take_ = std::move(take);
        // Connected last, because read() needs input_, format_ and take_ in place. The lambda
        // holds this, so close() has to cut the connection.
        QObject::connect(input_, &QIODevice::readyRead, [this] { read(); });
        return true;
    }

    double sampleRate() const override { return format_.sampleRate(); }

    bool running() override
    {
        if (!audio_ || audio_->error() != QAudio::NoError || audio_->state() == QAudio::StoppedState)
            return false;
        // Qt's list follows the sound server even when the stream says nothing.
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            if (device.id() == device_.id())
                return true;
        return false;
    }

    void close() override
    {
        if (!audio_)
            return;
        // Moving the source out empties audio_ first, so a nested close() returns at once; the
        // source is destroyed when this scope ends.
        const std::unique_ptr<QAudioSource> audio = std::move(audio_);
        // Disconnected before stop(), so that stopping cannot call read() again.
        if (input_)
            QObject::disconnect(input_, nullptr, nullptr, nullptr);
        input_ = nullptr;
        audio->stop();
    }

private:
    void read()
    {
        if (!input_)
            return;
        const QByteArray pcm = input_->readAll();
        const int channels = format_.channelCount();
        const int bytes = format_.bytesPerSample();
        if (channels < 1 || bytes < 1)
            return;
        // Counts whole frames: stereo Int16 takes 4 bytes a frame, so 4096 bytes give 1024.
        const qsizetype frames = pcm.size() / (channels * bytes);
        mono_.resize(static_cast<std::size_t>(frames));
        const char* at = pcm.constData();
        for (qsizetype i = 0; i < frames; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c, at += bytes)
                sum += format_.normalizedSampleValue(at);
            // The mean keeps the level whatever the channel count: 0.5 and -0.25 give 0.125. A NaN
            // or infinite sum becomes silence.
            mono_[static_cast<std::size_t>(i)] = std::isfinite(sum) ? sum / static_cast<float>(channels) : 0.0f;
        }
        // The pointer refers to mono_, which the next read() overwrites.
        if (take_ && !mono_.empty())
            take_(mono_.data(), mono_.size());
    }

    std::unique_ptr<QAudioSource> audio_;
    QIODevice* input_ = nullptr;
    QAudioDevice device_;
    QAudioFormat format_;
    Take take_;
    std::vector<float> mono_;
};

} // namespace

} // namespace orvanedec::receive

// extern "C" keeps the exported name unmangled. The object comes from new, and nothing here
// deletes it.
extern "C" Q_DECL_EXPORT orvanedec::receive::SoundCapture* orvanedec_create_sound_capture()
{
    return new orvanedec::receive::QtSoundCapture;
}

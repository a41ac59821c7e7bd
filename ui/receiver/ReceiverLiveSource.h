// SPDX-License-Identifier: GPL-3.0-or-later
// Live decoding on the program's one worker thread: sound from a Qt
// Multimedia input (or from feed(), the same path) into the streaming
// decoder; results leave through signals, queued to the window.
#pragma once

#include "cw/BandSpectrum.h"
#include "cw/StreamDecoder.h"
#include "receive/DecoderTypes.h"
#include "receive/PassRecording.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QVector>

#include <memory>
#include <optional>

class QAudioSource;
class QIODevice;

namespace orvanedec {

class ReceiverLiveSource : public QObject {
    Q_OBJECT
public:
    ReceiverLiveSource();
    ~ReceiverLiveSource() override;

    // The format asked of a device: mono float at its preferred rate where it can.
    static QAudioFormat FormatFor(const QAudioDevice& device);
    // What the window says when the input went away while listening.
    static QString GoneMessage(const QString& device);
    // Mono samples from raw PCM of any of Qt's sample formats and channel counts.
    static std::vector<float> ToMono(const QByteArray& pcm, const QAudioFormat& format);

    // The tone expected, in seconds from startUnix; on the worker thread, as the slots.
    void setTonePrior(const std::optional<cw::TonePrior>& prior, double startUnix)
    {
        tonePrior_ = prior;
        tonePriorStartUnix_ = startUnix;
    }
    // Each stream from now on to a FLAC file in directory; empty: none. On the worker thread.
    void setRecordDirectory(const QString& directory) { recordDirectory_ = directory; }

public slots:
    // Everything below runs on the worker thread (queued calls).
    void start(const QAudioDevice& device);
    // What the device adapter does with every block it reads; tests call it directly.
    void feed(const QByteArray& pcm, const QAudioFormat& format);
    // Ends the audio: what the decoder still holds comes out, then stopped().
    void stop();

signals:
    // The audio's first sample was captured at utc; every frame's start is in seconds from it.
    void streamStarted(const QDateTime& utc);
    void characterDecoded(const orvanedec::cw::DecodedCharacter& character);
    void frameDecoded(const orvanedec::cw::DecodedFrame& frame);
    void statusChanged(const orvanedec::cw::DecoderStatus& status);
    void spectrumRow(const QVector<float>& row);
    void failed(const QString& message);
    // The stream is being recorded to path.
    void recordingStarted(const QString& path);
    // The recording could not be made or went on no longer; decoding goes on.
    void trouble(const QString& message);
    void stopped();

private:
    void readDevice();
    void onStateChanged();
    void reset(double sampleRate, const QDateTime& startUtc);
    void closeDevice();

    std::unique_ptr<QAudioSource> audio_; // created and destroyed on the worker thread
    QIODevice* input_ = nullptr;
    QString deviceName_;
    std::unique_ptr<cw::StreamDecoder> decoder_;
    std::unique_ptr<cw::BandSpectrum> spectrum_;
    std::optional<cw::TonePrior> tonePrior_;
    double tonePriorStartUnix_ = 0;
    double sampleRate_ = 0.0;
    double sinceStatus_ = 0.0; // seconds of audio since the last statusChanged
    QString recordDirectory_;
    receive::PassRecording recording_;
};

} // namespace orvanedec

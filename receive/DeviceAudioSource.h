// SPDX-License-Identifier: GPL-3.0-or-later
// A sound input, decoded live on a worker thread as network audio is: the
// input opened by name through the sound module, reopened when it returns
// after it went away, the time it was gone said. Results leave through
// signals, queued to whoever listens.
#pragma once

#include "receive/DecoderTypes.h"
#include "receive/LiveAudioSource.h"
#include "receive/LiveStream.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLibrary>
#include <QObject>
#include <QVector>

#include <memory>

class QTimer;

namespace orvanedec::receive {

class SoundCapture;

struct DeviceAudioOptions {
    QString device = QStringLiteral("default"); // as the Receive window names it
    // An input that is not there at the start is waited for; otherwise failed().
    bool waitForDevice = false;
    LiveStreamOptions stream {}; // its sample rate is the input's own
};

class DeviceAudioSource : public LiveAudioSource {
    Q_OBJECT
public:
    DeviceAudioSource();
    ~DeviceAudioSource() override;

    // "sound input “Monitor of Built-in Audio”"
    static QString Describe(const QString& device);
    // The inputs' names, the default first; empty with the reason in error
    // when the sound module cannot be loaded. On any thread with an event loop.
    static QStringList Inputs(QString* error);

public slots:
    // On the worker thread (queued calls).
    void start(const orvanedec::receive::DeviceAudioOptions& options);
    // Ends the audio: what the decoder still holds comes out, then stopped().
    void stop();

private:
    bool open(QString* error);
    void check(); // the input still there, or back
    void take(const float* samples, std::size_t count);
    void endStream();

    DeviceAudioOptions options_;
    QLibrary library_;
    std::unique_ptr<SoundCapture> capture_;
    std::unique_ptr<LiveStream> stream_;
    std::unique_ptr<QTimer> checking_;
    QElapsedTimer clock_;
    double goneSince_ = -1.0; // on clock_; negative while the input is there
    double streamStart_ = 0.0; // when the stream's first sample was captured, on clock_
    double streamSamples_ = 0.0;
    double lastSamples_ = 0.0; // when samples last came, on clock_
    bool toldQuiet_ = false;
    bool open_ = false;
};

} // namespace orvanedec::receive

Q_DECLARE_METATYPE(orvanedec::receive::DeviceAudioOptions)

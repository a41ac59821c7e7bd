// SPDX-License-Identifier: GPL-3.0-or-later
// What every live input (network audio, a sound device) tells as it is
// decoded on its worker thread; whoever listens gets it queued.
#pragma once

#include "receive/DecoderTypes.h"
#include "receive/LiveStream.h"

#include <QDateTime>
#include <QObject>
#include <QVector>

namespace orvanedec::receive {

class LiveAudioSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Listening has begun (port: the one bound, for network audio; else 0).
    void listening(const QString& description, quint16 port);
    // The audio's first sample was captured at utc; every frame's start after
    // this is in seconds from it. Again when the audio starts anew.
    void streamStarted(const QDateTime& utc);
    void characterDecoded(const orvanedec::cw::DecodedCharacter& character);
    void frameDecoded(const orvanedec::cw::DecodedFrame& frame);
    void statusChanged(const orvanedec::cw::DecoderStatus& status);
    void spectrumRow(const QVector<float>& row);
    // Something about the input worth a word; listening goes on.
    void trouble(const QString& message);
    // No audio came for `seconds` (the input gone, the sender stopped): said
    // when it comes again, or at the end.
    void silence(double seconds);
    // The stream is being recorded to path.
    void recordingStarted(const QString& path);
    // Listening could not start.
    void failed(const QString& message);
    void stopped();

protected:
    // Sinks for a stream that pass everything on as these signals.
    LiveStreamSinks streamSinks();
};

} // namespace orvanedec::receive

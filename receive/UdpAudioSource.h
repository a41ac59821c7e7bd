// SPDX-License-Identifier: GPL-3.0-or-later
// Network audio from an SDR program, decoded live on a worker thread: a UDP
// socket, the datagram reader and the streaming decoder. Results leave
// through signals, queued to whoever listens (a window, the command line).
#pragma once

#include "cw/DatagramReader.h"
#include "cw/StreamDecoder.h"
#include "receive/DecoderTypes.h"
#include "receive/LiveAudioSource.h"
#include "receive/LiveStream.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QVector>

#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace orvanedec::receive {

struct UdpAudioOptions {
    quint16 port = 7355; // what gqrx and SDR++ send to unless told otherwise; 0: any free port
    QHostAddress address = QHostAddress(QHostAddress::LocalHost); // another only when the user names it
    double sampleRate = 48000.0;
    bool spectrum = false; // rows for a waterfall
    std::optional<cw::TonePrior> tonePrior {}; // the tone expected, in seconds from tonePriorStartUnix
    double tonePriorStartUnix = 0;
    QString recordDirectory {}; // each stream to a FLAC file there; empty: none
};

class UdpAudioSource : public LiveAudioSource {
    Q_OBJECT
public:
    UdpAudioSource();
    ~UdpAudioSource() override;

    // "UDP 127.0.0.1:7355 at 48000 Hz"
    static QString Describe(const UdpAudioOptions& options);

public slots:
    // Everything below runs on the worker thread (queued calls).
    void start(const orvanedec::receive::UdpAudioOptions& options);
    // Ends the audio: what the decoder still holds comes out, then stopped().
    void stop();

signals:
    // The first sample was captured earlier than streamStarted said (the
    // sender's first datagrams came in a burst): frames after this are timed from utc.
    void startCorrected(const QDateTime& utc);

private:
    enum class Kind { OddSize, TooFast, Foreign, Gap, Restart, Late, Silent, Count };
    // True when more is waiting than one look reads.
    bool readDatagrams();
    void readSoon();
    void take(const QHostAddress& from, quint16 fromPort, const std::uint8_t* data, std::size_t size, double arrival);
    void look(); // between datagrams: held audio let out, a silence noticed
    void restart(); // the reader found a new stream
    void deliver(); // what the reader let out, to the decoder
    void closeSocket();
    void startStream(double anchor);
    void finishStream();
    void feed(); // samples_ to the decoder, the recording and the waterfall
    void note(Kind kind, const QString& message);

    UdpAudioOptions options_;
    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> looking_;
    std::vector<std::uint8_t> buffer_;
    std::unique_ptr<cw::DatagramReader> reader_;
    std::unique_ptr<LiveStream> stream_;
    QDateTime utcOf(double steady) const;

    QElapsedTimer clock_; // steady: a step of the wall clock does not look like a gap
    QDateTime clockStartUtc_; // the wall clock when clock_ started
    double toldAnchor_ = 0.0; // the start last said, on clock_
    QHostAddress sender_;
    quint16 senderPort_ = 0;
    double senderLast_ = 0.0; // when the sender last sent, on clock_
    double lastArrival_ = 0.0; // the last datagram's arrival, on clock_: arrivals never go back
    double silentSince_ = -1.0; // when the audio stopped coming, on clock_; negative while it comes
    double said_[static_cast<int>(Kind::Count)] {}; // when each kind was last said, on clock_
    cw::DatagramCounts told_; // the counts when last said
    std::vector<float> samples_;
};

} // namespace orvanedec::receive

Q_DECLARE_METATYPE(orvanedec::receive::UdpAudioOptions)

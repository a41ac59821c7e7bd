// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/UdpAudioSource.h"

#include "cw/BandSpectrum.h"
#include "receive/ExpectedTone.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <algorithm>
#include <cmath>

namespace orvanedec::receive {

namespace {

// The display needs the level and tone a few times a second, not per datagram.
constexpr double StatusInterval = 0.1; // seconds of audio
// A kind of trouble is said again, with its count, at most this often.
constexpr double SayAgainSeconds = 10.0;
// After this long without a word from the sender, another one may take its place.
constexpr double SenderTimeout = 5.0;
// Room for a few seconds of audio while the decoder is busy with a frame
// (the kernel may give less).
constexpr int ReceiveBuffer = 1 << 20;
// Datagrams read before the decoder is fed: about ten seconds of a usual stream.
constexpr qsizetype MaxDatagramsAtOnce = 1000;

double Seconds(const QElapsedTimer& clock)
{
    return static_cast<double>(clock.nsecsElapsed()) * 1e-9;
}

QString Endpoint(const QHostAddress& address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(address.toString())
        : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

} // namespace

void RegisterDecoderTypes()
{
    qRegisterMetaType<cw::DecodedCharacter>();
    qRegisterMetaType<cw::DecodedFrame>();
    qRegisterMetaType<cw::DecoderStatus>();
    qRegisterMetaType<UdpAudioOptions>();
}

UdpAudioSource::UdpAudioSource() = default;
UdpAudioSource::~UdpAudioSource() = default;

QString UdpAudioSource::Describe(const UdpAudioOptions& options)
{
    return QStringLiteral("UDP %1 at %2 Hz")
        .arg(Endpoint(options.address, options.port), QString::number(options.sampleRate, 'f', 0));
}

void UdpAudioSource::start(const UdpAudioOptions& options)
{
    finishStream();
    socket_.reset();
    options_ = options;
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(options.address, options.port)) {
        emit failed(QStringLiteral("Could not listen on %1: %2.").arg(Describe(options), socket->errorString()));
        emit stopped();
        return;
    }
    options_.port = socket->localPort();
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, ReceiveBuffer);
    socket_ = std::move(socket);
    connect(socket_.get(), &QUdpSocket::readyRead, this, &UdpAudioSource::readDatagrams);
    clock_.start();
    clockStartUtc_ = QDateTime::currentDateTimeUtc();
    for (double& when : said_)
        when = -SayAgainSeconds;
    told_ = {};
    lastRead_ = -1.0;
    sender_.clear();
    senderPort_ = 0;
    cw::DatagramOptions reading;
    reading.sampleRate = options_.sampleRate;
    reader_ = std::make_unique<cw::DatagramReader>(reading);
    emit listening(Describe(options_), options_.port);
}

QDateTime UdpAudioSource::utcOf(double steady) const
{
    return clockStartUtc_.addMSecs(qRound64(steady * 1000.0));
}

void UdpAudioSource::startStream(double anchor)
{
    toldAnchor_ = anchor;
    emit streamStarted(utcOf(anchor));
    cw::DecoderOptions decoding;
    decoding.sampleRate = options_.sampleRate;
    decoding.live = true;
    if (options_.tonePrior) {
        decoding.tonePrior = StartingAt(*options_.tonePrior, options_.tonePriorStartUnix,
            static_cast<double>(utcOf(anchor).toMSecsSinceEpoch()) / 1000.0);
    }
    decoder_ = std::make_unique<cw::StreamDecoder>(
        decoding, [this](const cw::DecodedCharacter& c) { emit characterDecoded(c); },
        [this](const cw::DecodedFrame& f) { emit frameDecoded(f); });
    if (options_.spectrum) {
        cw::SpectrumOptions spectrum;
        spectrum.sampleRate = options_.sampleRate;
        spectrum_ = std::make_unique<cw::BandSpectrum>(spectrum,
            [this](const std::vector<float>& row) { emit spectrumRow(QVector<float>(row.begin(), row.end())); });
    }
    sinceStatus_ = 0.0;
    if (!options_.recordDirectory.isEmpty()) {
        if (recording_.open(options_.recordDirectory, utcOf(anchor), options_.sampleRate))
            emit recordingStarted(recording_.path());
        else
            emit trouble(recording_.error());
    }
}

void UdpAudioSource::finishStream()
{
    if (!decoder_)
        return;
    decoder_->finish();
    emit statusChanged(decoder_->status());
    decoder_.reset();
    spectrum_.reset();
    recording_.close();
}

void UdpAudioSource::feed()
{
    if (!decoder_ || samples_.empty())
        return;
    decoder_->push(samples_.data(), samples_.size());
    if (spectrum_)
        spectrum_->push(samples_.data(), samples_.size());
    if (recording_.isOpen() && !recording_.write(samples_.data(), samples_.size()))
        emit trouble(recording_.error());
}

void UdpAudioSource::readDatagrams()
{
    if (!socket_)
        return;
    // Datagrams that waited while the decoder was busy arrived before now:
    // each is dated back by the audio that came after it (though not before
    // the last look), so that a busy moment is not taken for lost audio.
    QList<QNetworkDatagram> pending;
    while (socket_->hasPendingDatagrams() && pending.size() < MaxDatagramsAtOnce)
        pending.append(socket_->receiveDatagram());
    // A flood never ends the loop above by itself: the rest is read on the
    // next turn, after whatever else is queued (a stop, for one).
    if (socket_->hasPendingDatagrams())
        QMetaObject::invokeMethod(this, &UdpAudioSource::readDatagrams, Qt::QueuedConnection);
    const double now = Seconds(clock_);
    const double earliest = lastRead_ < 0.0 ? now : lastRead_;
    lastRead_ = now;
    double later = 0.0;
    QList<double> arrivals(pending.size());
    for (qsizetype i = pending.size() - 1; i >= 0; --i) {
        arrivals[i] = std::max(earliest, now - later);
        const qsizetype bytes = pending[i].data().size();
        if (bytes % 2 == 0)
            later += static_cast<double>(bytes / 2) / options_.sampleRate;
    }

    samples_.clear();
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const QNetworkDatagram& datagram = pending[i];
        const QHostAddress from = datagram.senderAddress();
        const quint16 fromPort = static_cast<quint16>(datagram.senderPort());
        // One stream at a time: another sender's samples would be mixed into it.
        if (!sender_.isNull() && (from != sender_ || fromPort != senderPort_)) {
            if (arrivals[i] - senderLast_ < SenderTimeout) {
                note(Kind::Foreign,
                    QStringLiteral("Datagrams from %1 are ignored: the audio comes from %2.")
                        .arg(Endpoint(from, fromPort), Endpoint(sender_, senderPort_)));
                continue;
            }
        }
        sender_ = from;
        senderPort_ = fromPort;
        senderLast_ = arrivals[i];
        const QByteArray data = datagram.data();
        const cw::DatagramOutcome outcome = reader_->take(reinterpret_cast<const std::uint8_t*>(data.constData()),
            static_cast<std::size_t>(data.size()), arrivals[i], samples_);
        switch (outcome) {
        case cw::DatagramOutcome::Accepted:
            if (!decoder_)
                startStream(reader_->anchor());
            break;
        case cw::DatagramOutcome::Restarted:
            // The audio before the silence ends as a stream of its own; the
            // new stream's first datagram is held by the reader.
            feed();
            finishStream();
            samples_.clear();
            note(Kind::Restart,
                QStringLiteral("The audio from %1 resumed after a silence; decoding starts again.")
                    .arg(Endpoint(from, fromPort)));
            startStream(reader_->anchor());
            break;
        case cw::DatagramOutcome::OddSize:
            note(Kind::OddSize,
                QStringLiteral("%1 datagrams were not whole 16-bit samples (one of %2 bytes) and were left out.")
                    .arg(reader_->counts().oddSize)
                    .arg(data.size()));
            break;
        case cw::DatagramOutcome::TooFast:
            note(Kind::TooFast,
                QStringLiteral("More audio arrives than %1 samples a second (a flood, or the sender's rate is not "
                               "%1 Hz): %2 datagrams were left out.")
                    .arg(QString::number(options_.sampleRate, 'f', 0))
                    .arg(reader_->counts().tooFast));
            break;
        case cw::DatagramOutcome::Empty:
            break;
        }
    }
    if (reader_->counts().gaps > told_.gaps)
        note(Kind::Gap,
            QStringLiteral(
                "Audio from the network was lost: %1 s in all, kept as silence so that the times stay right.")
                .arg(QString::number(reader_->counts().gapSeconds, 'f', 2)));
    // A millisecond is below what the frames' times can tell.
    if (decoder_ && std::abs(reader_->anchor() - toldAnchor_) >= 0.001) {
        toldAnchor_ = reader_->anchor();
        emit startCorrected(utcOf(toldAnchor_));
    }
    if (!decoder_ || samples_.empty())
        return;
    feed();
    sinceStatus_ += static_cast<double>(samples_.size()) / options_.sampleRate;
    if (sinceStatus_ >= StatusInterval) {
        sinceStatus_ = 0.0;
        emit statusChanged(decoder_->status());
    }
}

void UdpAudioSource::note(Kind kind, const QString& message)
{
    const double now = Seconds(clock_);
    double& said = said_[static_cast<int>(kind)];
    if (now - said < SayAgainSeconds)
        return;
    said = now;
    if (reader_)
        told_ = reader_->counts();
    emit trouble(message);
}

void UdpAudioSource::stop()
{
    // What already arrived is part of the audio, though the decoder was behind.
    while (socket_ && socket_->hasPendingDatagrams())
        readDatagrams();
    socket_.reset();
    if (reader_ && decoder_) {
        samples_.clear();
        reader_->flush(samples_);
        feed();
    }
    finishStream();
    reader_.reset();
    emit stopped();
}

} // namespace orvanedec::receive

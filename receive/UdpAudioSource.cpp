// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/UdpAudioSource.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanedec::receive {

namespace {

// A kind of trouble is said again, with its count, at most this often.
constexpr double SayAgainSeconds = 10.0;
// After this long without a word from the sender, another one may take its place.
constexpr double SenderTimeout = 5.0;
// Room for a few seconds of audio while the decoder is busy with a frame
// (the kernel may give less).
constexpr int ReceiveBuffer = 1 << 20;
// Datagrams read before the decoder is fed: about ten seconds of a usual stream.
constexpr qsizetype MaxDatagramsAtOnce = 1000;
// The largest UDP payload.
constexpr std::size_t MaxDatagram = 65536;
// Between datagrams, held audio is let out and a silence looked for this often.
constexpr int LookIntervalMs = 250;
// No audio this long during a stream is said (the sender may have stopped).
constexpr double SilenceSeconds = 5.0;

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
UdpAudioSource::~UdpAudioSource()
{
    closeSocket();
}

QString UdpAudioSource::Describe(const UdpAudioOptions& options)
{
    return QStringLiteral("UDP %1 at %2 Hz")
        .arg(Endpoint(options.address, options.port), QString::number(options.sampleRate, 'f', 0));
}

void UdpAudioSource::start(const UdpAudioOptions& options)
{
    finishStream();
    closeSocket();
    options_ = options;
    // A socket of its own rather than QUdpSocket's: the kernel's arrival
    // time of each datagram is what tells a burst from lost audio, and Qt
    // does not hand it out. A busy decoder then delays nothing it measures.
    const bool v6 = options.address.protocol() == QAbstractSocket::IPv6Protocol;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_storage where {};
    socklen_t length = 0;
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&where);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(options.port);
        const Q_IPV6ADDR bytes = options.address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        in6->sin6_scope_id = static_cast<std::uint32_t>(options.address.scopeId().toUInt());
        length = sizeof(sockaddr_in6);
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&where);
        in->sin_family = AF_INET;
        in->sin_port = htons(options.port);
        in->sin_addr.s_addr = htonl(options.address.toIPv4Address());
        length = sizeof(sockaddr_in);
    }
    const int one = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one) != 0
        || ::bind(fd, reinterpret_cast<const sockaddr*>(&where), length) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        emit failed(QStringLiteral("Could not listen on %1: %2.").arg(Describe(options), why));
        emit stopped();
        return;
    }
    // Not fatal: the kernel may give less.
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof ReceiveBuffer);
    socklen_t bound = sizeof where;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &bound) == 0)
        options_.port = ntohs(
            v6 ? reinterpret_cast<sockaddr_in6*>(&where)->sin6_port : reinterpret_cast<sockaddr_in*>(&where)->sin_port);
    socket_ = fd;
    buffer_.resize(MaxDatagram);
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &UdpAudioSource::readSoon);
    looking_ = std::make_unique<QTimer>();
    connect(looking_.get(), &QTimer::timeout, this, &UdpAudioSource::look);
    looking_->start(LookIntervalMs);
    clock_.start();
    clockStartUtc_ = QDateTime::currentDateTimeUtc();
    for (double& when : said_)
        when = -SayAgainSeconds;
    told_ = {};
    lastArrival_ = 0.0;
    silentSince_ = -1.0;
    sender_.clear();
    senderPort_ = 0;
    cw::DatagramOptions reading;
    reading.sampleRate = options_.sampleRate;
    reader_ = std::make_unique<cw::DatagramReader>(reading);
    emit listening(Describe(options_), options_.port);
}

void UdpAudioSource::closeSocket()
{
    looking_.reset();
    notifier_.reset();
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
}

QDateTime UdpAudioSource::utcOf(double steady) const
{
    return clockStartUtc_.addMSecs(qRound64(steady * 1000.0));
}

void UdpAudioSource::startStream(double anchor)
{
    toldAnchor_ = anchor;
    emit streamStarted(utcOf(anchor));
    LiveStreamOptions stream;
    stream.sampleRate = options_.sampleRate;
    stream.spectrum = options_.spectrum;
    stream.tonePrior = options_.tonePrior;
    stream.tonePriorStartUnix = options_.tonePriorStartUnix;
    stream.recordDirectory = options_.recordDirectory;
    stream_ = std::make_unique<LiveStream>(stream, utcOf(anchor), SinksEmittedBy(this));
}

void UdpAudioSource::finishStream()
{
    if (!stream_)
        return;
    stream_->finish();
    stream_.reset();
}

void UdpAudioSource::feed()
{
    if (stream_ && !samples_.empty())
        stream_->push(samples_.data(), samples_.size());
}

void UdpAudioSource::readSoon()
{
    // A flood never ends a look by itself: the rest is read on the next
    // turn, after whatever else is queued (a stop, for one).
    if (readDatagrams())
        QMetaObject::invokeMethod(this, &UdpAudioSource::readSoon, Qt::QueuedConnection);
}

bool UdpAudioSource::readDatagrams()
{
    if (socket_ < 0)
        return false;
    samples_.clear();
    qsizetype read = 0;
    for (; read < MaxDatagramsAtOnce; ++read) {
        sockaddr_storage from {};
        iovec part { buffer_.data(), buffer_.size() };
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message {};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(socket_, &message, MSG_DONTWAIT);
        if (got < 0)
            break; // nothing more now (or an error the next look meets again)
        // The kernel's stamp is on the wall clock; its age puts it on the
        // steady one, so a step of the wall clock moves nothing.
        const double now = Seconds(clock_);
        double arrival = now;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp {};
                std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                timespec wall {};
                ::clock_gettime(CLOCK_REALTIME, &wall);
                const double age = static_cast<double>(wall.tv_sec - stamp.tv_sec)
                    + 1e-9 * static_cast<double>(wall.tv_nsec - stamp.tv_nsec);
                arrival = now - std::max(0.0, age);
            }
        arrival = std::clamp(arrival, lastArrival_, now);
        lastArrival_ = arrival;
        take(QHostAddress(reinterpret_cast<const sockaddr*>(&from)),
            ntohs(from.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&from)->sin6_port
                                             : reinterpret_cast<const sockaddr_in*>(&from)->sin_port),
            buffer_.data(), static_cast<std::size_t>(got), arrival);
    }
    if (reader_->counts().gaps > told_.gaps)
        note(Kind::Gap,
            QStringLiteral(
                "Audio from the network was lost: %1 s in all, kept as silence so that the times stay right.")
                .arg(QString::number(reader_->counts().gapSeconds, 'f', 2)));
    if (reader_->counts().late > told_.late)
        note(Kind::Late,
            QStringLiteral("%1 datagrams came after their place was given up as lost and were left out.")
                .arg(reader_->counts().late));
    deliver();
    return read == MaxDatagramsAtOnce;
}

void UdpAudioSource::take(
    const QHostAddress& from, quint16 fromPort, const std::uint8_t* data, std::size_t size, double arrival)
{
    // One stream at a time: another sender's samples would be mixed into it.
    if (!sender_.isNull() && (from != sender_ || fromPort != senderPort_)) {
        if (arrival - senderLast_ < SenderTimeout) {
            note(Kind::Foreign,
                QStringLiteral("Datagrams from %1 are ignored: the audio comes from %2.")
                    .arg(Endpoint(from, fromPort), Endpoint(sender_, senderPort_)));
            return;
        }
    }
    sender_ = from;
    senderPort_ = fromPort;
    senderLast_ = arrival;
    if (silentSince_ >= 0.0 && size > 0) {
        emit silence(arrival - silentSince_);
        silentSince_ = -1.0;
    }
    switch (reader_->take(data, size, arrival, samples_)) {
    case cw::DatagramOutcome::Accepted:
        if (!stream_)
            startStream(reader_->anchor());
        break;
    case cw::DatagramOutcome::Restarted:
        restart();
        break;
    case cw::DatagramOutcome::OddSize:
        note(Kind::OddSize,
            QStringLiteral("%1 datagrams were not whole 16-bit samples (one of %2 bytes) and were left out.")
                .arg(reader_->counts().oddSize)
                .arg(size));
        break;
    case cw::DatagramOutcome::TooFast:
        note(Kind::TooFast,
            QStringLiteral("More audio arrives than %1 samples a second (a flood, or the sender's rate is not "
                           "%1 Hz): %2 datagrams were left out.")
                .arg(QString::number(options_.sampleRate, 'f', 0))
                .arg(reader_->counts().tooFast));
        break;
    case cw::DatagramOutcome::Late:
    case cw::DatagramOutcome::Empty:
        break;
    }
}

void UdpAudioSource::restart()
{
    // The audio before the silence ends as a stream of its own; the new
    // stream's first audio is held by the reader.
    feed();
    finishStream();
    samples_.clear();
    note(Kind::Restart,
        QStringLiteral("The audio from %1 resumed after a silence; decoding starts again.")
            .arg(Endpoint(sender_, senderPort_)));
    startStream(reader_->anchor());
}

void UdpAudioSource::deliver()
{
    // A millisecond is below what the frames' times can tell.
    if (stream_ && std::abs(reader_->anchor() - toldAnchor_) >= 0.001) {
        toldAnchor_ = reader_->anchor();
        emit startCorrected(utcOf(toldAnchor_));
    }
    feed();
}

void UdpAudioSource::look()
{
    if (!reader_ || !reader_->started())
        return;
    const double now = Seconds(clock_);
    // What the last datagrams brought is decoded though no more come after it.
    samples_.clear();
    if (reader_->expire(now, samples_))
        restart();
    deliver();
    const double quiet = now - reader_->lastArrival();
    if (silentSince_ < 0.0 && quiet >= SilenceSeconds) {
        silentSince_ = reader_->lastArrival();
        note(Kind::Silent,
            QStringLiteral("No audio from %1 for %2 s: is the SDR program still sending? Listening goes on.")
                .arg(Endpoint(sender_, senderPort_))
                .arg(QString::number(SilenceSeconds, 'f', 0)));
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
    while (readDatagrams()) { }
    closeSocket();
    if (reader_ && stream_) {
        samples_.clear();
        reader_->flush(samples_);
        feed();
    }
    if (reader_ && silentSince_ >= 0.0)
        emit silence(Seconds(clock_) - silentSince_);
    silentSince_ = -1.0;
    finishStream();
    reader_.reset();
    emit stopped();
}

} // namespace orvanedec::receive

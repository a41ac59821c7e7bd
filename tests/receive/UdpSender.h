// SPDX-License-Identifier: GPL-3.0-or-later
// Plays audio into a UDP port on loopback as an SDR program does: 16-bit
// little-endian mono samples, 10 ms a datagram, at the pace of real time
// after a short head start (SDR programs send in bursts too).
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QSet>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <cmath>
#include <functional>
#include <vector>

namespace orvanedec::test {

struct Playing {
    double sampleRate = 48000.0;
    double headStart = 0.5; // seconds sent at once
    QSet<qsizetype> lost; // datagrams never sent, by number
    // Before datagram n is sent, a chance to send something else.
    std::function<void(qsizetype n, QUdpSocket& socket)> between;
};

inline QByteArray Pcm(const float* samples, std::size_t count)
{
    QByteArray bytes(static_cast<qsizetype>(2 * count), Qt::Uninitialized);
    for (std::size_t i = 0; i < count; ++i) {
        const float clipped = std::fmax(-1.0f, std::fmin(1.0f, samples[i]));
        const auto value = static_cast<qint16>(std::lround(clipped * 32767.0f));
        qToLittleEndian(value, bytes.data() + 2 * i);
    }
    return bytes;
}

// Sends all of samples to port; returns when the first sample was captured,
// as a sender that sends its head start at once had captured it that much earlier.
inline QDateTime Play(const std::vector<float>& samples, quint16 port, const Playing& playing = {})
{
    QUdpSocket socket;
    const std::size_t block = static_cast<std::size_t>(playing.sampleRate / 100.0);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    QElapsedTimer clock;
    clock.start();
    std::size_t sent = 0;
    qsizetype n = 0;
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double due = (static_cast<double>(clock.nsecsElapsed()) * 1e-9 + playing.headStart) * playing.sampleRate;
        while (sent < samples.size() && static_cast<double>(sent + block) <= due) {
            const std::size_t count = std::min(block, samples.size() - sent);
            if (playing.between)
                playing.between(n, socket);
            if (!playing.lost.contains(n))
                socket.writeDatagram(Pcm(samples.data() + sent, count), QHostAddress::LocalHost, port);
            sent += count;
            ++n;
        }
        if (sent >= samples.size())
            loop.quit();
    });
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    loop.exec();
    return start.addMSecs(-qRound64(1000.0 * playing.headStart));
}

} // namespace orvanedec::test

// SPDX-License-Identifier: GPL-3.0-or-later
// Plays audio into a UDP port on loopback as an SDR program does: 16-bit
// little-endian mono samples, 10 ms a datagram, at the pace of real time
// after a short head start (SDR programs send in bursts too).
#pragma once

#include <QDateTime>
#include <QEventLoop>
#include <QHostAddress>
#include <QSet>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace orvanedec::test {

struct Playing {
    double sampleRate = 48000.0;
    double headStart = 0.5; // seconds sent at once
    QSet<qsizetype> lost; // datagrams never sent, by number
    // Before datagram n is sent, a chance to send something else, from the
    // sender's socket or another one (both on the sender's thread).
    std::function<void(qsizetype n, QUdpSocket& socket, QUdpSocket& other)> between;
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
// as a sender that sends its head start at once had captured it that much
// earlier. Each datagram leaves when its last sample is due, from a thread
// of its own, so that what the caller's event loop does meanwhile (a window
// drawn, a process's output read) does not hold it back.
inline QDateTime Play(const std::vector<float>& samples, quint16 port, const Playing& playing = {})
{
    const std::size_t block = static_cast<std::size_t>(playing.sampleRate / 100.0);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    std::atomic<bool> done { false };
    std::thread sender([&] {
        QUdpSocket socket;
        QUdpSocket other;
        using Clock = std::chrono::steady_clock;
        const Clock::time_point first = Clock::now()
            - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(playing.headStart));
        std::size_t sent = 0;
        for (qsizetype n = 0; sent < samples.size(); ++n) {
            const std::size_t count = std::min(block, samples.size() - sent);
            std::this_thread::sleep_until(first
                + std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(static_cast<double>(sent + count) / playing.sampleRate)));
            if (playing.between)
                playing.between(n, socket, other);
            if (!playing.lost.contains(n))
                socket.writeDatagram(Pcm(samples.data() + sent, count), QHostAddress::LocalHost, port);
            sent += count;
        }
        done = true;
    });
    // The caller's events go on meanwhile; the flag is looked at between them.
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (done)
            loop.quit();
    });
    look.start(10);
    loop.exec();
    sender.join();
    return start.addMSecs(-qRound64(1000.0 * playing.headStart));
}

} // namespace orvanedec::test

// SPDX-License-Identifier: GPL-3.0-or-later
// Network audio end to end: beacon frames played over loopback UDP at the
// pace of real time (with datagrams lost on the way, if asked) into the
// listening source and the history, beside the same audio decoded offline in
// one go. Prints, per frame, whether both found it and how far its stored time
// is from the keyed one, and the listening thread's processor time. Not a
// test: the figures go into the README.
#include "receive/FrameKeeper.h"
#include "receive/UdpAudioSource.h"
#include "tests/receive/UdpSender.h"
#include "tests/support/BeaconAudio.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

using namespace orvanedec;

namespace {

// The clock counts only the thread that calls it, so main() has this run on the worker thread; the
// difference between two readings is what the listening cost, without the sender or the offline
// decodes.
double ThreadSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // toInt() gives 0 for text that is no number, so a mistyped loss interval means nothing is
    // lost.
    const int frames = args.size() > 1 ? args[1].toInt() : 3;
    const double snr = args.size() > 2 ? args[2].toDouble() : 0.0;
    const int loseEvery = args.size() > 3 ? args[3].toInt() : 0; // one datagram in N never sent

    testsupport::BeaconAudioOptions options = testsupport::BenchmarkRecording(snr);
    std::vector<std::string> texts;
    for (int i = 0; i < frames; ++i)
        texts.push_back(testsupport::beaconFrameText(100 + static_cast<std::uint64_t>(i)));
    testsupport::BeaconAudio audio(options, texts);
    const std::vector<float> samples = audio.renderAll();

    // Offline: the whole audio in one go, as from a recording; and again with
    // silence where the datagrams will be lost, the best the network input can do.
    auto decodeOffline = [](const std::vector<float>& audio, bool live = false) {
        std::map<std::string, int> found;
        cw::DecoderOptions decoding;
        decoding.live = live; // as the listening source decodes
        // No callback for single characters: only whole frames are counted, by their text.
        cw::StreamDecoder decoder(decoding, nullptr, [&](const cw::DecodedFrame& f) {
            if (!f.partial)
                ++found[f.text];
        });
        decoder.push(audio.data(), audio.size());
        decoder.finish();
        return found;
    };
    const std::map<std::string, int> offline = decodeOffline(samples);
    std::vector<float> holed = samples;
    // A datagram carries 480 samples, 10 ms at 48 kHz. Counting from 0, the first one lost is
    // number loseEvery: with 10, samples 4800 to 5279 become silence. The bound leaves out an
    // incomplete last block, so the fill stays inside the vector.
    if (loseEvery > 0)
        for (std::size_t n = static_cast<std::size_t>(loseEvery); (n + 1) * 480 <= holed.size();
             n += static_cast<std::size_t>(loseEvery))
            std::fill_n(holed.begin() + static_cast<std::ptrdiff_t>(n * 480), 480, 0.0f);
    const std::map<std::string, int> offlineHoled = decodeOffline(holed);
    // The same holes with only the live option changed, so a frame missing here but found in
    // offlineHoled is down to the live mode and not to the lost audio.
    const std::map<std::string, int> liveModeHoled = decodeOffline(holed, true);

    QTemporaryDir dir;
    receive::FrameKeeper keeper(dir.filePath(QStringLiteral("history.sqlite")));
    receive::RegisterDecoderTypes();
    QThread worker;
    // Made without a parent, because moveToThread() refuses an object that has one. The finished
    // signal deletes it instead.
    auto* source = new receive::UdpAudioSource;
    source->moveToThread(&worker);
    QObject::connect(&worker, &QThread::finished, source, &QObject::deleteLater);
    // Lives in the main thread and is the context of the connections below, so their lambdas are
    // queued to it and run only while main() processes events. The port, the flag, the troubles
    // and the keeper are thus touched by one thread and need no lock.
    QObject here;
    quint16 port = 0;
    bool stopped = false;
    QStringList troubles;
    QObject::connect(source, &receive::UdpAudioSource::listening, &here, [&](const QString&, quint16 p) { port = p; });
    QObject::connect(source, &receive::UdpAudioSource::streamStarted, &here,
        [&](const QDateTime& utc) { keeper.begin(QStringLiteral("UDP"), utc); });
    QObject::connect(
        source, &receive::UdpAudioSource::startCorrected, &here, [&](const QDateTime& utc) { keeper.setStart(utc); });
    QObject::connect(
        source, &receive::UdpAudioSource::frameDecoded, &here, [&](const cw::DecodedFrame& f) { keeper.add(f); });
    QObject::connect(source, &receive::UdpAudioSource::trouble, &here, [&](const QString& m) { troubles << m; });
    QObject::connect(source, &receive::UdpAudioSource::stopped, &here, [&] { stopped = true; });
    worker.start();
    double cpuBefore = 0.0;
    // Blocking, so the reading is written before main() goes on. The worker must already be
    // running, or this would wait forever.
    QMetaObject::invokeMethod(
        source, [&] { cpuBefore = ThreadSeconds(); }, Qt::BlockingQueuedConnection);
    // Queued to the worker, so it returns at once; port stays 0 until the listening signal has
    // been delivered by the loop below.
    QMetaObject::invokeMethod(source, [source] { source->start({ 0 }); });
    while (port == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);

    test::Playing playing;
    // Must pick the same datagrams as the silenced blocks above, or the columns would not compare.
    // With 48000 samples and loseEvery 30, both take 30, 60 and 90 of 100.
    if (loseEvery > 0)
        for (qsizetype n = loseEvery; n < static_cast<qsizetype>(samples.size() / 480); n += loseEvery)
            playing.lost.insert(n);
    const QDateTime captured = test::Play(samples, port, playing);
    double cpuAfter = 0.0;
    // Read before the stop is queued, so what stopping costs is not in the figure.
    QMetaObject::invokeMethod(
        source, [&] { cpuAfter = ThreadSeconds(); }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(source, &receive::UdpAudioSource::stop);
    // Queued signals arrive in the order they were sent, so frames reported before stopped have
    // reached the keeper when this loop ends and the query can count on them.
    while (!stopped)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);

    std::map<QString, qint64> stored; // line: time
    // Without a database the query runs on an invalid connection and yields no rows, so every
    // frame shows as not stored.
    QSqlQuery query(keeper.database() ? keeper.database()->connection() : QSqlDatabase());
    query.exec(QStringLiteral("SELECT line, received_ms FROM frames WHERE partial = 0"));
    while (query.next())
        stored[query.value(0).toString()] = query.value(1).toLongLong();

    std::printf("%d frames of 25 groups at %.0f WPM, SNR %.1f dB in 2500 Hz, %.1f s of audio at 48 kHz over loopback "
                "UDP at real time; %s\n",
        frames, options.wpm, snr, audio.seconds(),
        loseEvery > 0 ? qPrintable(QStringLiteral("one datagram in %1 lost").arg(loseEvery)) : "no datagram lost");
    std::printf("| frame | offline | offline, lost audio silent | the same in live mode | stored live | stored time - "
                "keyed time |\n|---|---|---|---|---|---|\n");
    int both = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The history's lines are looked up without spaces, while the offline maps keep the text
        // as keyed.
        const QString line = QString::fromStdString(texts[i]).remove(u' ');
        const auto at = stored.find(line);
        // A frame scheduled 2.5 s into the audio is due 2500 ms after captured; a positive
        // difference means it was stored with a later time than that.
        const qint64 keyed = captured.toMSecsSinceEpoch() + qRound64(audio.schedule()[i].start * 1000.0);
        both += offline.count(texts[i]) && at != stored.end();
        std::printf("| %zu | %s | %s | %s | %s | %s |\n", i + 1, offline.count(texts[i]) ? "yes" : "no",
            offlineHoled.count(texts[i]) ? "yes" : "no", liveModeHoled.count(texts[i]) ? "yes" : "no",
            at != stored.end() ? "yes" : "no",
            at != stored.end() ? qPrintable(QStringLiteral("%1 ms").arg(at->second - keyed)) : "–");
    }
    // The share of a core is processor time over audio time: 1.5 s for 60 s of audio is 2.5 %.
    std::printf("stored rows %zu (whole), found by both %d; listening thread %.2f s of processor for %.1f s of audio "
                "(%.1f %% of a core)\n",
        stored.size(), both, cpuAfter - cpuBefore, audio.seconds(), 100.0 * (cpuAfter - cpuBefore) / audio.seconds());
    for (const QString& trouble : troubles)
        std::printf("said: %s\n", qPrintable(trouble));
    // Ending the event loop emits finished, which deletes the source; the wait is needed because a
    // QThread must not be destroyed while it still runs.
    worker.quit();
    worker.wait();
    return 0;
}

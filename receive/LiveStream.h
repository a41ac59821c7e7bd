// SPDX-License-Identifier: GPL-3.0-or-later
// One stream of live audio, whatever brings it (the network, a sound
// input): decoded with the pass's tone prior, drawn for a waterfall, and
// recorded. What comes of it leaves through the sinks, on the caller's thread.
#pragma once

#include "cw/StreamDecoder.h"
#include "receive/PassRecording.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvanedec::cw {
class BandSpectrum;
}

namespace orvanedec::receive {

struct LiveStreamOptions {
    double sampleRate = 48000.0;
    bool spectrum = false; // rows for a waterfall
    std::optional<cw::TonePrior> tonePrior {}; // the tone expected, in seconds from tonePriorStartUnix
    double tonePriorStartUnix = 0;
    QString recordDirectory {}; // the stream to a FLAC file there; empty: none
};

struct LiveStreamSinks {
    std::function<void(const cw::DecodedCharacter&)> character;
    std::function<void(const cw::DecodedFrame&)> frame;
    std::function<void(const cw::DecoderStatus&)> status; // a few times a second
    std::function<void(const std::vector<float>&)> spectrumRow;
    std::function<void(const QString&)> recording; // the path, once recording
    std::function<void(const QString&)> trouble; // the recording could not be made, or stopped
};

// Sinks that pass everything on as a source's signals of the same names, for
// the inputs (network, sound device) that feed a stream.
template <typename Source> LiveStreamSinks SinksEmittedBy(Source* source)
{
    LiveStreamSinks sinks;
    sinks.character = [source](const cw::DecodedCharacter& c) { emit source->characterDecoded(c); };
    sinks.frame = [source](const cw::DecodedFrame& f) { emit source->frameDecoded(f); };
    sinks.status = [source](const cw::DecoderStatus& status) { emit source->statusChanged(status); };
    sinks.spectrumRow
        = [source](const std::vector<float>& row) { emit source->spectrumRow(QVector<float>(row.begin(), row.end())); };
    sinks.recording = [source](const QString& path) { emit source->recordingStarted(path); };
    sinks.trouble = [source](const QString& message) { emit source->trouble(message); };
    return sinks;
}

class LiveStream {
public:
    // startUtc: when the stream's first sample was captured.
    LiveStream(const LiveStreamOptions& options, const QDateTime& startUtc, LiveStreamSinks sinks);
    ~LiveStream();
    LiveStream(const LiveStream&) = delete;
    LiveStream& operator=(const LiveStream&) = delete;

    void push(const float* samples, std::size_t count);
    // The end: what the decoder still holds comes out, the file is finished.
    void finish();

private:
    LiveStreamOptions options_;
    LiveStreamSinks sinks_;
    std::unique_ptr<cw::StreamDecoder> decoder_;
    std::unique_ptr<cw::BandSpectrum> spectrum_;
    PassRecording recording_;
    double sinceStatus_ = 0.0; // seconds of audio since the last status
    bool finished_ = false;
};

} // namespace orvanedec::receive

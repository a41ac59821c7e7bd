// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/LiveAudioSource.h"

namespace orvanedec::receive {

// Makes the sinks that turn a LiveStream's results into this object's signals. Each one captures
// this, so the source must outlive the stream that holds them. Signals are emitted on whichever
// thread calls the sink.
LiveStreamSinks LiveAudioSource::streamSinks()
{
    LiveStreamSinks sinks;
    sinks.character = [this](const cw::DecodedCharacter& c) { emit characterDecoded(c); };
    sinks.frame = [this](const cw::DecodedFrame& f) { emit frameDecoded(f); };
    sinks.status = [this](const cw::DecoderStatus& status) { emit statusChanged(status); };
    sinks.spectrumRow
        = [this](const std::vector<float>& row) { emit spectrumRow(QVector<float>(row.begin(), row.end())); };
    sinks.recording = [this](const QString& path) { emit recordingStarted(path); };
    sinks.trouble = [this](const QString& message) { emit trouble(message); };
    return sinks;
}

} // namespace orvanedec::receive

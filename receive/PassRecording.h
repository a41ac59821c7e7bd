// SPDX-License-Identifier: GPL-3.0-or-later
// A stream's audio written to a FLAC file named with its UTC start, so that a
// pass can be heard or decoded again later. A failed write (a full disk)
// ends the recording and says why; the audio itself goes on elsewhere.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstddef>

struct sf_private_tag;

namespace orvanedec::receive {

class PassRecording {
public:
    PassRecording() = default;
    ~PassRecording();
    PassRecording(const PassRecording&) = delete;
    PassRecording& operator=(const PassRecording&) = delete;

    // A new file in directory, never one that is there already; false with
    // the reason in error() when it cannot be made.
    bool open(const QString& directory, const QDateTime& startUtc, double sampleRate);
    // False, with the file finished and the reason in error(), when the
    // samples cannot all be written; nothing more is written after that.
    bool write(const float* samples, std::size_t count);
    // Finishes the file so that it can be read back whole.
    void close();

    bool isOpen() const { return file_ != nullptr; }
    const QString& path() const { return path_; }
    const QString& error() const { return error_; }

    // "orvane_2026-12-21T14-03-12.flac": the stamp decode-audio reads back as the start.
    static QString FileName(const QDateTime& startUtc, int attempt = 0);

private:
    sf_private_tag* file_ = nullptr;
    QString path_;
    QString error_;
};

} // namespace orvanedec::receive

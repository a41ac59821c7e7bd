// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/PassRecording.h"

#include "cw/AudioFile.h"

#include <QDir>
#include <QFile>

#include <sndfile.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace orvanedec::receive {

namespace {

// Two streams may start within one second (the sender paused); each keeps a file of its own.
constexpr int MaxAttempts = 100;

} // namespace

PassRecording::~PassRecording()
{
    close();
}

QString PassRecording::FileName(const QDateTime& startUtc, int attempt)
{
    const QString stamp = startUtc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss"));
    return attempt == 0 ? QStringLiteral("orvane_%1.flac").arg(stamp)
                        : QStringLiteral("orvane_%1_%2.flac").arg(stamp).arg(attempt + 1);
}

bool PassRecording::open(const QString& directory, const QDateTime& startUtc, double sampleRate)
{
    close();
    error_.clear();
    path_.clear();
    const QDir dir(directory);
    int fd = -1;
    QString path;
    for (int attempt = 0; attempt < MaxAttempts && fd < 0; ++attempt) {
        path = dir.filePath(FileName(startUtc, attempt));
        // O_EXCL: an existing file, or a link planted in its place, is never written through.
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error_ = QStringLiteral("The pass is not recorded: cannot make %1 (%2).")
                     .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    SF_INFO info {};
    info.samplerate = static_cast<int>(sampleRate + 0.5);
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    // The encoder owns the descriptor from here, and closes it itself when it
    // fails: closing it again here would close whatever file another thread
    // opened under the same number meanwhile.
    SNDFILE* file = nullptr;
    QString reason;
    {
        const std::lock_guard lock(cw::SndfileOpeningLock());
        file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
        if (!file)
            reason = QString::fromUtf8(sf_strerror(nullptr));
    }
    if (!file) {
        error_ = QStringLiteral("The pass is not recorded: %1 (%2).").arg(reason, QDir::toNativeSeparators(path));
        QFile::remove(path);
        return false;
    }
    // Full-scale noise is clipped as a recorder would; the FLAC writer stops at it otherwise.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    file_ = file;
    path_ = path;
    return true;
}

bool PassRecording::write(const float* samples, std::size_t count)
{
    if (!file_)
        return false;
    const auto frames = static_cast<sf_count_t>(count);
    if (sf_writef_float(file_, samples, frames) == frames && sf_error(file_) == SF_ERR_NO_ERROR)
        return true;
    error_ = QStringLiteral("Recording stopped: %1 could not be written (%2); decoding goes on.")
                 .arg(QDir::toNativeSeparators(path_), QString::fromUtf8(sf_strerror(file_)));
    close();
    return false;
}

void PassRecording::close()
{
    if (!file_)
        return;
    sf_close(file_);
    file_ = nullptr;
}

} // namespace orvanedec::receive

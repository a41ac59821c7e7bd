// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/OutputTarget.h"

#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace orvanedec {

// Sends output to a path in one of two ways: through save_, which puts a file in place at
// commit(), or through direct_, which writes straight to a character device or FIFO. open() picks
// one, device() gives it to the writer, and commit() or cancel() finishes it. A failed open()
// leaves both empty.
OutputTarget::OutputTarget(const QString& path)
    : path_(path)
{
}

bool OutputTarget::open()
{
#ifndef Q_OS_WIN
    // stat follows a link: a link to /dev/null is written through to the device.
    struct stat about { };
    // A failed stat, as for a name that does not exist yet, falls through to save_.
    if (::stat(QFile::encodeName(path_).constData(), &about) == 0 && !S_ISREG(about.st_mode)) {
        if (S_ISCHR(about.st_mode) || S_ISFIFO(about.st_mode)) {
            direct_.emplace(path_);
            // Opened as it is: a device or FIFO has nothing to truncate.
            if (direct_->open(QIODevice::WriteOnly))
                return true;
            error_ = direct_->errorString();
            direct_.reset();
            return false;
        }
        error_ = S_ISDIR(about.st_mode) ? QStringLiteral("it is a folder")
                                        : QStringLiteral("it is neither a file, a character device nor a FIFO");
        return false;
    }
#endif
    if (QFileInfo(path_).isDir()) {
        error_ = QStringLiteral("it is a folder");
        return false;
    }
    save_.emplace(path_);
    if (save_->open(QIODevice::WriteOnly))
        return true;
    error_ = save_->errorString();
    save_.reset();
    return false;
}

QIODevice& OutputTarget::device()
{
    if (save_)
        return *save_;
    // Needs a successful open(): with neither set there is nothing to dereference.
    return *direct_;
}

bool OutputTarget::commit()
{
    if (save_) {
        if (save_->commit())
            return true;
        error_ = save_->errorString();
        return false;
    }
    if (!direct_)
        return false;
    // Flushed and checked before closing, so buffered bytes that cannot be written still make
    // commit() fail.
    const bool flushed = direct_->flush();
    if (!flushed || direct_->error() != QFileDevice::NoError) {
        error_ = direct_->errorString();
        direct_->close();
        return false;
    }
    direct_->close();
    return true;
}

void OutputTarget::cancel()
{
    // Only save_ can drop what was written; bytes already sent through direct_ stay sent.
    if (save_)
        save_->cancelWriting();
    else if (direct_)
        direct_->close();
}

} // namespace orvanedec

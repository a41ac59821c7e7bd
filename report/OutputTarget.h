// SPDX-License-Identifier: GPL-3.0-or-later
// A file named by the user to write output to, such as an export. A regular
// file (or a new name) is replaced only once the whole output is in it; a
// device or FIFO is written as it is, never replaced by a file.
#pragma once

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <optional>

namespace orvanedec {

class OutputTarget {
public:
    explicit OutputTarget(const QString& path);

    // False with errorString() set: a folder, a block device or a socket is
    // refused, as is anything that cannot be opened for writing.
    bool open();
    // Valid after open() succeeded.
    QIODevice& device();
    // Everything written and flushed, and a regular file put in place.
    bool commit();
    // Nothing is put in place; a device keeps what it was already given.
    void cancel();

    bool isRegularFile() const { return save_.has_value(); }
    QString errorString() const { return error_; }

private:
    QString path_;
    std::optional<QSaveFile> save_;
    std::optional<QFile> direct_;
    QString error_;
};

} // namespace orvanedec

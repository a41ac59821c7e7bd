// SPDX-License-Identifier: GPL-3.0-or-later
// Reading files that come from outside: never more than a limit, and never
// waiting on a FIFO or device where a file of our own is expected.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace orvanedec {

// Reads device to its end, but no more than limit bytes: a device such as
// /dev/zero reports a size of 0 and never ends. Nothing, with error set, when
// it holds more ("larger than 64 MB") or a read fails.
std::optional<QByteArray> ReadAtMost(QIODevice& device, qint64 limit, QString* error);

// Opens path for reading if it is a regular file; a FIFO is opened without
// waiting for a writer, so that it is refused at once rather than hanging.
// False with error set otherwise ("it is a FIFO, not a regular file").
bool OpenRegularFile(QFile& file, const QString& path, QString* error);

// A message of the form "larger than 64 MB" for a limit in bytes.
QString LargerThanText(qint64 limit);

} // namespace orvanedec

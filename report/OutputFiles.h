// SPDX-License-Identifier: GPL-3.0-or-later
// Where and under which names the paste logs, listings and reports are
// written, and how a paste log is read back as lines.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace orvanedec {

inline const QString LogSuffix = QStringLiteral("_log.txt");
inline const QString ListingSuffix = QStringLiteral("_lst.txt");
inline const QString ReportSuffix = QStringLiteral("_all.txt");
inline const QString SavedAsPrefix = QStringLiteral("Saved as  ");

// "orvanecw" + date + "_" + time + suffix, every part without leading zeros:
// 3 August 2009 09:05:03 gives orvanecw200983_953_log.txt.
QString StampedFileName(const QString& suffix, const QDateTime& moment);

// The n-th name for a stamp: the stamped name itself for n = 1, else the
// stamped name with -n put in front of the suffix. The unpadded names repeat
// (1 November and 11 January), so an old file must never be overwritten by a
// new one.
QString NumberedFileName(const QString& suffix, const QDateTime& moment, int n);

// The first of those names not taken in directory at the moment of the call.
// Only a guess: WriteStampedFile claims its name itself when the file is done.
QString FreeFileName(const QString& directory, const QString& suffix, const QDateTime& moment);

// The directory that holds the running program.
QString AppDirectory();

struct WriteResult {
    bool ok = false;
    QString fileName; // the bare name actually used
    QString error; // why it failed, for the user
};

// Writes text and one CR LF in the system code page to directory/fileName.
// The text goes into a temporary file beside it first, every step checked,
// and replaces the file only once the whole text is on disk: a failed write
// leaves no file behind and says why in the system's words ("No space left on
// device"). A symbolic link at fileName is replaced, never written through.
WriteResult WriteTextFile(const QString& directory, const QString& fileName, const QString& text);

// Writes as WriteTextFile does, but under the first NumberedFileName that is
// free when the finished file is put in place: the name is claimed without
// replacing anything, so another instance saving at the same moment, an old
// file or a planted (even dangling) symbolic link only make it take the next
// number. fileName is the name actually written.
WriteResult WriteStampedFile(const QString& directory, const QString& suffix, const QString& text,
    const QDateTime& moment = QDateTime::currentDateTime());

// A line ends at CR, and an LF right after it is skipped; a lone LF stays in
// its line. A CR at the very end ends the last line and starts none.
QStringList SplitLogLines(const QString& fileText);

// No log of a paste is larger: a paste is at most 32 M characters.
inline constexpr qint64 LargestLogBytes = 256 * 1024 * 1024;

// The lines of a file written by WriteTextFile, or nothing with error set;
// also for a file larger than LargestLogBytes.
std::optional<QStringList> ReadLogLines(const QString& path, QString* error = nullptr);

// The first maxLines lines of fileText, split as SplitLogLines splits them,
// without splitting the rest of a text of megabytes.
QStringList FirstLogLines(const QString& fileText, int maxLines);

// The first maxLines lines of the log at path, the same as the first
// maxLines of ReadLogLines, reading chunkSize bytes at a time only as far as
// those lines go.
std::optional<QStringList> ReadFirstLogLines(
    const QString& path, int maxLines, QString* error = nullptr, qint64 chunkSize = 64 * 1024);

// The lines as the decoder takes them.
std::vector<std::string> ToUtf8Lines(const QStringList& lines);

} // namespace orvanedec

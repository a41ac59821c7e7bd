// SPDX-License-Identifier: GPL-3.0-or-later
// Bringing earlier files into the history: the program's paste logs
// (..._log.txt) and all-data reports (..._all.txt), and text files of beacon
// lines under any other name.
#pragma once

#include "history/Database.h"
#include "history/FrameRecord.h"

#include "core/CwParser.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvanedec::history {

enum class ImportKind { Unknown, PasteLog, Report, BeaconText };

// A paste's lines decoded as the main window decodes them: the outcome and
// the space-free lines of the frames it accepted (none after InvalidStart or
// BadValue).
struct DecodedPaste {
    ParseOutcome outcome = ParseOutcome::Complete;
    QStringList lines;
};
DecodedPaste DecodePaste(const QStringList& lines);

struct ParsedFile {
    ImportKind kind = ImportKind::Unknown;
    QString error; // why the file cannot be imported, naming it; empty when it can
    QList<FrameRecord> frames; // times, sources and estimated flags filled in
    QStringList shiftedFrames; // numbers (from 1) of the frames an invisible character may have shifted
    QString timeFrom; // where the frames' time came from: "its name", "the start time given", ...
};

// The frames of one file from its bytes, its bare name and its modification
// time (invalid when unknown); no database involved. A file of beacon lines
// whose name tells no time takes start (when valid), else its modification
// time, which is an estimate.
ParsedFile ParseImportFile(
    const QByteArray& bytes, const QString& fileName, const QDateTime& modified, const QDateTime& start = {});

struct FileOutcome {
    QString path;
    bool ok = false;
    QString message; // what happened, naming the file
    int added = 0;
    int alreadyStored = 0;
    int shifted = 0; // frames whose readings an invisible character may have shifted
};

struct ImportSummary {
    Status status; // the database's trouble, which ends the import; or, ok, a damaged file moved aside
    QList<FileOutcome> files;
    int added = 0;
    int shifted = 0; // over every file, as FileOutcome::shifted
};

// Called after each file with the number done and the total; false cancels.
using ImportProgress = std::function<bool(int filesDone, int filesTotal, const FileOutcome& last)>;

// Each file in a transaction of its own; a file that cannot be read or is
// not one of the program's gets its message and the rest go on. A damaged
// database found on the way is moved aside and the import goes on in a new one.
ImportSummary ImportFiles(
    Database& db, const QStringList& paths, const ImportProgress& progress = {}, const QDateTime& start = {});

} // namespace orvanedec::history

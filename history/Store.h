// SPDX-License-Identifier: GPL-3.0-or-later
// Storing what the main window accepted after each decode.
#pragma once

#include "history/Database.h"
#include "history/FrameRecord.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QStringList>

namespace orvanedec::history {

// The main window's decode, in the history's own terms (the windows convert
// their AcceptedFrames to this).
struct PassFrames {
    quint64 pass = 0; // one number for a paste and the edits that follow it, within one run
    bool newPass = false;
    QString source = QStringLiteral("paste");
    QDateTime startUtc; // invalid: decodedUtc
    QList<double> frameOffsets; // seconds after startUtc, per line; may be empty
    bool estimatedTime = false;
    QDateTime decodedUtc;
    QStringList lines; // space-free frame lines, in order
    // Per line, whether the receiver heard it cut off; may be empty (all whole).
    // A partial line is stored only when it carries its start mark, since
    // the channels are cut by their place behind it.
    QList<bool> partial;
};

struct StoreResult {
    Status status;
    int inserted = 0; // new rows
    int raised = 0; // rows seen again within 20 minutes
    int updated = 0; // rows of this pass changed by an edit
    int removed = 0; // rows of this pass an edit took away
    int alreadyStored = 0; // imported frames found stored already, left as they were
};

// Frames whose line equals one stored this long before only raise its count.
constexpr qint64 SameFrameWindowMs = 20 * 60 * 1000;

// Remembers which stored pass each of this run's pass numbers is, so that an
// edit updates its pass's rows instead of adding new ones.
class PassRecorder {
public:
    explicit PassRecorder(Database& db);

    // One transaction; on failure nothing of this decode is stored. A damaged
    // file found on the way is moved aside (Database::startAfresh) and the
    // decode stored in the new one; the status then says so.
    StoreResult record(const PassFrames& frames);

private:
    StoreResult store(const PassFrames& frames, const QDateTime& start);

    Database& db_;
    struct StoredPass {
        qint64 id; // passes.id
        qint64 startedMs; // when its first decode ran, for an edit's new lines
    };
    QHash<quint64, StoredPass> storedPass_; // by the run's pass number
};

// Stores frames of a file being imported as one pass: a frame already stored
// within 20 minutes either side (by line, or by readings for a report's frame)
// is not added again. Runs inside the caller's transaction.
StoreResult StoreImportedFrames(Database& db, const QList<FrameRecord>& frames, const QString& origin);

} // namespace orvanedec::history

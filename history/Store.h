// SPDX-License-Identifier: GPL-3.0-or-later
// Storing what the main window accepted after each decode.
#pragma once

#include "history/Database.h"
#include "history/FrameRecord.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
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
    // A recording's: a hash of its bytes, so that it is stored once however
    // often it is decoded (a pass is then kept even without frames), and
    // the ground station's observation number from its name.
    QString contentHash;
    QString observation;
    // The recording stored before is decoded again: its pass takes the new
    // decode's lines, as an edit does, instead of being skipped.
    bool replaceSameContent = false;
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
    bool sameContentStored = false; // the recording was stored before: nothing was done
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

// The content hashes of the recordings stored so far (PassFrames::contentHash).
QSet<QString> StoredContentHashes(Database& db, Status* status);

// Stores frames of a file being imported as one pass: a frame already stored
// within 20 minutes either side (by line, or by readings for a report's frame)
// is not added again. Runs inside the caller's transaction.
StoreResult StoreImportedFrames(Database& db, const QList<FrameRecord>& frames, const QString& origin);

} // namespace orvanedec::history

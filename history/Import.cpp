// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Import.h"

#include "history/Store.h"

#include "report/InputFiles.h"
#include "report/Reports.h"
#include "report/ShownText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace orvanedec::history {

namespace {

// The program's own files are a paste's text at most; anything this big is not one.
constexpr qint64 LargestImportBytes = 64 * 1024 * 1024;

// One file's frames in a transaction of their own.
StoreResult StoreFile(Database& db, const QList<FrameRecord>& frames, const QString& origin)
{
    StoreResult stored;
    {
        QSqlQuery begin(db.connection());
        // IMMEDIATE takes the write lock now, so a database locked by another writer fails here,
        // before any frame is stored. Nothing is open to roll back then.
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return StoreResult { db.statusOf(begin.lastError(), QStringLiteral("importing")) };
    }
    stored = StoreImportedFrames(db, frames, origin);
    QSqlQuery end(db.connection());
    // A failed COMMIT can leave the transaction open, so its error goes into the same status and
    // leads to the ROLLBACK below, just as a failed store does.
    if (stored.status.ok() && !end.exec(QStringLiteral("COMMIT")))
        stored.status = db.statusOf(end.lastError(), QStringLiteral("importing"));
    if (!stored.status.ok())
        end.exec(QStringLiteral("ROLLBACK"));
    return stored;
}

} // namespace

ImportSummary ImportFiles(
    Database& db, const QStringList& paths, const ImportProgress& progress, const QDateTime& start)
{
    ImportSummary summary;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        FileOutcome outcome;
        outcome.path = paths[i];
        // For messages only: control characters in a file name are escaped here, while
        // outcome.path keeps the path as given.
        const QString shown = EscapeControls(QDir::toNativeSeparators(paths[i]));
        QFile file;
        const QFileInfo info(paths[i]);
        QString why;
        std::optional<QByteArray> bytes;
        // A FIFO or device is never one of our files: refused at once, never waited on or read without end.
        if (!OpenRegularFile(file, paths[i], &why)) {
            outcome.message = QStringLiteral("%1 cannot be read: %2.").arg(shown, why);
        } else if (bytes = ReadAtMost(file, LargestImportBytes, &why); !bytes) {
            // A reason that begins with LargerThanText's words for this limit gets its own
            // message; other reasons are passed on. Both calls must be given the same limit for
            // the comparison to work.
            outcome.message = why.startsWith(LargerThanText(LargestImportBytes))
                ? QStringLiteral("%1 is too large to be a file of orvanedec.").arg(shown)
                : QStringLiteral("%1 cannot be read: %2").arg(shown, why);
        } else {
            file.close();
            const ParsedFile parsed = ParseImportFile(*bytes, info.fileName(), info.lastModified(), start);
            if (!parsed.error.isEmpty()) {
                outcome.message = parsed.error;
            } else {
                // The absolute path is given as the origin, so it does not depend on the working
                // directory.
                StoreResult stored = StoreFile(db, parsed.frames, info.absoluteFilePath());
                if (stored.status.failure == Failure::Damaged) {
                    // The files imported before are in the file moved aside; this one goes into the new file.
                    const Status fresh = db.startAfresh(stored.status);
                    // The file is stored a second time only once, and only if the new database
                    // could be started. Otherwise the failure of startAfresh becomes the result
                    // and ends the import below.
                    stored = fresh.ok() ? StoreFile(db, parsed.frames, info.absoluteFilePath()) : StoreResult { fresh };
                    if (stored.status.ok())
                        summary.status = fresh;
                }
                // A failure of the database ends the whole import, unlike a file that cannot be
                // read. Files committed earlier stay stored, this one is listed with its message,
                // and the rest get no outcome and no progress call.
                if (!stored.status.ok()) {
                    summary.status = stored.status;
                    outcome.message = QStringLiteral("%1 was not imported: %2").arg(shown, stored.status.message);
                    summary.files.append(outcome);
                    return summary;
                }
                outcome.ok = true;
                outcome.added = stored.inserted;
                outcome.alreadyStored = stored.alreadyStored;
                summary.added += stored.inserted;
                outcome.message = QStringLiteral("%1: %2 frames added, %3 already stored.")
                                      .arg(shown)
                                      .arg(stored.inserted)
                                      .arg(stored.alreadyStored);
                // The affected frames are not held back here: they are counted, and the message
                // warns of them.
                outcome.shifted = static_cast<int>(parsed.shiftedFrames.size());
                summary.shifted += outcome.shifted;
                if (outcome.shifted > 0)
                    outcome.message += u' ' + InvisibleCharacterWarning(parsed.shiftedFrames) + u'.';
                // Only for beacon text does the message say where the time came from, since it may
                // be the start time given or an estimate from the file's modification time.
                if (parsed.kind == ImportKind::BeaconText)
                    outcome.message += QStringLiteral(" Their time is %1.").arg(parsed.timeFrom);
            }
        }
        summary.files.append(outcome);
        // Called for files that failed to read or parse as well, so the count reaches the total.
        // Cancelling takes effect between files and undoes nothing: each stored file is already
        // committed.
        if (progress && !progress(static_cast<int>(i + 1), static_cast<int>(paths.size()), outcome))
            break;
    }
    return summary;
}

} // namespace orvanedec::history

// SPDX-License-Identifier: GPL-3.0-or-later
// The telemetry database: one SQLite file, opened with its schema brought up
// to date, and failures said in words a user can act on.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace orvanedec::history {

// Why the database could not be used.
enum class Failure {
    None,
    CannotOpen, // no such folder, no permission to create the file
    ReadOnly, // the file or its folder cannot be written
    Locked, // another program held it beyond the busy timeout
    DiskFull,
    Damaged, // not a database, or its integrity check failed
    TooNew, // written by a newer version of the program
    Other,
};

struct Status {
    Failure failure = Failure::None;
    QString message; // for the user; names the file
    QString movedAside; // a damaged file's new name, when it was moved aside
    bool ok() const { return failure == Failure::None; }
};

// <AppDataLocation>/history.sqlite, shared by the windows and orvanedec-cli.
QString DefaultDatabasePath();

// What the user is told when the damaged file at path was moved aside as aside.
QString MovedAsideMessage(const QString& path, const QString& aside);

struct OpenOptions {
    int busyTimeoutMs = 5000;
    // PRAGMA quick_check before use (0.6 s for a million frames). A damaged
    // page is otherwise found only by the statement that reads it, which then
    // fails with Failure::Damaged: Database::startAfresh then moves the file
    // aside.
    bool checkIntegrity = false;
    // For commands that only read: the file is opened read-only, creating
    // nothing beside it, never migrated and never moved aside. A missing
    // file reads as an empty history; an older schema is brought up to date
    // as a writing open would.
    bool readOnly = false;
};

struct StoredFrame;

// Another layer adds its own per-row information (say, whether a frame was
// shared) by filling StoredFrame::extra for a page of rows.
using RowExtension = std::function<void(const QSqlDatabase& db, QList<StoredFrame>& rows)>;

class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens or creates the file and applies the migrations it lacks. A damaged
    // database is moved aside (never deleted) and a new one is started; the
    // status is then ok and says so in message and movedAside. A file that
    // never was an SQLite database is left alone and refused.
    Status open(const QString& path = DefaultDatabasePath(), const OpenOptions& options = {});
    void close();

    bool isOpen() const;
    QString path() const;
    int schemaVersion() const;
    // A connection of its own (unique name), valid while this stays open.
    QSqlDatabase connection() const;

    // A failed statement's error said as a Status naming this file.
    Status statusOf(const QSqlError& error, const QString& doing) const;
    Status checkVersion(QSqlDatabase& db, int* version) const;

    // After a statement failed with Failure::Damaged: the file is closed,
    // moved aside as open() moves a damaged file, and a new one is opened with
    // the same options; the status is then ok and says so in message and
    // movedAside. Any other failure is given back as it is. No query of the
    // old connection may be alive. A read-only open, or a file that never was
    // an SQLite database, is given back as it failed.
    Status startAfresh(const Status& failed);

    bool isReadOnly() const { return readOnly_; }

    void addRowExtension(RowExtension extension);
    const QList<RowExtension>& rowExtensions() const;

private:
    Status connect();
    Status connectReadOnly();
    // Closes without folding the write-ahead log into the file, so that a
    // damaged file is moved aside as it was found.
    void closeAsFound();

    QString connectionName_;
    QString path_;
    OpenOptions options_;
    int schemaVersion_ = 0;
    bool readOnly_ = false;
    QList<RowExtension> extensions_;
};

} // namespace orvanedec::history

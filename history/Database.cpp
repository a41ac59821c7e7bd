// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Database.h"

#include "history/Migrations.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <sqlite3.h>

namespace orvanedec::history {

namespace {

// SQLite's primary result codes, as Qt reports them in nativeErrorCode().
enum SqliteCode {
    SqliteBusy = 5,
    SqliteLocked = 6,
    SqliteReadOnly = 8,
    SqliteCorrupt = 11,
    SqliteFull = 13,
    SqliteCantOpen = 14,
    SqliteNotADatabase = 26,
};

QString NewConnectionName()
{
    // The receive window's module carries a copy of this layer of its own, and
    // Qt's list of connections is one for the process: each copy's counter
    // names its connections apart.
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("orvanedec-history-%1-%2").arg(quintptr(&counter), 0, 16).arg(++counter);
}

Failure FailureOf(const QSqlError& error)
{
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber) & 0xff;
    if (!isNumber)
        return Failure::Other;
    switch (code) {
    case SqliteBusy:
    case SqliteLocked:
        return Failure::Locked;
    case SqliteReadOnly:
        return Failure::ReadOnly;
    case SqliteCorrupt:
    case SqliteNotADatabase:
        return Failure::Damaged;
    case SqliteFull:
        return Failure::DiskFull;
    case SqliteCantOpen:
        return Failure::CannotOpen;
    default:
        return Failure::Other;
    }
}

QString Explain(Failure failure, const QString& path, const QString& detail)
{
    const QString file = QDir::toNativeSeparators(path);
    switch (failure) {
    case Failure::None:
        return {};
    case Failure::CannotOpen:
        return QStringLiteral("The history database %1 cannot be opened (%2).").arg(file, detail);
    case Failure::ReadOnly:
        return QStringLiteral("The history database %1 is read-only.").arg(file);
    case Failure::Locked:
        return QStringLiteral("The history database %1 is in use by another program.").arg(file);
    case Failure::DiskFull:
        return QStringLiteral("The disk holding the history database %1 is full.").arg(file);
    case Failure::Damaged:
        return QStringLiteral("The history database %1 is damaged (%2).").arg(file, detail);
    case Failure::TooNew:
        return QStringLiteral("The history database %1 was written by a newer version of orvanedec (%2).")
            .arg(file, detail);
    case Failure::Other:
        break;
    }
    return QStringLiteral("The history database %1 cannot be used (%2).").arg(file, detail);
}

// The first free name beside the file: history.damaged-20261222T081500.sqlite, ...
QString AsideName(const QString& path)
{
    const QFileInfo info(path);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
    const QString stem = info.dir().filePath(info.completeBaseName() + QStringLiteral(".damaged-") + stamp);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    QString candidate = stem + suffix;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = stem + u'-' + QString::number(n) + suffix;
    return candidate;
}

enum class Header { Missing, Empty, Sqlite, Other };

// What the first bytes say: only a file that was an SQLite database is ever
// moved aside as a damaged one.
Header HeaderOf(const QString& path)
{
    QFile file(path);
    const QFileInfo info(path);
    if (!info.exists())
        return Header::Missing;
    // A FIFO or a device would block the read below, or be written into.
    if (!info.isFile())
        return Header::Other;
    if (!file.open(QIODevice::ReadOnly))
        return Header::Sqlite; // unreadable: SQLite's own error says why
    static const QByteArray magic("SQLite format 3\0", 16);
    const QByteArray start = file.read(magic.size());
    if (start.isEmpty())
        return Header::Empty;
    return start == magic ? Header::Sqlite : Header::Other;
}

QString NotADatabaseMessage(const QString& path)
{
    return QStringLiteral("%1 is not a history database (it is not an SQLite file); it was left as it is.")
        .arg(QDir::toNativeSeparators(path));
}

// A file: URI for SQLite, the path's characters that mean something in a URI escaped.
QString FileUri(const QString& path, bool immutable)
{
    QString uri = QStringLiteral("file:")
        + QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/"))
        + QStringLiteral("?mode=ro");
    if (immutable)
        uri += QStringLiteral("&immutable=1");
    return uri;
}

bool Exec(QSqlDatabase& db, const QString& statement, QSqlError* error, QVariant* first = nullptr)
{
    QSqlQuery query(db);
    if (!query.exec(statement)) {
        *error = query.lastError();
        return false;
    }
    if (first)
        *first = query.next() ? query.value(0) : QVariant();
    return true;
}

} // namespace

QString MovedAsideMessage(const QString& path, const QString& aside)
{
    return QStringLiteral("The history database %1 was damaged; it was moved aside as %2 and a new one was started.")
        .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(aside));
}

QString DefaultDatabasePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("history.sqlite"));
}

Database::Database() = default;

Database::~Database()
{
    close();
}

Status Database::open(const QString& path, const OpenOptions& options)
{
    close();
    path_ = path;
    options_ = options;
    const Header header = HeaderOf(path);
    if (header == Header::Other)
        return { Failure::Damaged, NotADatabaseMessage(path), {} };
    if (options.readOnly) {
        if (const Status status = connectReadOnly(); !status.ok() || readOnly_)
            return status;
        // An older schema (or a new empty file) falls through to the writing open.
    }
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return { Failure::CannotOpen, Explain(Failure::CannotOpen, path, QStringLiteral("no folder for it")), {} };
    const Status status = connect();
    if (status.ok() || !QFileInfo::exists(path))
        return status;
    return startAfresh(status);
}

Status Database::startAfresh(const Status& failed)
{
    if (failed.failure != Failure::Damaged || readOnly_)
        return failed;
    closeAsFound();
    if (HeaderOf(path_) == Header::Other)
        return { Failure::Damaged, NotADatabaseMessage(path_), {} };
    const QString aside = AsideName(path_);
    if (!QFile::rename(path_, aside)) {
        Status status = failed;
        status.message += QStringLiteral(" It could not be moved aside as %1.").arg(QDir::toNativeSeparators(aside));
        return status;
    }
    // The journal files belong to the damaged file; a new database must not pick them up.
    for (const char* journal : { "-wal", "-shm" })
        if (QFileInfo::exists(path_ + QLatin1String(journal)))
            QFile::rename(path_ + QLatin1String(journal), aside + QLatin1String(journal));
    Status status = connect();
    if (!status.ok()) {
        close();
        return status;
    }
    status.movedAside = aside;
    status.message = MovedAsideMessage(path_, aside);
    return status;
}

// The first touch of the file, for readers and writers alike: a file that is
// not a database fails here, and so do a newer schema and, when asked, damage.
Status Database::checkVersion(QSqlDatabase& db, int* version) const
{
    QSqlError error;
    QVariant value;
    if (!Exec(db, QStringLiteral("PRAGMA user_version"), &error, &value))
        return statusOf(error, QStringLiteral("reading its version"));
    *version = value.toInt();
    if (*version > LatestSchemaVersion())
        return { Failure::TooNew, Explain(Failure::TooNew, path_, QStringLiteral("schema %1").arg(*version)), {} };
    if (options_.checkIntegrity) {
        if (!Exec(db, QStringLiteral("PRAGMA quick_check"), &error, &value))
            return statusOf(error, QStringLiteral("checking it"));
        if (value.toString() != QLatin1String("ok"))
            return { Failure::Damaged, Explain(Failure::Damaged, path_, value.toString()), {} };
    }
    return {};
}

Status Database::connectReadOnly()
{
    readOnly_ = false;
    if (!QFileInfo::exists(path_)) {
        // Nothing stored yet: an empty history in memory, and no file made.
        connectionName_ = NewConnectionName();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
        db.setDatabaseName(QStringLiteral(":memory:"));
        QString migrationError;
        if (!db.open() || !Migrate(db, &migrationError)) {
            const Status status { Failure::Other, Explain(Failure::Other, path_, migrationError), {} };
            close();
            return status;
        }
        readOnly_ = true;
        schemaVersion_ = LatestSchemaVersion();
        return {};
    }
    // A reader that may not write beside the file (another user's history)
    // must not need the side files; a write-ahead log left there holds
    // committed frames, so it is read through SQLite's shared memory then.
    const QFileInfo wal(path_ + QStringLiteral("-wal"));
    const bool immutable = !QFileInfo::exists(path_ + QStringLiteral("-shm")) && (!wal.exists() || wal.size() == 0);
    connectionName_ = NewConnectionName();
    Status status = [&]() -> Status {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
        db.setDatabaseName(FileUri(path_, immutable));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1")
                                 .arg(options_.busyTimeoutMs));
        if (!db.open())
            return statusOf(db.lastError(), QStringLiteral("opening"));
        QSqlError error;
        int version = 0;
        if (Status checked = checkVersion(db, &version); !checked.ok())
            return checked;
        if (Exec(db, QStringLiteral("PRAGMA query_only = ON"), &error) && version == LatestSchemaVersion()) {
            readOnly_ = true;
            schemaVersion_ = version;
        }
        return {};
    }();
    if (!status.ok() || !readOnly_)
        close();
    return status;
}

Status Database::connect()
{
    connectionName_ = NewConnectionName();
    // The handle goes before close() may remove the connection.
    Status status = [&]() -> Status {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
        db.setDatabaseName(path_);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options_.busyTimeoutMs));
        if (!db.open())
            return statusOf(db.lastError(), QStringLiteral("opening"));
        QSqlError error;
        QVariant value;
        int version = 0;
        if (Status checked = checkVersion(db, &version); !checked.ok())
            return checked;
        if (!QFileInfo(path_).isWritable() || !QFileInfo(QFileInfo(path_).absolutePath()).isWritable())
            return { Failure::ReadOnly, Explain(Failure::ReadOnly, path_, {}), {} };
        // A new file turns to WAL only while no other process reads it, and
        // SQLite says busy at once rather than waiting: the wait is here,
        // within the busy timeout as for any other lock.
        for (QDeadlineTimer deadline(options_.busyTimeoutMs);;) {
            if (Exec(db, QStringLiteral("PRAGMA journal_mode = WAL"), &error, &value))
                break;
            if (FailureOf(error) != Failure::Locked || deadline.hasExpired())
                return statusOf(error, QStringLiteral("switching to WAL"));
            QThread::msleep(2);
        }
        // A killed writer loses at most its open transaction, never a committed one.
        if (!Exec(db, QStringLiteral("PRAGMA synchronous = NORMAL"), &error)
            || !Exec(db, QStringLiteral("PRAGMA foreign_keys = ON"), &error))
            return statusOf(error, QStringLiteral("setting it up"));
        QString migrationError;
        if (!Migrate(db, &migrationError)) {
            QSqlError why = db.lastError();
            return why.type() != QSqlError::NoError
                ? statusOf(why, migrationError)
                : Status { Failure::Other, Explain(Failure::Other, path_, migrationError), {} };
        }
        // A write lock taken and given back: a read-only or locked file says so now, not at the first paste.
        if (!Exec(db, QStringLiteral("BEGIN IMMEDIATE"), &error))
            return statusOf(error, QStringLiteral("taking the write lock"));
        Exec(db, QStringLiteral("ROLLBACK"), &error);
        if (!Exec(db, QStringLiteral("PRAGMA user_version"), &error, &value))
            return statusOf(error, QStringLiteral("reading its version"));
        schemaVersion_ = value.toInt();
        return {};
    }();
    if (status.failure == Failure::Damaged)
        closeAsFound();
    else if (!status.ok())
        close();
    return status;
}

void Database::closeAsFound()
{
    if (connectionName_.isEmpty())
        return;
    {
        const QVariant handle = QSqlDatabase::database(connectionName_, false).driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            if (sqlite3* connection = *static_cast<sqlite3* const*>(handle.data()))
                sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    close();
}

void Database::close()
{
    if (connectionName_.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
    connectionName_.clear();
    schemaVersion_ = 0;
    readOnly_ = false;
}

bool Database::isOpen() const
{
    return !connectionName_.isEmpty() && QSqlDatabase::database(connectionName_, false).isOpen();
}

QString Database::path() const
{
    return path_;
}

int Database::schemaVersion() const
{
    return schemaVersion_;
}

QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(connectionName_, false);
}

Status Database::statusOf(const QSqlError& error, const QString& doing) const
{
    const Failure failure = FailureOf(error);
    const QString detail = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return { failure, Explain(failure, path_, doing.isEmpty() ? detail : doing + QStringLiteral(": ") + detail), {} };
}

void Database::addRowExtension(RowExtension extension)
{
    extensions_.append(std::move(extension));
}

const QList<RowExtension>& Database::rowExtensions() const
{
    return extensions_;
}

} // namespace orvanedec::history

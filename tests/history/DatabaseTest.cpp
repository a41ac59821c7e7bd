// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the database: schema, migration from an older file, and the files
// it cannot use.
#include "history/Migrations.h"
#include "history/Queries.h"

#include "HistoryTestSupport.h"
#include "support/DamagedDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvanedec;
using namespace orvanedec::test;
using history::Failure;

namespace {

using DatabaseTest = HistoryTest;

// A file written through a plain connection, as an older or newer program
// would have left it.
void WriteWithPlainConnection(const QString& path, const std::function<void(QSqlDatabase&)>& write)
{
    {
        QSqlDatabase plain = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
        plain.setDatabaseName(path);
        ASSERT_TRUE(plain.open());
        write(plain);
        plain.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plain"));
}

TEST_F(DatabaseTest, NewFileGetsTheLatestSchemaInWalMode)
{
    EXPECT_EQ(db.schemaVersion(), history::LatestSchemaVersion());
    EXPECT_EQ(Scalar(db, QStringLiteral("PRAGMA user_version")).toInt(), history::LatestSchemaVersion());
    EXPECT_EQ(Scalar(db, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'frames_time'")).toInt(), 1);
}

// The store and the queries use the slot widths without reading the table.
TEST_F(DatabaseTest, SummaryWidthsAreTheOnesTheCodeUses)
{
    QSqlQuery query(db.connection());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT width_ms FROM summary_widths ORDER BY width_ms DESC")));
    QList<qint64> widths;
    while (query.next())
        widths << query.value(0).toLongLong();
    EXPECT_EQ(widths, QList<qint64>(history::SlotWidthsMs.begin(), history::SlotWidthsMs.end()));
}

TEST(Migrations, AreNumberedInOrderFromOne)
{
    int expected = 1;
    for (const history::Migration& step : history::Migrations())
        EXPECT_EQ(step.version, expected++) << step.what;
}

TEST_F(DatabaseTest, TwoConnectionsToOneFileSeeEachOthersFrames)
{
    history::Database other;
    ASSERT_TRUE(other.open(path).ok());
    history::PassRecorder recorder(db);
    ASSERT_TRUE(recorder.record(Paste(1, true, SpaceFreeLines(0, 2), "2026-12-21T10:00:00")).status.ok());
    EXPECT_EQ(history::CountRows(other, {}), 2);
    EXPECT_NE(db.connection().connectionName(), other.connection().connectionName());
}

// A file as the first version of the program left it: frames only, no passes,
// no summary. Opening it brings it up to date and keeps every frame.
TEST(DatabaseMigration, VersionOneFileIsMigratedWithItsFrames)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.sqlite"));
    WriteWithPlainConnection(path, [](QSqlDatabase& old) {
        QSqlQuery query(old);
        for (const QString& statement : history::Migrations().front().statements)
            ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA user_version = 1")));
        const auto frame = history::RecordFromLine(SpaceFreeLine(5), Utc("2026-12-20T08:00:00"), "paste", false);
        ASSERT_TRUE(frame);
        ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO frames (received_ms, source, line, v3, v0, v1, v2, v4, "
                                                 "v5, v6, v7, v8, v9, v10, seen) VALUES (?, 'paste', ?, 4.5, 0, 0, 0, "
                                                 "0, 0, 0, 0, 0, 0, 0, 3)")));
        for (int minute = 0; minute < 2; ++minute) {
            query.addBindValue(frame->receivedUtc.addSecs(60 * minute).toMSecsSinceEpoch());
            query.addBindValue(frame->line);
            ASSERT_TRUE(query.exec());
        }
    });

    history::Database db;
    const history::Status status = db.open(path);
    ASSERT_TRUE(status.ok()) << status.message.toStdString();
    EXPECT_EQ(db.schemaVersion(), history::LatestSchemaVersion());
    EXPECT_EQ(history::CountRows(db, {}), 2);
    // The chart's summary is built from the frames the old file held.
    const auto buckets = history::QueryDecimated(db, 3, {}, 1);
    ASSERT_EQ(buckets.size(), 1);
    EXPECT_EQ(buckets[0].count, 2);
    EXPECT_EQ(buckets[0].max, 4.5);
    // The old frame counts as the same frame for a paste within 20 minutes.
    history::PassRecorder recorder(db);
    const auto stored = recorder.record([&] {
        history::PassFrames frames;
        frames.pass = 1;
        frames.newPass = true;
        frames.decodedUtc = Utc("2026-12-20T08:10:00");
        frames.lines = { SpaceFreeLine(5) };
        return frames;
    }());
    EXPECT_EQ(stored.raised, 1);
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT max(seen) FROM frames")).toInt(), 4);
}

// A file whose queue predates the claims on its entries: what waited is
// still queued, claimed by nobody.
TEST(DatabaseMigration, VersionThreeQueueGetsItsClaimColumnsAndKeepsItsEntries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v3.sqlite"));
    WriteWithPlainConnection(path, [](QSqlDatabase& old) {
        QSqlQuery query(old);
        for (const history::Migration& step : history::Migrations()) {
            if (step.version > 3)
                break;
            for (const QString& statement : step.statements)
                ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
        }
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA user_version = 3")));
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO frames (received_ms, source, line, v0, v1, v2, v3, v4, v5, "
                                              "v6, v7, v8, v9, v10) VALUES (1766311392000, 'paste', '', 0, 0, 0, 0, "
                                              "0, 0, 0, 0, 0, 0, 0)")));
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO share_queue (frame_id, server, state, attempts, queued_ms, "
                                              "next_attempt_ms) VALUES (1, 'https://a.example.org/', 'queued', 2, 0, "
                                              "1766311422000)")));
    });

    history::Database db;
    const history::Status status = db.open(path);
    ASSERT_TRUE(status.ok()) << status.message.toStdString();
    EXPECT_EQ(db.schemaVersion(), history::LatestSchemaVersion());
    EXPECT_EQ(
        Scalar(db,
            QStringLiteral("SELECT count(*) FROM share_queue WHERE state = 'queued' AND attempts = 2 AND "
                           "next_attempt_ms = 1766311422000 AND claim_owner IS NULL AND claim_expires_ms IS NULL"))
            .toInt(),
        1);
}

TEST(DatabaseOpen, NewerSchemaIsRefusedAndLeftAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("newer.sqlite"));
    WriteWithPlainConnection(path,
        [](QSqlDatabase& newer) { ASSERT_TRUE(QSqlQuery(newer).exec(QStringLiteral("PRAGMA user_version = 99"))); });
    history::Database db;
    const history::Status status = db.open(path);
    EXPECT_EQ(status.failure, Failure::TooNew);
    EXPECT_TRUE(status.message.contains(QStringLiteral("newer version"))) << status.message.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("newer.sqlite") });
}

// A database with a page overwritten, found by the integrity check.
TEST(DatabaseOpen, DamagedFileIsMovedAsideAndANewOneStarted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    QByteArray damaged;
    {
        history::Database db;
        ASSERT_TRUE(db.open(path).ok());
        history::PassRecorder recorder(db);
        for (int pass = 0; pass < 40; ++pass) {
            history::PassFrames frames;
            frames.pass = static_cast<quint64>(pass);
            frames.newPass = true;
            frames.decodedUtc = Utc("2026-12-01T00:00:00").addSecs(3600 * pass);
            frames.lines = SpaceFreeLines(pass, 40);
            ASSERT_TRUE(recorder.record(frames).status.ok());
        }
        Scalar(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        damaged = file.readAll();
        ASSERT_GT(damaged.size(), 8 * 4096);
        // Garbage over the third page: the root of one of the tables.
        damaged.replace(2 * 4096, 4096, QByteArray(4096, '\x5a'));
        file.seek(0);
        file.write(damaged);
    }

    history::OpenOptions options;
    options.checkIntegrity = true;
    {
        // A reader finds the damage and leaves the file where it is.
        history::OpenOptions reading = options;
        reading.readOnly = true;
        history::Database db;
        const history::Status status = db.open(path, reading);
        EXPECT_EQ(status.failure, Failure::Damaged) << status.message.toStdString();
        EXPECT_TRUE(status.movedAside.isEmpty());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("history.sqlite") });
    }

    history::Database db;
    const history::Status status = db.open(path, options);
    ASSERT_TRUE(status.ok()) << status.message.toStdString();
    ASSERT_FALSE(status.movedAside.isEmpty());
    EXPECT_TRUE(status.message.contains(QDir::toNativeSeparators(path))) << status.message.toStdString();
    EXPECT_TRUE(status.message.contains(QDir::toNativeSeparators(status.movedAside))) << status.message.toStdString();
    // Nothing of the damaged file is lost: it is there byte for byte.
    QFile aside(status.movedAside);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);
    EXPECT_EQ(history::CountRows(db, {}), 0);
    history::PassRecorder recorder(db);
    EXPECT_TRUE(recorder
                    .record([&] {
                        history::PassFrames frames;
                        frames.newPass = true;
                        frames.decodedUtc = Utc("2026-12-21T10:00:00");
                        frames.lines = SpaceFreeLines(0, 1);
                        return frames;
                    }())
                    .status.ok());
}

// A file that never was a database (the user's notes named by mistake) is
// refused by every open and left as it was, with nothing made beside it.
TEST(DatabaseOpen, AFileThatNeverWasADatabaseIsLeftAlone)
{
    const QByteArray notes = QByteArrayLiteral("These are my notes, not a database.\n").repeated(200);
    for (const bool readOnly : { false, true }) {
        SCOPED_TRACE(readOnly ? "reading" : "writing");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.txt"));
        WriteBytes(path, notes);
        history::Database db;
        history::OpenOptions options;
        options.readOnly = readOnly;
        const history::Status status = db.open(path, options);
        EXPECT_EQ(status.failure, Failure::Damaged);
        EXPECT_EQ(status.message,
            QStringLiteral("%1 is not a history database (it is not an SQLite file); it was left as it is.")
                .arg(QDir::toNativeSeparators(path)));
        EXPECT_TRUE(status.movedAside.isEmpty());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("notes.txt") });
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), notes);
    }
}

// A FIFO named as the database would block the open until something wrote
// to it: it is refused at once, and left as it is.
TEST(DatabaseOpen, AFifoIsRefusedWithoutWaiting)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    history::Database db;
    const history::Status status = db.open(path);
    EXPECT_EQ(status.failure, Failure::Damaged);
    EXPECT_TRUE(status.message.contains(QStringLiteral("is not a history database"))) << status.message.toStdString();
    EXPECT_TRUE(QFileInfo(path).exists() && !QFileInfo(path).isFile());
}

// A reading open creates nothing: no file where there was none, no side
// files beside one, and the bytes of the file stay as they were.
TEST(DatabaseOpen, AReadingOpenChangesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    history::OpenOptions reading;
    reading.readOnly = true;
    {
        history::Database db;
        ASSERT_TRUE(db.open(path, reading).ok());
        EXPECT_EQ(history::CountRows(db, {}), 0);
        EXPECT_TRUE(QDir(dir.path()).isEmpty());
    }
    {
        history::Database db;
        ASSERT_TRUE(db.open(path).ok());
        history::PassRecorder recorder(db);
        history::PassFrames frames;
        frames.newPass = true;
        frames.decodedUtc = Utc("2026-12-21T10:00:00");
        frames.lines = SpaceFreeLines(0, 3);
        ASSERT_TRUE(recorder.record(frames).status.ok());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    history::Database db;
    const history::Status status = db.open(path, reading);
    ASSERT_TRUE(status.ok()) << status.message.toStdString();
    EXPECT_TRUE(db.isReadOnly());
    EXPECT_EQ(history::CountRows(db, {}), 3);
    db.close();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("history.sqlite") });
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// The damaged files moved aside in dir.
QStringList AsideFiles(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList({ QStringLiteral("*.damaged-*") }, QDir::Files);
}

// Damage that the open does not read is found by the first store: the store
// goes into a new file and the damaged one is kept as it was.
TEST(DatabaseOpen, DamageFoundByAStoreIsMovedAsideAndTheStoreGoesIntoANewFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    const QByteArray damaged = WriteDamagedDatabase(path);
    ASSERT_FALSE(damaged.isEmpty());

    history::Database db;
    const history::Status opened = db.open(path);
    ASSERT_TRUE(opened.ok()) << opened.message.toStdString();
    ASSERT_TRUE(opened.movedAside.isEmpty()) << "the open itself found the damage";
    history::PassRecorder recorder(db);
    history::PassFrames frames;
    frames.pass = 7;
    frames.newPass = true;
    frames.decodedUtc = Utc("2026-12-21T10:00:00");
    frames.lines = SpaceFreeLines(10, 4);
    const history::StoreResult stored = recorder.record(frames);
    ASSERT_TRUE(stored.status.ok()) << stored.status.message.toStdString();
    EXPECT_EQ(stored.inserted, 4);
    const QStringList asideDatabases = AsideFiles(dir).filter(QRegularExpression(QStringLiteral("\\.sqlite$")));
    ASSERT_EQ(asideDatabases.size(), 1) << AsideFiles(dir).join(u' ').toStdString();
    EXPECT_EQ(stored.status.movedAside, dir.filePath(asideDatabases[0]));
    EXPECT_EQ(stored.status.message, history::MovedAsideMessage(path, stored.status.movedAside));
    EXPECT_TRUE(stored.status.message.contains(QDir::toNativeSeparators(stored.status.movedAside)));
    QFile aside(stored.status.movedAside);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);

    // The new file holds the decode, and an edit of the same pass goes on into
    // it as usual.
    EXPECT_EQ(db.path(), path);
    EXPECT_EQ(history::CountRows(db, {}), 4);
    frames.newPass = false;
    frames.lines << SpaceFreeLine(14);
    const history::StoreResult edited = recorder.record(frames);
    EXPECT_TRUE(edited.status.ok() && edited.status.message.isEmpty()) << edited.status.message.toStdString();
    EXPECT_EQ(edited.inserted, 1);
    EXPECT_EQ(history::CountRows(db, {}), 5);
    EXPECT_EQ(Scalar(db, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// Root may write any file with its permission bits cleared; the immutable
// attribute stops root as well.
bool MakeReadOnly(const QString& path, bool readOnly)
{
    if (geteuid() != 0)
        return QFile::setPermissions(
            path, readOnly ? QFileDevice::ReadOwner : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return QProcess::execute(QStringLiteral("chattr"), { readOnly ? QStringLiteral("+i") : QStringLiteral("-i"), path })
        == 0;
}

TEST(DatabaseOpen, ReadOnlyFileSaysSo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    {
        history::Database db;
        ASSERT_TRUE(db.open(path).ok());
        Scalar(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    if (!MakeReadOnly(path, true))
        GTEST_SKIP() << "cannot make a file read-only here";
    history::Database db;
    const history::Status status = db.open(path);
    MakeReadOnly(path, false);
    EXPECT_EQ(status.failure, Failure::ReadOnly);
    EXPECT_EQ(
        status.message, QStringLiteral("The history database %1 is read-only.").arg(QDir::toNativeSeparators(path)));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(AsideFiles(dir).isEmpty());
}

TEST_F(DatabaseTest, FileLockedBeyondTheBusyTimeoutSaysSo)
{
    history::OpenOptions shortWait;
    shortWait.busyTimeoutMs = 100;
    ASSERT_TRUE(db.open(path, shortWait).ok());
    history::Database holder;
    ASSERT_TRUE(holder.open(path).ok());
    ASSERT_TRUE(QSqlQuery(holder.connection()).exec(QStringLiteral("BEGIN EXCLUSIVE")));

    history::Database late;
    const history::Status status = late.open(path, shortWait);
    EXPECT_EQ(status.failure, Failure::Locked);
    EXPECT_TRUE(status.message.contains(QStringLiteral("in use by another program"))) << status.message.toStdString();

    // A connection opened before the lock fails its store the same way, and
    // stores it once the lock is given back.
    history::PassRecorder recorder(db);
    const auto paste = Paste(1, true, SpaceFreeLines(0, 2), "2026-12-21T10:00:00");
    EXPECT_EQ(recorder.record(paste).status.failure, Failure::Locked);
    EXPECT_TRUE(AsideFiles(dir).isEmpty());
    ASSERT_TRUE(QSqlQuery(holder.connection()).exec(QStringLiteral("ROLLBACK")));
    EXPECT_EQ(recorder.record(paste).inserted, 2);
}

TEST_F(DatabaseTest, FullDiskFailsTheStoreAndKeepsWhatWasThere)
{
    history::PassRecorder recorder(db);
    ASSERT_TRUE(recorder.record(Paste(1, true, SpaceFreeLines(0, 3), "2026-12-21T10:00:00")).status.ok());
    // The database may not grow: as good as a full disk for SQLite.
    const int pages = Scalar(db, QStringLiteral("PRAGMA page_count")).toInt();
    Scalar(db, QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
    history::StoreResult result;
    for (int pass = 0; pass < 20 && result.status.ok(); ++pass)
        result = recorder.record(Paste(static_cast<quint64>(2 + pass), true, SpaceFreeLines(100, 51),
            Utc("2026-12-21T12:00:00").addSecs(3600 * pass)));
    EXPECT_EQ(result.status.failure, Failure::DiskFull) << result.status.message.toStdString();
    EXPECT_TRUE(result.status.message.contains(QStringLiteral("is full"))) << result.status.message.toStdString();
    // The failed paste left nothing behind: every row belongs to a whole pass.
    EXPECT_EQ(Rows() % 51, 3);
    EXPECT_EQ(Scalar(db, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    // A full disk is not damage: the file stays where it is.
    EXPECT_TRUE(AsideFiles(dir).isEmpty());
}

TEST_F(DatabaseTest, StoreIntoAFileThatBecameReadOnlyFailsWithoutMovingIt)
{
    history::PassRecorder recorder(db);
    ASSERT_TRUE(recorder.record(Paste(1, true, SpaceFreeLines(0, 3), "2026-12-21T10:00:00")).status.ok());
    // SQLite then refuses every write as it does for a read-only file.
    Scalar(db, QStringLiteral("PRAGMA query_only = ON"));
    const history::StoreResult result = recorder.record(Paste(2, true, SpaceFreeLines(3, 3), "2026-12-21T12:00:00"));
    EXPECT_EQ(result.status.failure, Failure::ReadOnly) << result.status.message.toStdString();
    EXPECT_TRUE(AsideFiles(dir).isEmpty());
    EXPECT_EQ(Rows(), 3);
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window accepts reaches the history, once per frame and pass,
// and a database that cannot be used never stops a paste.
#include "HistoryTestSupport.h"
#include "support/DamagedDatabase.h"

#include <QTextCursor>

namespace orvanedec::test {
namespace {

// Pastes and types frames into the main window and reads back the rows that reach the history
// database, first with a usable database and then with broken ones. The HistoryTest cases come
// with the feature attached and ask storedRows() and storedFrames(). The MainWindowTest cases
// spoil the database file first and call AttachHistory themselves afterwards, because the feature
// must meet the damage at its first use. What the user is told is read from two places: the status
// field and the messages collected by the toolkit.
TEST_F(HistoryTest, PasteIsStoredAndAPasteOfTheSameTextAddsNothing)
{
    const QString text = FramesText(0, 3);
    form.pasteText(text, Recording("pass.ogg", "2026-12-21T14:03:12Z", 3));
    QList<history::StoredFrame> frames = storedFrames();
    ASSERT_EQ(frames.size(), 3);
    // Newest first, at the recording's start plus each frame's offset.
    EXPECT_EQ(frames[0].record.receivedUtc, Utc("2026-12-21T14:05:12Z"));
    // The three frames lie a minute apart, so index 0 is the last one at 14:05:12 and index 2 the
    // one at the recording's start.
    EXPECT_EQ(frames[2].record.receivedUtc, Utc("2026-12-21T14:03:12Z"));
    EXPECT_EQ(frames[2].record.source, "pass.ogg");
    // Lines are stored without their spaces, so the expected line is stripped in the same way.
    EXPECT_EQ(frames[2].record.line, QString::fromStdString(WithoutSpaces(CwLine(FrameFields(0)))));
    EXPECT_NEAR(frames[2].record.values[1], 1980.4, 0.05);

    // With the window cleared, the second paste comes in as a paste of its own. Its source and
    // start are the same, so its frames meet the stored ones and raise their seen count from 1 to
    // 2 while the row count stays 3.
    form.clearButton->click();
    form.pasteText(text, Recording("pass.ogg", "2026-12-21T14:03:12Z", 3));
    frames = storedFrames();
    ASSERT_EQ(frames.size(), 3);
    for (const history::StoredFrame& frame : frames)
        EXPECT_EQ(frame.seen, 2);
}

// Frames the receive window kept as it decoded them and then sends are not
// counted again; an edit of them afterwards is stored as any edit.
TEST_F(HistoryTest, FramesTheReceiverKeptAreNotStoredAgainWhenSent)
{
    PasteOrigin origin = Recording("pass.ogg", "2026-12-21T14:03:12Z", 1);
    // The flag holds back the paste alone. The edit below then stores the pass as it stands, which
    // is why one typed frame takes the count from 0 to 2.
    origin.alreadyKept = true;
    form.pasteText(FramesText(0, 1), origin);
    EXPECT_EQ(storedRows(), 0);

    form.cwText->moveCursor(QTextCursor::End);
    QTest::keyClick(form.cwText, Qt::Key_Return);
    QTest::keyClicks(form.cwText, QString::fromStdString(CwLine(FrameFields(1))));
    EXPECT_EQ(storedRows(), 2);
}

// Rows of a pass follow its text: a new line adds a row, and a changed line replaces what its row
// held.
TEST_F(HistoryTest, EditsOfAPassUpdateItsFramesInsteadOfAddingRows)
{
    paste(GoodLines(1));
    ASSERT_EQ(storedRows(), 1);

    // A second frame typed by hand, key by key, at the end of the paste.
    form.cwText->moveCursor(QTextCursor::End);
    QTest::keyClick(form.cwText, Qt::Key_Return);
    // The text changes with each key, so the line passes through many unfinished states. Exactly
    // two rows afterwards show that none of them left a row behind.
    QTest::keyClicks(form.cwText, QString::fromStdString(CwLine(FrameFields(1))));
    EXPECT_EQ(storedRows(), 2);

    // A corrected digit (the last field retyped) changes the stored frame.
    const QString before = QString::fromStdString(CwLine(FrameFields(1)));
    const QString after = before.chopped(2) + QStringLiteral("FF");
    QTextCursor cursor(form.cwText->document());
    cursor.movePosition(QTextCursor::End);
    // Keeping the anchor selects the last two characters, so the insertion below replaces them.
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, 2);
    cursor.insertText(QStringLiteral("FF"));
    const QList<history::StoredFrame> frames = storedFrames();
    ASSERT_EQ(frames.size(), 2);
    QStringList lines;
    for (const history::StoredFrame& frame : frames)
        lines << frame.record.line;
    EXPECT_TRUE(lines.contains(QString::fromStdString(WithoutSpaces(after.toStdString()))))
        << lines.join(u'\n').toStdString();
    // The old line has to be gone as well; finding the new one would not show which frame it took
    // the place of.
    EXPECT_FALSE(lines.contains(QString::fromStdString(WithoutSpaces(before.toStdString()))));
}

TEST_F(HistoryTest, NothingIsOpenedBeforeTheFirstFrame)
{
    form.show();
    // Lets work queued by show() run first, so that a database opened with a delay would be
    // noticed too.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(databasePath()));
    paste(GoodLines(1));
    EXPECT_TRUE(QFile::exists(databasePath()));
}

// One way for the database to be unusable, with what the user should then see. The maker is a
// plain function pointer, so the lambdas in the table cannot capture anything.
struct BrokenDatabase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    // Spoils the place of the database in the folder and says where it is.
    QString (*make)(const QTemporaryDir& dir);
    // Looked for anywhere in the status, so a fragment is enough.
    const char* status; // what the status field says
    bool windowOpens; // View > History opens the window rather than saying why it cannot
};

class BrokenDatabaseTest : public MainWindowTest, public ::testing::WithParamInterface<BrokenDatabase> { };

TEST_P(BrokenDatabaseTest, PasteStillDecodesAndWritesItsLogAndTheStatusSaysWhy)
{
    // Spoils the place before the feature is attached, so that the feature finds it that way.
    const QString path = GetParam().make(dir);
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    HistoryFeature* feature = AttachHistory(form, { path, &settings, &toolkit });
    folder.added();
    paste(GoodLines(3));
    EXPECT_EQ(readings(), Frame1Readings);
    EXPECT_EQ(folder.added().filter(QStringLiteral("_log.txt")).size(), 1);
    const QString status = form.statusField->text();
    EXPECT_TRUE(status.contains(QString::fromLatin1(GetParam().status))) << status.toStdString();
    EXPECT_EQ(form.statusField->toolTip(), status);
    // A second paste goes through as well.
    paste(GoodLines(2));
    // The total is that of the second paste alone, 2 and not 3 + 2.
    EXPECT_EQ(form.frameTotal->text(), "2");

    feature->historyEntry->trigger();
    EXPECT_EQ(feature->window() != nullptr, GetParam().windowOpens);
    if (!GetParam().windowOpens) {
        // Two pastes have gone by, yet there is one message: the pastes report in the status
        // field, and only the menu entry raises a message.
        ASSERT_EQ(toolkit.messages.size(), 1);
        EXPECT_TRUE(toolkit.messages[0].startsWith("History is not being kept: ")) << toolkit.messages[0].toStdString();
    }
}

// Writes the bytes where the database belongs. The file is closed as the function returns, so they
// are on disk before the feature looks. EXPECT is used since ASSERT cannot stand in a function
// that returns a value.
QString Spoilt(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath("history.sqlite");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// In the first two cases no file can be created at the path, so history stays off. In the third
// the unusable file can be renamed and a new database put in its place, so the window opens.
const BrokenDatabase BrokenDatabases[] = {
    { "a_folder_in_its_place",
        [](const QTemporaryDir& dir) {
            QDir().mkpath(dir.filePath("history.sqlite"));
            return dir.filePath("history.sqlite");
        },
        "History is not being kept", false },
    { "its_folder_is_a_file",
        [](const QTemporaryDir& dir) {
            // A plain file takes the name that the returned path uses as a folder.
            Spoilt(dir, "x");
            return dir.filePath("history.sqlite/history.sqlite");
        },
        "History is not being kept", false },
    { "not_a_database", [](const QTemporaryDir& dir) { return Spoilt(dir, QByteArray(8192, 'x')); }, "moved aside as",
        true },
};

INSTANTIATE_TEST_SUITE_P(History, BrokenDatabaseTest, ::testing::ValuesIn(BrokenDatabases),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, ADamagedDatabaseIsMovedAsideAndBothNamesAreTold)
{
    const QString path = dir.filePath("history.sqlite");
    // Starts with the text of an SQLite header and goes on with 0xff bytes, so it cannot be opened
    // as a database.
    Spoilt(dir, QByteArray("SQLite format 3") + QByteArray(4096, '\xff'));
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    HistoryFeature* feature = AttachHistory(form, { path, &settings, &toolkit });
    paste(GoodLines(2));
    const QString status = form.statusField->text();
    EXPECT_TRUE(status.contains(QDir::toNativeSeparators(path))) << status.toStdString();
    QStringList aside = QDir(dir.path()).entryList({ QStringLiteral("history*") }, QDir::Files);
    // The new database and the two side files SQLite keeps in WAL mode also match the pattern.
    // With them taken out, the one name left is the damaged file's, whatever it was called.
    aside.removeAll(QStringLiteral("history.sqlite"));
    aside.removeAll(QStringLiteral("history.sqlite-wal"));
    aside.removeAll(QStringLiteral("history.sqlite-shm"));
    ASSERT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
    EXPECT_TRUE(status.contains(aside[0])) << status.toStdString();
    // The new database holds the paste.
    ASSERT_NE(feature->recorder().database(), nullptr);
    EXPECT_EQ(history::CountRows(*feature->recorder().database(), {}), 2);
}

// The open does not read the damaged tables; the first paste's store does.
TEST_F(MainWindowTest, DamageFoundByAPasteIsMovedAsideAndThePasteAndLaterOnesAreKept)
{
    const QString path = dir.filePath("history.sqlite");
    // Keeps the bytes written, to compare with the file moved aside; an empty result means that
    // the file could not be made.
    const QByteArray damaged = WriteDamagedDatabase(path);
    ASSERT_FALSE(damaged.isEmpty());
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    HistoryFeature* feature = AttachHistory(form, { path, &settings, &toolkit });
    paste(GoodLines(2));
    const QStringList aside = QDir(dir.path()).entryList({ QStringLiteral("history.damaged-*.sqlite") }, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    const QString status = form.statusField->text();
    EXPECT_EQ(status, history::MovedAsideMessage(path, dir.filePath(aside[0])));
    EXPECT_TRUE(status.contains(aside[0])) << status.toStdString();
    QFile asideFile(dir.filePath(aside[0]));
    ASSERT_TRUE(asideFile.open(QIODevice::ReadOnly));
    // The damaged file is kept byte for byte, so whatever it still holds can be looked at later.
    EXPECT_EQ(asideFile.readAll(), damaged);

    // Asked for after the paste, when the new database has taken the damaged one's place.
    history::Database* db = feature->recorder().database();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(history::CountRows(*db, {}), 2);
    form.clearButton->click();
    form.cwText->setPlainText(FramesText(5, 3));
    // Frames 5 to 7 join the two already stored: 2 + 3 = 5.
    EXPECT_EQ(history::CountRows(*db, {}), 5);
    EXPECT_FALSE(form.statusField->text().startsWith("History is not being kept"))
        << form.statusField->text().toStdString();
    EXPECT_TRUE(toolkit.messages.isEmpty());
}

// Here the import is the first to read the damaged tables. It has to go on in the new database,
// and its summary has to carry the notice as well.
TEST_F(MainWindowTest, DamageFoundByAnImportIsMovedAsideAndTheImportGoesOn)
{
    const QString path = dir.filePath("history.sqlite");
    ASSERT_FALSE(WriteDamagedDatabase(path).isEmpty());
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    HistoryFeature* feature = AttachHistory(form, { path, &settings, &toolkit });
    const QString log = dir.filePath("orvanecw2025815_123456_log.txt");
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::WriteOnly));
    logFile.write(FramesText(20, 2).replace(u'\n', QStringLiteral("\r\n")).toLatin1());
    // Flushes the log to disk before the import reads it.
    logFile.close();

    feature->importFiles({ log });
    const QStringList aside = QDir(dir.path()).entryList({ QStringLiteral("history.damaged-*.sqlite") }, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    const QString moved = history::MovedAsideMessage(path, dir.filePath(aside[0]));
    EXPECT_EQ(form.statusField->text(), moved);
    // The notice and the import's result share one message instead of raising two.
    ASSERT_EQ(toolkit.messages.size(), 1);
    EXPECT_TRUE(toolkit.messages[0].startsWith("Imported 2 new frames from 1 of 1 files."))
        << toolkit.messages[0].toStdString();
    EXPECT_TRUE(toolkit.messages[0].contains(moved)) << toolkit.messages[0].toStdString();
    EXPECT_EQ(history::CountRows(*feature->recorder().database(), {}), 2);
}

} // namespace
} // namespace orvanedec::test

// SPDX-License-Identifier: GPL-3.0-or-later
// The output folder's menu entries, and a saved paste opened from the command line.
#include "WindowTestSupport.h"
#include "report/OutputDirectory.h"
#include "report/OutputFiles.h"
#include "ui/main/OutputFolderMenu.h"
#include "ui/main/PasteFile.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace orvanedec::test {

// Stands in for the file manager: the desktop hands it the file: addresses.
class FileManager : public QObject {
    Q_OBJECT
public slots:
    // Called by its name through QDesktopServices::setUrlHandler, so it has to be a slot, and the
    // class needs Q_OBJECT and the moc file included at the end.
    void open(const QUrl& url) { opened << url; }

public:
    // The addresses in the order in which they came.
    QList<QUrl> opened;
};

namespace {

// Keeps the remembered output directory empty before and after each test, since it is stored
// outside the form and would carry over from one test to the next.
class OutputFolderTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true); // settings of their own, not the user's
        RememberOutputDirectory(QString());
        AttachOutputFolderMenu(form);
    }

    void TearDown() override
    {
        // Has to come before test mode is switched off, or it would clear the user's own
        // remembered directory.
        RememberOutputDirectory(QString());
        // The handler belongs to the whole process, so it is dropped here as well, whatever point
        // the test reached.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QStandardPaths::setTestModeEnabled(false);
    }

    // Finds a menu entry by its exact text. If there is none it records a failure and returns an
    // empty action owned by the form, so that the caller's trigger() still has an object to act
    // on.
    QAction* entry(Form1::Menu menu, const QString& text)
    {
        for (QAction* action : form.menu(menu)->actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no entry " << text.toStdString();
        return new QAction(&form);
    }

    // Answers the directory dialog the entry opens, once it is up.
    void answerDialog(const QString& directory, bool accept)
    {
        // Must be set up before the entry is triggered: trigger() does not return until the dialog
        // is answered, and the timer fires in the dialog's own event loop.
        QTimer::singleShot(0, &form, [directory, accept] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
            dialog->setDirectory(directory);
            if (accept)
                static_cast<QDialog*>(dialog)->accept(); // the dialog's own accept, as its button would
            else
                dialog->reject();
        });
    }

    // A second directory, distinct from the one the form starts with.
    QTemporaryDir other;
};

TEST_F(OutputFolderTest, EntriesSitInTheFileAndSettingsMenus)
{
    const QList<QAction*> file = form.menu(Form1::Menu::File)->actions();
    // Guards the index below, which counts from the end of the menu.
    ASSERT_GE(file.size(), 3);
    EXPECT_EQ(file[file.size() - 3]->text(), OpenOutputFolderEntry);
    EXPECT_TRUE(form.menu(Form1::Menu::Settings)->menuAction()->isVisible());
    EXPECT_EQ(form.menu(Form1::Menu::Settings)->actions().constFirst()->text(), OutputDirectoryEntry);
}

TEST_F(OutputFolderTest, OpenOutputFolderShowsTheCurrentDirectory)
{
    FileManager manager;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &manager, "open");
    entry(Form1::Menu::File, OpenOutputFolderEntry)->trigger();
    form.setOutputDirectory(other.path());
    entry(Form1::Menu::File, OpenOutputFolderEntry)->trigger();
    // The manager is local to this test, so the handler is removed before it goes.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The first address is the starting directory and the second the new one: the entry looks the
    // directory up when triggered, not when it was attached.
    EXPECT_EQ(manager.opened, (QList<QUrl> { QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(other.path()) }));
}

TEST_F(OutputFolderTest, ChosenDirectoryTakesTheFilesAndIsKept)
{
    answerDialog(other.path(), true);
    entry(Form1::Menu::Settings, OutputDirectoryEntry)->trigger();
    EXPECT_EQ(form.outputDirectory(), other.path());
    // Checks that the choice was remembered, apart from the form's own setting.
    EXPECT_EQ(ResolveOutputDirectory(), other.path());
    EXPECT_EQ(form.statusField->text(), "Files now go to " + QDir::toNativeSeparators(other.path()));

    FolderWatch chosen(other.path());
    paste(GoodLines(2));
    const QStringList logs = chosen.added();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs[0].endsWith(LogSuffix));
    // The paste's log went to the chosen directory, and nothing more appears in the old one.
    EXPECT_EQ(folder.added(), QStringList {});
}

TEST_F(OutputFolderTest, CancelledChoiceChangesNothing)
{
    answerDialog(other.path(), false);
    entry(Form1::Menu::Settings, OutputDirectoryEntry)->trigger();
    EXPECT_EQ(form.outputDirectory(), dir.path());
    // With nothing remembered the lookup falls back to the program's directory, while the form
    // keeps the one it was given.
    EXPECT_EQ(ResolveOutputDirectory(), AppDirectory());
}

TEST_F(OutputFolderTest, SavedPasteOpensAsIfPasted)
{
    struct Case {
        const char* name;
        QString text; // as the box held it when the log was written
        QStringList readings;
    };
    const Case cases[] = {
        { "three frames", JoinLines(GoodLines(3)), Frame1Readings },
        { "a line break after the last frame", JoinLines(GoodLines(2)) + "\n", Frame1Readings },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file has "\r\n" line breaks and the box "\n", so opening has to turn them back for
        // the text to match.
        QString crLf = c.text;
        crLf.replace(u'\n', QStringLiteral("\r\n"));
        const WriteResult saved = WriteStampedFile(other.path(), LogSuffix, crLf);
        ASSERT_TRUE(saved.ok);
        const QString path = QDir(other.path()).filePath(saved.fileName);

        QString error;
        ASSERT_TRUE(OpenPasteFile(form, path, &error)) << error.toStdString();
        EXPECT_EQ(form.cwText->toPlainText(), c.text);
        EXPECT_EQ(readings(), c.readings);
        const QStringList logs = folder.added();
        ASSERT_EQ(logs.size(), 1);
        // Opening counts as a paste and writes a log of its own, which must equal the opened file
        // byte for byte.
        EXPECT_EQ(folder.bytes(logs[0]), FolderWatch(other.path()).bytes(saved.fileName));
    }
}

TEST_F(OutputFolderTest, SaveAllFromFilePrintsWhereTheReportWent)
{
    const WriteResult saved = WriteTextFile(other.path(), "paste.txt", JoinLines(GoodLines(3)));
    ASSERT_TRUE(saved.ok);
    ::testing::internal::CaptureStdout();
    const int status = SaveAllFromFile(form, other.filePath("paste.txt"));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    const QStringList added = folder.added();
    ASSERT_EQ(added.size(), 2); // the paste log and the report
    // value(0) gives an empty string when no report was written, so the comparison below fails
    // instead of reading past the list.
    const QString report = added.filter(ReportSuffix).value(0);
    EXPECT_EQ(printed, (SavedAsPrefix + report + "\n").toStdString());
    EXPECT_TRUE(folder.bytes(report).contains("Solar Current"));
}

TEST_F(OutputFolderTest, FileFarLargerThanAnyPasteIsNotRead)
{
    QFile huge(other.filePath("huge.txt"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // One megabyte over the limit of 256 MB, so the size alone has to turn the file away.
    ASSERT_TRUE(huge.resize(257 * 1024 * 1024)); // sparse: takes no room on disk
    huge.close();
    QString error;
    EXPECT_FALSE(OpenPasteFile(form, huge.fileName(), &error));
    EXPECT_EQ(error, "Could not open " + huge.fileName() + ": larger than 256 MB, which no saved paste is");
    EXPECT_TRUE(form.cwText->toPlainText().isEmpty());
    // A refused file leaves neither text in the box nor a log in the folder.
    EXPECT_EQ(folder.added(), QStringList {});
}

TEST_F(OutputFolderTest, UnreadablePasteFileSaysWhy)
{
    QString error;
    EXPECT_FALSE(OpenPasteFile(form, other.filePath("missing.txt"), &error));
    EXPECT_EQ(error, "Could not open " + other.filePath("missing.txt") + ": No such file or directory");
    ::testing::internal::CaptureStderr();
    // The command line form prints the same message on the error stream with a line break, and
    // returns 1 where success gives 0.
    EXPECT_EQ(SaveAllFromFile(form, other.filePath("missing.txt")), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), (error + "\n").toStdString());
    EXPECT_EQ(folder.added(), QStringList {});
}

} // namespace
} // namespace orvanedec::test

#include "OutputFolderTest.moc"

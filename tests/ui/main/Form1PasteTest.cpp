// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window says about pastes it cannot take as they are: invisible
// characters, a paste log that could not be written, a paste over the limit.
#include "WindowTestSupport.h"

#include "report/OutputFiles.h"

#include <QSignalSpy>

#include <csignal>
#include <sys/resource.h>

namespace orvanedec::test {
namespace {

// Checks what the main window reports and writes when a paste is unusual: which frames hold
// invisible characters, what happens when the log cannot be written in full, and how an oversized
// paste is turned away. It also checks that a line shown in pieces reaches the log and the decoder
// whole. The failed write is brought about by FileSizeLimit, which lowers a limit of the whole
// process for as long as it lives.
std::string withZeroWidthSpace(const std::string& line)
{
    return line.substr(0, 7) + "\u200b" + line.substr(7); // inside the first group after the mark
}

TEST(MainWindowPaste, InvisibleCharactersBeforeTheFieldsAreNamedByFrame)
{
    struct Case {
        const char* name;
        // Indexes from 0, while the status text counts frames from 1: { 0, 2 } is reported as
        // frames 1 and 3. Index 51 is the 52nd line, behind the last decoded frame, so only the
        // note on the 51 frames appears.
        std::vector<std::size_t> marked;
        std::size_t lines;
        QString status;
    };
    const Case cases[] = {
        { "none", {}, 3, QString() },
        { "in frame 2", { 1 }, 3, "Frame 2 holds an invisible character: its readings may be shifted" },
        { "in frames 1 and 3", { 0, 2 }, 3, "Frames 1, 3 hold invisible characters: their readings may be shifted" },
        { "only in a line after the 51 frames", { 51 }, 53, "Only the first 51 frames were decoded" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // Declared before the form, so that the directory and the toolkit outlive it.
        FakeToolkit toolkit;
        Form1 form(dir.path(), toolkit);
        std::vector<std::string> lines = GoodLines(static_cast<int>(c.lines));
        for (std::size_t i : c.marked)
            lines[i] = withZeroWidthSpace(lines[i]);
        form.cwText->setPlainText(JoinLines(lines));
        EXPECT_EQ(form.statusField->text(), c.status);
        EXPECT_EQ(form.statusField->toolTip(), c.status);
        EXPECT_TRUE(toolkit.messages.isEmpty());
    }
}

// Files of this process stop growing at limit bytes; the write that goes
// past it fails with EFBIG, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. It is ignored before the limit is lowered, so that
        // an oversized write returns an error instead.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        // Only the soft limit changes. The hard limit stays, so the destructor can raise the soft
        // one again without special rights.
        limited.rlim_cur = limit;
        ok_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        // The limit goes back first; with the old signal handling restored earlier, a write in
        // between could still end the process.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    bool ok() const { return ok_; }

private:
    rlimit saved_ {};
    void (*previous_)(int) = nullptr;
    bool ok_ = false;
};

TEST_F(MainWindowTest, APasteLogNotWrittenWholeIsNotDecodedFrom)
{
    // 51 frames and enough lines after them that the log is far over the limit.
    const std::vector<std::string> lines = GoodLines(300);
    {
        // The inner block lifts the limit again before the checks, so it applies to no file
        // written after the paste.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        form.cwText->setPlainText(JoinLines(lines));
    }
    EXPECT_EQ(form.frameTotal->text(), "51") << "all frames of the box, not those of a cut-off log";
    EXPECT_TRUE(form.statusField->text().contains("Paste log not saved")) << form.statusField->text().toStdString();
    EXPECT_EQ(form.statusField->toolTip(), form.statusField->text());
    EXPECT_TRUE(folder.added().filter(LogSuffix).isEmpty()) << "no cut-off log is left behind";
    EXPECT_TRUE(toolkit.messages.isEmpty());
}

TEST_F(MainWindowTest, APasteOverTheLimitIsRefusedBeforeAnythingIsWritten)
{
    paste(GoodLines(3));
    // Takes the log of the first paste off the list, so that the check below sees only files added
    // later.
    folder.added();
    qRegisterMetaType<AcceptedFrames>();
    // Created after the first paste, so its signal is not counted here.
    QSignalSpy decoded(&form, &Form1::framesAccepted);

    form.pasteText(QString(CwTextBox::PasteLimit + 1, u'H'), PasteOrigin {});

    const QString message
        = QStringLiteral("This paste of %1 characters was not taken: a paste may hold at most %2 characters.")
              .arg(CwTextBox::PasteLimit + 1)
              .arg(CwTextBox::PasteLimit);
    EXPECT_EQ(toolkit.messages, QStringList { message });
    EXPECT_EQ(form.statusField->text(), message);
    EXPECT_EQ(form.cwText->toPlainText(), JoinLines(GoodLines(3)));
    EXPECT_TRUE(folder.added().isEmpty());
    EXPECT_TRUE(decoded.isEmpty());
    // The readings still belong to frame 1 of the earlier paste.
    EXPECT_EQ(readings(), Frame1Readings);
}

TEST_F(MainWindowTest, ALongLineShownInPiecesIsLoggedAndDecodedExactlyAsPasted)
{
    const std::vector<std::string> lines = GoodLines(2);
    std::string longLine = lines[1];
    while (longLine.size() <= 3 * CwTextBox::WrapLimit)
        longLine += "5A";
    qRegisterMetaType<AcceptedFrames>();
    QSignalSpy decoded(&form, &Form1::framesAccepted);

    form.pasteText(QString::fromStdString(lines[0] + "\r\n" + longLine), PasteOrigin {});
    // The first line takes one block, so more than 3 blocks means the long line is in at least
    // three pieces.
    ASSERT_GT(form.cwText->document()->blockCount(), 3) << "shown in pieces";
    QStringList logs = folder.added();
    ASSERT_EQ(logs.size(), 1);
    // The log keeps the pasted line ends and gets one more at its end; a piece break would show up
    // here as additional bytes.
    EXPECT_EQ(folder.bytes(logs[0]), QByteArray::fromStdString(lines[0] + "\r\n" + longLine + "\r\n"));

    form.cwText->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.cwText, "5B");
    logs = folder.added();
    // Each of the two typed characters changes the text and writes a log of its own, so the second
    // log is the one that holds "5B" in full.
    ASSERT_EQ(logs.size(), 2);
    EXPECT_EQ(folder.bytes(logs[1]), QByteArray::fromStdString(lines[0] + "\r\n" + longLine + "5B\r\n"));
    ASSERT_FALSE(decoded.isEmpty());
    const auto frames = decoded.last()[0].value<AcceptedFrames>();
    ASSERT_EQ(frames.lines.size(), 2);
    // The accepted line is the whole long line without spaces, with the typed characters at its
    // end, and not just its first piece.
    EXPECT_EQ(frames.lines[1], QString::fromStdString(WithoutSpaces(longLine + "5B")));
    EXPECT_EQ(form.frameTotal->text(), "2");
}

} // namespace
} // namespace orvanedec::test

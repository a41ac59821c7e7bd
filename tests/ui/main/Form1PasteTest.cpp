// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window says about pastes it cannot take as they are: invisible
// characters, a paste log that could not be written, a paste over the limit.
#include "WindowTestSupport.h"

#include "report/OutputFiles.h"

#include <QClipboard>
#include <QPushButton>
#include <QSignalSpy>

#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace orvanedec::test {
namespace {

std::string withZeroWidthSpace(const std::string& line)
{
    return line.substr(0, 7) + "\u200b" + line.substr(7); // inside the first group after the mark
}

TEST(MainWindowPaste, InvisibleCharactersBeforeTheFieldsAreNamedByFrame)
{
    struct Case {
        const char* name;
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
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = limit;
        ok_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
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
    folder.added();
    qRegisterMetaType<AcceptedFrames>();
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
    ASSERT_GT(form.cwText->document()->blockCount(), 3) << "shown in pieces";
    QStringList logs = folder.added();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(folder.bytes(logs[0]), QByteArray::fromStdString(lines[0] + "\r\n" + longLine + "\r\n"));

    form.cwText->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.cwText, "5B");
    logs = folder.added();
    ASSERT_EQ(logs.size(), 2);
    EXPECT_EQ(folder.bytes(logs[1]), QByteArray::fromStdString(lines[0] + "\r\n" + longLine + "5B\r\n"));
    ASSERT_FALSE(decoded.isEmpty());
    const auto frames = decoded.last()[0].value<AcceptedFrames>();
    ASSERT_EQ(frames.lines.size(), 2);
    EXPECT_EQ(frames.lines[1], QString::fromStdString(WithoutSpaces(longLine + "5B")));
    EXPECT_EQ(form.frameTotal->text(), "2");
}

} // namespace
} // namespace orvanedec::test

namespace orvanedec::test {
namespace {

// Any change of the box is a paste: the same text put back, and the same
// lines with other line ends, are logged and decoded again from frame 1.
TEST_F(MainWindowTest, EveryChangeOfTheBoxRunsThePastePath)
{
    struct Case {
        const char* name;
        QString before;
        QString pasted;
    };
    const QString lines = JoinLines(GoodLines(3));
    const Case cases[] = {
        { "the same text pasted over itself", lines, lines },
        { "LF-only lines over the same lines in CR LF", QString(lines).replace("\n", "\r\n"), lines },
        // The box changes its wrapping for a line this long: still one decode.
        { "a line longer than the box wraps at spaces", lines,
            QString(lines).insert(lines.indexOf(u'\n'), QString(CwTextBox::WrapLimit + 10, u'0')) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.cwText->insertPaste(c.before, true);
        form.frameScroll->setValue(0); // a paste leaves the bar where it was
        ClickArrow(form.frameScroll);
        ASSERT_EQ(readings(), Frame2Readings);
        QSignalSpy decoded(&form, &Form1::framesAccepted);
        QGuiApplication::clipboard()->setText(c.pasted);
        form.cwText->selectAll();
        QTest::keySequence(form.cwText, QKeySequence::Paste);
        ASSERT_EQ(decoded.size(), 1);
        EXPECT_TRUE(decoded[0][0].value<AcceptedFrames>().newPass);
        EXPECT_EQ(decoded[0][0].value<AcceptedFrames>().lines.size(), 3);
        EXPECT_EQ(readings(), Frame1Readings);
        EXPECT_EQ(form.frameNumber->text(), "1");
    }
    QGuiApplication::clipboard()->clear();
}

TEST_F(MainWindowTest, FrameOneOfTheBadPasteIsShownBehindTheBadValueMessage)
{
    paste(GoodLines(4));
    ClickArrow(form.frameScroll);
    ClickArrow(form.frameScroll);
    ASSERT_EQ(readings(), Frame3Readings);
    QStringList shown;
    QString counter;
    toolkit.whileShown = [&] {
        shown = readings();
        counter = form.frameNumber->text() + "/" + form.frameTotal->text();
    };
    std::vector<std::string> lines = GoodLines(2);
    lines.push_back(CwLine(SameFields("ZZ")));
    paste(lines);
    ASSERT_EQ(toolkit.messages, QStringList { "CW including a bad value!" });
    EXPECT_EQ(shown, Frame1Readings);
    EXPECT_EQ(counter, "1/2");
    EXPECT_EQ(readings(), QStringList(FrameTable::ChannelCount, QString())); // then reset
}

// The window's own news of a decode holds for that decode only; what Save all
// said stays until something else is said.
TEST_F(MainWindowTest, TheNextCleanDecodeClearsTheWindowsOwnStatus)
{
    std::vector<std::string> tabbed = GoodLines(2);
    tabbed[1].insert(7, "\t");
    struct Case {
        const char* name;
        std::function<void()> say;
        QString said;
        QString afterCleanPaste;
    };
    const Case cases[] = {
        { "too many frames", [&] { paste(GoodLines(53)); }, "Only the first 51 frames were decoded", "" },
        { "a tab in frame 2", [&] { paste(tabbed); },
            "Frame 2 holds a tab, which is not a space: its readings may be shifted", "" },
        { "Save all", [&] { form.saveAllButton->click(); }, "Saved as  ", "Saved as  " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paste(GoodLines(1));
        c.say();
        ASSERT_TRUE(form.statusField->text().startsWith(c.said)) << form.statusField->text().toStdString();
        paste(GoodLines(3));
        EXPECT_TRUE(form.statusField->text().startsWith(c.afterCleanPaste)) << form.statusField->text().toStdString();
        EXPECT_EQ(form.statusField->text().isEmpty(), c.afterCleanPaste.isEmpty());
    }
}

} // namespace
} // namespace orvanedec::test

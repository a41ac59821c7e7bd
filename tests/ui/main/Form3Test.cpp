// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/Form3.h"
#include "WindowTestSupport.h"
#include "ui/main/Credits.h"

#include <QPointer>
#include <QPushButton>

namespace orvanedec::test {
namespace {

// Checks the about window, Form3: the main form's credit label opens it, OK destroys it, and its
// web and mail labels ask the desktop for the right thing. The launch tests give checkLaunches a
// target and a table of desktop states; for each state it sets up the fake toolkit, clicks the
// label and compares the recorded program starts, URLs and messages. The tables fix one order of
// attempts: the Windows program if it exists, then the URL if no program started, then a message
// if the URL does not open either.
const QString WindowsBrowser = QStringLiteral("C:\\Program Files\\Internet Explorer\\iexplore.exe");
const QString WindowsMail = QStringLiteral("C:\\Program Files\\Outlook Express\\msimn.exe");

class AboutWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        form.show();
        // Later focus checks depend on window activation, so a test does not begin until the main
        // window has it.
        ASSERT_TRUE(WaitUntilActive(&form));
    }

    Form3* openAbout()
    {
        // The credit is a label, not a button, so it is opened with a real mouse click instead of
        // click().
        QTest::mouseClick(form.creditLabel, Qt::LeftButton);
        return form.aboutWindow();
    }
};

TEST_F(AboutWindowTest, CreditLabelOpensTheWindowAndOkClosesIt)
{
    EXPECT_EQ(form.creditLabel->text(), CreditName);
    QPointer<Form3> about = openAbout();
    ASSERT_FALSE(about.isNull());
    // focusWidget() answers for the active window, so the check of the OK button's focus below has
    // to wait for this.
    ASSERT_TRUE(WaitUntilActive(about));
    EXPECT_EQ(about->windowTitle(), "orvanedec ");
    EXPECT_EQ(about->size(), QSize(340, 147)); // 5100 x 2205 twips
    EXPECT_EQ(QApplication::focusWidget(), about->okButton);
    EXPECT_EQ(about->okButton->text(), "OK");
    EXPECT_EQ(about->creditLabel->text(), CreditName);
    EXPECT_EQ(about->webLink->text(), HomePageShown);
    EXPECT_EQ(about->mailLink->text(), MailAddress);
    EXPECT_EQ(about->urlCaption->text(), "Url");
    EXPECT_EQ(about->mailCaption->text(), "Mail");
    EXPECT_EQ(about->webLink->geometry(), QRect(80, 48, 249, 17)); // 1200, 720, 3735 x 255
    EXPECT_EQ(about->okButton->geometry(), QRect(152, 112, 33, 25)); // 2280, 1680, 495 x 375
    EXPECT_FALSE(about->windowFlags() & Qt::WindowMaximizeButtonHint);

    EXPECT_EQ(openAbout(), about.data()) << "a second click brings the same window forward";
    EXPECT_EQ(form.findChildren<Form3*>().size(), 1);

    about->okButton->click();
    EXPECT_FALSE(about->isVisible());
    // OK hides the window at once but leaves its deletion to a posted event, which is delivered
    // here so that the pointer can be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(about.isNull());
    EXPECT_EQ(form.aboutWindow(), nullptr);

    // With the old window gone, the same click has to build another one.
    Form3* fresh = openAbout();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->isVisible());
}

// What a label click asked of the desktop, for one state of the desktop.
struct LaunchCase {
    const char* name;
    // The program paths that the toolkit reports as present.
    QStringList existingPrograms;
    bool programsStart;
    bool urlsOpen;
    // Counts attempts, including those that fail: a browser that is present but will not start
    // gives one start and then one URL.
    int starts;
    int urls;
    // True just where neither a program nor the URL could be opened.
    bool complains;
};

// What one label should ask for: the Windows program with its arguments, or
// the desktop's handler for a URL; a complaint names the address.
struct LaunchTarget {
    ClickLabel* label;
    QString program;
    QStringList arguments;
    // The browser is asked for maximized, the mail program is not.
    bool maximized;
    QUrl url;
    // The text a complaint must contain; the rest of its wording is left open.
    QString address;
};

// A fatal failure in here ends the helper, so the remaining cases are skipped, but the calling
// test goes on.
void checkLaunches(FakeToolkit& toolkit, const LaunchTarget& target, std::initializer_list<LaunchCase> cases)
{
    for (const LaunchCase& c : cases) {
        SCOPED_TRACE(c.name);
        toolkit.existingPrograms = c.existingPrograms;
        toolkit.programsStart = c.programsStart;
        toolkit.urlsOpen = c.urlsOpen;
        // One toolkit serves all cases, so its records are emptied before each click.
        toolkit.started.clear();
        toolkit.urls.clear();
        toolkit.messages.clear();

        QTest::mouseClick(target.label, Qt::LeftButton);

        ASSERT_EQ(toolkit.started.size(), std::size_t(c.starts));
        // Without an attempt there is no first entry to look at.
        if (c.starts) {
            EXPECT_EQ(toolkit.started[0].program, target.program);
            EXPECT_EQ(toolkit.started[0].arguments, target.arguments) << "one argument list, no shell";
            EXPECT_EQ(toolkit.started[0].maximized, target.maximized);
        }
        ASSERT_EQ(toolkit.urls.size(), std::size_t(c.urls));
        if (c.urls) {
            EXPECT_EQ(toolkit.urls[0], target.url);
        }
        if (c.complains) {
            ASSERT_EQ(toolkit.messages.size(), 1);
            EXPECT_TRUE(toolkit.messages[0].contains(target.address)) << toolkit.messages[0].toStdString();
        } else {
            EXPECT_TRUE(toolkit.messages.isEmpty());
        }
    }
}

TEST_F(AboutWindowTest, WebLabelOpensTheLaunchAddress)
{
    Form3* about = openAbout();
    ASSERT_NE(about, nullptr);
    checkLaunches(toolkit,
        { about->webLink, WindowsBrowser, { HomePageLaunch }, true, QUrl("http://" + HomePageLaunch), HomePageLaunch },
        {
            { "no Windows browser", {}, true, true, 0, 1, false },
            { "Windows browser", { WindowsBrowser }, true, true, 1, 0, false },
            { "Windows browser that will not start", { WindowsBrowser }, false, true, 1, 1, false },
            { "only the mail program", { WindowsMail }, true, true, 0, 1, false },
            { "nothing opens", {}, true, false, 0, 1, true },
        });
}

TEST_F(AboutWindowTest, MailLabelStartsAMailToTheAddress)
{
    Form3* about = openAbout();
    ASSERT_NE(about, nullptr);
    // The mail program takes the address in a single argument that begins with "/mailurl:mailto:",
    // the desktop a plain mailto: URL. A browser on its own must not be started for mail, hence
    // the case with only the browser.
    checkLaunches(toolkit,
        { about->mailLink, WindowsMail, { "/mailurl:mailto:" + MailAddress }, false, QUrl("mailto:" + MailAddress),
            MailAddress },
        {
            { "no Windows mail program", {}, true, true, 0, 1, false },
            { "Windows mail program", { WindowsMail }, true, true, 1, 0, false },
            { "Windows mail program that will not start", { WindowsMail }, false, true, 1, 1, false },
            { "only the browser", { WindowsBrowser }, true, true, 0, 1, false },
            { "nothing opens", {}, true, false, 0, 1, true },
        });
}

TEST_F(AboutWindowTest, ExitAndClosingTheMainWindowEndTheProgramWithTheAboutWindowOpen)
{
    // An open about window must not hold back the end of the program; both Exit and closing the
    // main window ask for it.
    ASSERT_NE(openAbout(), nullptr);
    form.exitButton->click();
    EXPECT_EQ(toolkit.ends, 1);
    form.close();
    EXPECT_EQ(toolkit.ends, 2);
}

} // namespace
} // namespace orvanedec::test

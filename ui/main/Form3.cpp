// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/Form3.h"

#include "ui/main/Credits.h"
#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/Fonts.h"
#include "ui/toolkit/Twips.h"
#include "ui/toolkit/WindowPlacement.h"

#include <QPushButton>

namespace orvanedec {

namespace {

// Builds the credits window and opens its two addresses on a click. Each click handler tries a
// fixed Windows program if it exists, then the toolkit's openUrl, and finally shows a message with
// the address. The local flag opened carries the result along, so a later step runs only when the
// earlier ones did not succeed. The window keeps a reference to the toolkit, which must therefore
// outlive it.
const QString WindowCaption = QStringLiteral("orvanedec ");
// The Windows programs of the program's home platform, used where they are installed.
const QString WindowsBrowser = QStringLiteral("C:\\Program Files\\Internet Explorer\\iexplore.exe");
const QString WindowsMail = QStringLiteral("C:\\Program Files\\Outlook Express\\msimn.exe");
const QString NoBrowserMessage = QStringLiteral("No web browser could be opened for %1");
const QString NoMailMessage = QStringLiteral("No mail program could be started for %1");

ClickLabel* linkLabel(const QString& text, QWidget* parent)
{
    // The parent owns the label, so callers may keep the pointer but need not delete it. The label
    // only looks like a link until its clicked signal is connected, which the constructor does.
    auto* label = new ClickLabel(text, parent);
    SetTextColour(label, LinkBlue);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

} // namespace

Form3::Form3(Toolkit& toolkit, QWidget* parent)
    : QWidget(parent, FixedLayoutWindow)
    , toolkit_(toolkit)
{
    setObjectName(QStringLiteral("Form3"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(WindowCaption);
    // The parent may be null; the window then keeps the default icon.
    if (parent)
        setWindowIcon(parent->windowIcon());
    setFont(NamedFont(ProportionalGothic, 9.75));
    resize(TwipsToPixels(5100), TwipsToPixels(2205));

    creditLabel = Place(new QLabel(CreditName, this), "Label3", TwipsRect(360, 240, 855, 255));
    creditLabel->setFont(NamedFont(ProportionalGothic, 9.75, true));
    urlCaption = Place(new QLabel(QStringLiteral("Url"), this), "Label4", TwipsRect(600, 720, 375, 255));
    // The label shows HomePageShown, but a click opens HomePageLaunch, so a change of address
    // concerns both constants.
    webLink = Place(linkLabel(HomePageShown, this), "Label1", TwipsRect(1200, 720, 3735, 255));
    mailCaption = Place(new QLabel(QStringLiteral("Mail"), this), "Label5", TwipsRect(600, 1200, 375, 255));
    mailLink = Place(linkLabel(MailAddress, this), "Label2", TwipsRect(1200, 1200, 3735, 255));
    okButton = Place(PlainButton(QStringLiteral("OK"), this), "Command1", TwipsRect(2280, 1680, 495, 375));
    okButton->setFont(NamedFont(ProportionalGothic, 9));

    connect(webLink, &ClickLabel::clicked, this, &Form3::onWebClick);
    connect(mailLink, &ClickLabel::clicked, this, &Form3::onMailClick);
    connect(okButton, &QPushButton::clicked, this, &QWidget::close);

    CentreOnScreen(this);
    okButton->setFocus();
}

void Form3::onWebClick()
{
    bool opened = false;
    if (toolkit_.programExists(WindowsBrowser))
        opened = toolkit_.startProgram(WindowsBrowser, { HomePageLaunch }, true);
    // Reached when the program is absent and also when it failed to start. fromUserInput supplies
    // a scheme if the address has none, which the plain QUrl constructor would not do.
    if (!opened)
        opened = toolkit_.openUrl(QUrl::fromUserInput(HomePageLaunch));
    if (!opened)
        toolkit_.messageBox(this, NoBrowserMessage.arg(HomePageLaunch));
}

void Form3::onMailClick()
{
    // Both routes use the mailto: form: the mail program gets it joined to its switch as one
    // argument, and QUrl can parse it directly because the scheme is already there.
    const QString mailto = QStringLiteral("mailto:") + MailAddress;
    bool opened = false;
    if (toolkit_.programExists(WindowsMail))
        opened = toolkit_.startProgram(WindowsMail, { QStringLiteral("/mailurl:") + mailto }, false);
    if (!opened)
        opened = toolkit_.openUrl(QUrl(mailto));
    if (!opened)
        toolkit_.messageBox(this, NoMailMessage.arg(MailAddress));
}

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/Form2.h"

#include "report/OutputFiles.h"
#include "report/Reports.h"
#include "ui/main/Form1.h"
#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/CrLfText.h"
#include "ui/toolkit/Fonts.h"
#include "ui/toolkit/Twips.h"
#include "ui/toolkit/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWindow>

#include <limits>

namespace orvanedec {

namespace {

// Shows the main window's current frame as a text listing and lets the user step through the
// frames from here. The frame number, total and readings are copied from the main window's fields
// each time the listing is rebuilt. A scroll here therefore moves the main window first and reads
// its fields back afterwards. Activation rebuilds the listing too, unless a window that was active
// before merely regains the focus from another application.
const QString WindowCaption = QStringLiteral("Orvane CW telemetry decoded list");

// The count field as a 16-bit integer; an empty field counts as 0.
int frameCountOf(const QLineEdit* countField)
{
    // toInt() gives 0 for empty or non-numeric text and for a number too large for int. A text of
    // 40000 parses, and the clamp then lowers it to 32767.
    const int count = countField->text().trimmed().toInt();
    return std::clamp(
        count, int { std::numeric_limits<std::int16_t>::min() }, int { std::numeric_limits<std::int16_t>::max() });
}

} // namespace

Form2::Form2(Form1* main)
    : QWidget(main, FixedLayoutWindow)
    , main_(main)
{
    setObjectName(QStringLiteral("Form2"));
    // Closing destroys the window, so a pointer kept elsewhere must notice that, as the QPointer
    // in Form1 does.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(WindowCaption);
    setWindowIcon(main->windowIcon());
    setFont(NamedFont(FixedGothic, 11.25));
    resize(TwipsToPixels(5430), TwipsToPixels(4005));

    listingText = Place(new QPlainTextEdit(this), "Text1", TwipsRect(360, 240, 4695, 3015));
    listingText->setReadOnly(true);
    listingText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listingText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listingText->setLineWrapMode(QPlainTextEdit::NoWrap);
    listingText->setFont(NamedFont(FixedGothic, 9.75));
    // Read-only, yet it takes the focus so the user can select and copy.
    listingText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    saveButton = Place(PlainButton(QStringLiteral("Save"), this), "Command2", TwipsRect(1770, 3480, 950, 375));
    closeButton = Place(PlainButton(QStringLiteral("Close"), this), "Command1", TwipsRect(2730, 3480, 950, 375));
    frameScroll = Place(new FrameScrollBar(Qt::Horizontal, this), "HScroll1", TwipsRect(3960, 3480, 600, 375));

    frameNumber = Place(new QLineEdit(this), "Text2", TwipsRect(4620, 3570, 255, 375));
    frameNumber->setAlignment(Qt::AlignRight);
    frameNumber->setFont(NamedFont(SansSerif, 8.25));
    frameSlash = Place(new QLineEdit(QStringLiteral("/"), this), "Text4", TwipsRect(4920, 3520, 100, 495));
    frameSlash->setFont(NamedFont(SansSerif, 9.75));
    frameTotal = Place(new QLineEdit(this), "Text3", TwipsRect(5010, 3570, 255, 375));
    frameTotal->setReadOnly(true);
    frameTotal->setFont(NamedFont(SansSerif, 8.25));
    for (QLineEdit* field : { frameNumber, frameSlash, frameTotal })
        SetFieldLook(field);

    // The sender is the application object, which outlives this window; with this as the receiver,
    // the connection ends when the window is deleted.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &Form2::onFocusWindowChange);
    connect(frameScroll, &QScrollBar::valueChanged, this, &Form2::onFrameScrollChange);
    connect(saveButton, &QPushButton::clicked, this, &Form2::onSaveClick);
    connect(closeButton, &QPushButton::clicked, this, &Form2::onCloseClick);

    CentreOnScreen(this);
    listingText->setFocus();
}

bool Form2::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) {
        // Coming back from another application is no activation within the program.
        if (!activatedBefore_ || !focusLeftProgram_)
            onActivate();
        activatedBefore_ = true;
        focusLeftProgram_ = false;
    }
    return QWidget::event(event);
}

void Form2::onFocusWindowChange(QWindow* focused)
{
    // Null means that no window of the program has the focus. Focus on another of its windows
    // clears the flag, while focus on this one leaves it set, so that event() can still see it,
    // skip the refresh and clear it there.
    if (!focused)
        focusLeftProgram_ = true;
    else if (focused != windowHandle())
        focusLeftProgram_ = false;
}

void Form2::clearListing()
{
    listingText->clear();
}

void Form2::resetScrollBar()
{
    // If the bar is not already at 0, this runs onFrameScrollChange, which moves the main window
    // to frame 1 and fills the listing again. A caller that wants an empty listing must call
    // clearListing after this.
    frameScroll->setValue(0);
}

void Form2::followFrameCount()
{
    // The bar counts from 0: a total of 12 passes 11, and an empty total passes -1.
    frameScroll->setMax(frameCountOf(main_->frameTotal) - 1);
}

void Form2::showListing()
{
    frameNumber->setText(main_->frameNumber->text());
    frameTotal->setText(main_->frameTotal->text());
    QStringList readings;
    for (const QLineEdit* field : main_->valueFields)
        readings << field->text();
    listingText->setPlainText(
        BuildFrameListing(frameNumber->text(), frameTotal->text(), readings, QDate::currentDate()));
}

void Form2::onActivate()
{
    followFrameCount();
    // A changed value already rebuilds the listing through onFrameScrollChange. The call below
    // covers an unchanged value, which emits no signal although the main window's readings may be
    // new.
    frameScroll->setValue(main_->frameScroll->value());
    showListing();
}

void Form2::onFrameScrollChange()
{
    followFrameCount();
    const int v = frameScroll->value();
    // Bar value 4 is frame 5. Both main window controls are set before showListing, which reads
    // that window's fields. When onActivate caused the change, the main bar already holds this
    // value, so setting it again goes no further.
    main_->frameNumber->setText(QString::number(v + 1));
    main_->frameScroll->setValue(v);
    showListing();
}

void Form2::onSaveClick()
{
    main_->saveStampedText(ListingSuffix, TextWithCrLf(listingText));
}

void Form2::onCloseClick()
{
    listingText->clear();
    close();
}

} // namespace orvanedec

/*
 * Shows the main window's current frame as a text listing that can be selected, copied and saved.
 * The main window's fields are the source: they are read again whenever this window is activated
 * or its scroll bar moves. Moving the bar first writes the frame number and scroll position to the
 * main window, then builds the listing from the fields there. Scroll values count from 0 and frame
 * numbers from 1.
 */
#include "ui/Form2.h"

#include "report/OutputFiles.h"
#include "report/Reports.h"
#include "ui/Form1.h"

#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <limits>

namespace orvanedec {

namespace {

const QString WindowCaption = QStringLiteral("Orvane CW telemetry decoded list");

// The count field as a 16-bit integer; an empty field counts as 0.
int frameCountOf(const QLineEdit* countField)
{
    // Text that is no number gives 0, and 40000 is cut to 32767.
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
    // Closing also deletes the window, so a pointer to it must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(WindowCaption);
    setWindowIcon(main->windowIcon());
    setFont(NamedFont(FixedGothic, 11.25));
    resize(TwipsToPixels(5430), TwipsToPixels(4005));

    Text1 = Place(new QPlainTextEdit(this), "Text1", TwipsRect(360, 240, 4695, 3015));
    Text1->setReadOnly(true);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text1->setFont(NamedFont(FixedGothic, 9.75));
    // Read-only, yet it takes the focus so the user can select and copy.
    Text1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    Command2 = Place(PlainButton(QStringLiteral("Save"), this), "Command2", TwipsRect(1770, 3480, 950, 375));
    Command1 = Place(PlainButton(QStringLiteral("Close"), this), "Command1", TwipsRect(2730, 3480, 950, 375));
    HScroll1 = Place(new FrameScrollBar(Qt::Horizontal, this), "HScroll1", TwipsRect(3960, 3480, 600, 375));

    Text2 = Place(new QLineEdit(this), "Text2", TwipsRect(4620, 3570, 255, 375));
    Text2->setAlignment(Qt::AlignRight);
    Text2->setFont(NamedFont(SansSerif, 8.25));
    Text4 = Place(new QLineEdit(QStringLiteral("/"), this), "Text4", TwipsRect(4920, 3520, 100, 495));
    Text4->setFont(NamedFont(SansSerif, 9.75));
    Text3 = Place(new QLineEdit(this), "Text3", TwipsRect(5010, 3570, 255, 375));
    Text3->setReadOnly(true);
    Text3->setFont(NamedFont(SansSerif, 8.25));
    for (QLineEdit* field : { Text2, Text4, Text3 })
        SetFieldLook(field);

    connect(HScroll1, &QScrollBar::valueChanged, this, &Form2::onHScroll1Change);
    connect(Command2, &QPushButton::clicked, this, &Form2::onSaveClick);
    connect(Command1, &QPushButton::clicked, this, &Form2::onCloseClick);

    CentreOnScreen(this);
    Text1->setFocus();
}

bool Form2::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        onActivate();
    return QWidget::event(event);
}

void Form2::clearListing()
{
    Text1->clear();
}

void Form2::resetScrollBar()
{
    // If the bar stood elsewhere, this runs onHScroll1Change, which moves the main window and
    // fills the listing again. For an empty box, clearListing has to come after it.
    HScroll1->setValue(0);
}

void Form2::followFrameCount()
{
    // Ten frames give a maximum of 9.
    HScroll1->setMax(frameCountOf(main_->Text22) - 1);
}

void Form2::showListing()
{
    Text2->setText(main_->Text21->text());
    Text3->setText(main_->Text22->text());
    QStringList readings;
    for (const QLineEdit* field : main_->valueFields())
        readings << field->text();
    Text1->setPlainText(BuildFrameListing(Text2->text(), Text3->text(), readings, QDate::currentDate()));
}

void Form2::onActivate()
{
    // The range comes first, because a slider cuts its value to the range: under an old maximum of
    // 4, frame value 7 would become 4.
    followFrameCount();
    HScroll1->setValue(main_->VScroll1->value());
    // Needed even after setValue, which emits nothing when the value is unchanged.
    showListing();
}

void Form2::onHScroll1Change()
{
    followFrameCount();
    const int v = HScroll1->value();
    main_->Text21->setText(QString::number(v + 1));
    // Set before the listing is built, so that showListing reads the main window's fields after
    // the move.
    main_->VScroll1->setValue(v);
    showListing();
}

void Form2::onSaveClick()
{
    main_->saveStampedText(ListingSuffix, TextWithCrLf(Text1));
}

void Form2::onCloseClick()
{
    Text1->clear();
    close();
}

} // namespace orvanedec

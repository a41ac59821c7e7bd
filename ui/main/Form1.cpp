// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/Form1.h"

#include "core/Channels.h"
#include "report/OutputFiles.h"
#include "report/Reports.h"
#include "ui/main/Credits.h"
#include "ui/main/Form2.h"
#include "ui/main/Form3.h"
#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/CrLfText.h"
#include "ui/toolkit/Fonts.h"
#include "ui/toolkit/ProgramImages.h"
#include "ui/toolkit/Twips.h"
#include "ui/toolkit/WindowPlacement.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

namespace orvanedec {

namespace {

// Decodes whatever CW text stands in the box and shows the readings frame by frame. A change of
// the box reaches decode() through onCwTextChange; decode() writes the text to a log, parses the
// lines read back into table_, shows a frame and emits framesAccepted. The display, the frame
// selector and the saved report then work from table_, not from the text. pass_, passStarts_,
// wholeTextReplaced_ and pendingOrigin_ decide whether a decode begins a new pass or continues the
// last one. Emptying the box from within a decode runs the change handler again, so the order of
// steps there matters.
const QString WindowCaption = QStringLiteral("Orvane CW telemetry simple decoder Ver2.5");
const QString InputCwMessage = QStringLiteral("Input CW in data box");
const QString InvalidStartMessage = QStringLiteral("Input valid CW data");
const QString BadValueMessage = QStringLiteral("CW including a bad value!");
// Our own messages, for the faults the program reports beyond those above.
const QString LogNotReadMessage = QStringLiteral("Paste log %1 could not be read back: %2");
const QString LogNotSavedMessage = QStringLiteral("Paste log not saved (%1): %2");
const QString TooManyFramesMessage = QStringLiteral("Only the first %1 frames were decoded");
const QString InvisibleInFrameMessage
    = QStringLiteral("Frame %1 holds an invisible character: its readings may be shifted");
const QString InvisibleInFramesMessage
    = QStringLiteral("Frames %1 hold invisible characters: their readings may be shifted");
const QString PasteRefusedMessage
    = QStringLiteral("This paste of %1 characters was not taken: a paste may hold at most %2 characters.");
const QString NotSavedStatus = QStringLiteral("Not saved: %1");
// %1 is the file name, %2 the folder and %3 the reason. saveStampedText fills them in one arg()
// call, so a percent sign in a name or folder is not taken for a placeholder, as it could be with
// chained calls.
const QString NotSavedMessage = QStringLiteral("Could not save %1 in %2:\n%3");

// Positions and sizes in this layout are in twips, 1440 to the inch. At 96 dpi a pixel is 15
// twips, which makes the client area 13860 / 15 = 924 by 6540 / 15 = 436 pixels.
constexpr int ClientWidth = 13860;
constexpr int ClientHeight = 6540;
constexpr int RowHeight = 255;
constexpr int TrackWidth = 3135;
// The width a bar has until the first reading sets it; DisplayFrame resizes it from then on.
constexpr int BarStartWidth = 15;

// One channel's widgets. A row's place in ChannelRows is its channel number, which also indexes
// valueFields, bars, tracks and the columns of table_, so rows must not be reordered on their own.
// The initialisers are positional: a new field needs a value at the same place in each row.
struct ChannelRow {
    const char* captionName;
    const char* caption;
    const char* fieldName;
    const char* trackName;
    const char* barName;
    QColor barColour;
    int top;
    // The bar has a left edge of its own because it is not the track's on every row: some bars
    // start at 9225 on a track at 9240.
    int captionLeft, fieldLeft, trackLeft, barLeft;
    int captionWidth;
};

// clang-format off
const ChannelRow ChannelRows[FrameTable::ChannelCount] = {
    {"Label25", "      Solar Current",   "Text2",  "Label5",  "Label15", {255, 192, 192}, 2280, 500,  2160, 2880, 2880, 1575},
    {"Label26", "   Battery Current",    "Text3",  "Label6",  "Label16", {255, 255, 192}, 2640, 480,  2160, 2880, 2880, 1575},
    {"Label27", "    Battery Voltage",   "Text4",  "Label7",  "Label17", {192, 255, 192}, 3720, 480,  2160, 2880, 2880, 1575},
    {"Label28", "      Middle Voltage",  "Text5",  "Label8",  "Label18", {255, 224, 192}, 4080, 460,  2160, 2880, 2880, 1575},
    {"Label29", "         Bus Voltage",  "Text6",  "Label9",  "Label19", {192, 255, 255}, 4440, 500,  2160, 2880, 2880, 1575},
    {"Label30", "  DUD Tx Power",        "Text7",  "Label55", "Label65", {255, 192, 192}, 2280, 7060, 8520, 9240, 9240, 1350},
    {"Label31", " Structure1 Temp",      "Text8",  "Label75", "Label85", {255, 192, 192}, 3720, 6840, 8520, 9240, 9225, 1575},
    {"Label32", " Structure2 Temp",      "Text9",  "Label76", "Label86", {255, 255, 192}, 4080, 6840, 8520, 9240, 9225, 1575},
    {"Label33", " Structure3 Temp",      "Text10", "Label77", "Label87", {192, 255, 192}, 4440, 6840, 8520, 9240, 9240, 1575},
    {"Label34", " Structure4 Temp",      "Text11", "Label78", "Label88", {255, 224, 192}, 4800, 6840, 8520, 9240, 9225, 1575},
    {"Label35", "Battery Cell Temp",     "Text12", "Label79", "Label89", {192, 255, 255}, 5160, 6830, 8520, 9240, 9225, 1575},
};

// The unit text and the two axis lines of one chart. The left line starts 120 twips above the
// chart's first row and ends 240 below its last: for [mA] the rows run from 2280 to 2640 + 255 =
// 2895, so the line runs from 2160 for 975, to 3135. It stands at 2865, one line's thickness left
// of the tracks at 2880. Adding or moving a channel row means changing leftLength too.
struct ChartMarks {
    const char* unitName; const char* unit; int unitLeft, unitTop;
    const char* topName; int topLeft, topTop, topLength;
    const char* leftName; int leftLeft, leftTop, leftLength;
};

const ChartMarks Charts[Form1::ChartCount] = {
    {"Label21", "[mA]", 2520, 1920, "Label3",  2865, 2160, 3495, "Label12", 2865, 2160, 975},
    {"Label22", "[V]",  2640, 3360, "Label4",  2865, 3600, 3495, "Label13", 2865, 3600, 1335},
    {"Label23", "[mW]", 8850, 1920, "Label10", 9225, 2160, 3495, "Label14", 9225, 2160, 615},
    {"Label24", "[C]",  9000, 3360, "Label11", 9225, 3600, 3495, "Label20", 9225, 3600, 2055},
};
// clang-format on

constexpr int LineThickness = 15;

void fill(QWidget* widget, const QColor& colour)
{
    // A label does not paint its background by itself, so the palette colour would stay unseen
    // without the auto-fill set below.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setBarTwips(QLabel* bar, double twips)
{
    // A reading below the track's origin (transmitter power under r = 16) has no bar to draw.
    const int pixels = twips > 0 ? TwipsToPixels(twips) : 0;
    // Visibility follows the rounded pixel width, not the twips, so a length that comes to 0
    // pixels hides the bar. The height is left as the layout set it.
    bar->setVisible(pixels > 0);
    bar->resize(pixels, bar->height());
}

} // namespace

// outputDirectory_ may change later, but separator_ is read once: the readings in the fields and
// the bar lengths worked out from their text must use the same one.
Form1::Form1(const QString& outputDirectory, Toolkit& toolkit, QWidget* parent)
    : QMainWindow(parent, FixedLayoutWindow)
    , outputDirectory_(outputDirectory)
    , toolkit_(toolkit)
    , separator_(ReadingSeparator())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(WindowCaption);
    setWindowIcon(ProgramIcon());
    // The toolkit's default face, for the controls that name none.
    setFont(NamedFont(SansSerif, 8.25));
    clientArea_ = new QWidget(this);
    clientArea_->setObjectName(QStringLiteral("clientArea"));
    clientArea_->setFixedSize(TwipsToPixels(ClientWidth), TwipsToPixels(ClientHeight));
    setCentralWidget(clientArea_);
    // The controls come before the menus and the connections, which use their pointers, and the
    // menu bar must have its entries before its height is asked for below.
    buildControls();
    buildMenus();
    // The client area keeps its size; the window grows by the menu bar only.
    resize(clientArea_->width(), clientArea_->height() + menuBar()->sizeHint().height());

    // The document sends contentsChange before the box sends textChanged, so onCwContentsChange
    // has judged the change by the time onCwTextChange decodes it. CwTextBox connected its own
    // follower in its constructor, earlier than this, so rawText() is up to date by then as well.
    connect(cwText->document(), &QTextDocument::contentsChange, this, &Form1::onCwContentsChange);
    connect(cwText, &QPlainTextEdit::textChanged, this, &Form1::onCwTextChange);
    connect(cwText, &CwTextBox::pasteRefused, this, [this](qsizetype size) {
        const QString message = PasteRefusedMessage.arg(size).arg(CwTextBox::PasteLimit);
        showStatus(message);
        toolkit_.messageBox(this, message);
    });
    connect(frameScroll, &QScrollBar::valueChanged, this, &Form1::onFrameScrollChange);
    connect(clearButton, &QPushButton::clicked, this, &Form1::onClearClick);
    connect(saveAllButton, &QPushButton::clicked, this, &Form1::onSaveAllClick);
    connect(listButton, &QPushButton::clicked, this, &Form1::onListClick);
    connect(exitButton, &QPushButton::clicked, this, [this] { toolkit_.endProgram(); });
    connect(creditLabel, &ClickLabel::clicked, this, &Form1::onCreditClick);

    CentreOnScreen(this);
    // The cursor starts in the box, so a paste works without a click first.
    cwText->setFocus();
}

Form1::~Form1() = default;

Form2* Form1::listWindow() const
{
    return listWindow_;
}

Form3* Form1::aboutWindow() const
{
    return aboutWindow_;
}

void Form1::buildMenus()
{
    // Drawn in the window on every desktop, so the client area sits at the same
    // place. Said before the bar is made: it would first ask the desktop for a
    // global menu bar over the session bus, 4 to 10 ms of start-up.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    menuBar()->setNativeMenuBar(false);
    // A face and size the window draws already: a new one would cost start-up time.
    menuBar()->setFont(NamedFont(ProportionalGothic, 9));
    // The order must be that of the Menu values, because menu() uses the value as an index, and
    // there must be at least as many titles as menus_ has places.
    const char* const titles[] = { "&File", "&View", "&Settings", "&Help" };
    for (std::size_t i = 0; i < menus_.size(); ++i)
        menus_[i] = menuBar()->addMenu(tr(titles[i]));

    QMenu* file = menu(Menu::File);
    file->addSeparator(); // above Exit; hidden while Exit is alone
    QAction* exit = file->addAction(tr("E&xit"));
    exit->setShortcut(QKeySequence::Quit);
    connect(exit, &QAction::triggered, this, [this] { toolkit_.endProgram(); });
    // Remembered so that addMenuEntry can keep this entry last in its menu.
    closingEntries_[static_cast<std::size_t>(Menu::File)] = exit;

    QAction* list = menu(Menu::View)->addAction(tr("&List"));
    connect(list, &QAction::triggered, this, &Form1::onListClick);

    QAction* about = menu(Menu::Help)->addAction(tr("&About orvanedec"));
    connect(about, &QAction::triggered, this, &Form1::onCreditClick);
    closingEntries_[static_cast<std::size_t>(Menu::Help)] = about;

    // Settings has no entry yet; addMenuEntry shows the menu again when it gets its first.
    menu(Menu::Settings)->menuAction()->setVisible(false);
}

QMenu* Form1::menu(Menu which)
{
    return menus_[static_cast<std::size_t>(which)];
}

// Adds an entry above the menu's closing one, or at the end where there is none, as under View.
// File starts as separator, Exit: Exit is at index 1 with a separator at 0, so the new entry goes
// before the separator, and a second call puts its entry between the first and the separator.
// Under Help, About is at index 0 and the entry goes directly before it. The menu owns the
// returned action; the caller connects it.
QAction* Form1::addMenuEntry(Menu which, const QString& text)
{
    QMenu* target = menu(which);
    auto* entry = new QAction(text, target);
    QAction* closing = closingEntries_[static_cast<std::size_t>(which)];
    // File's closing entry has a separator above it: new entries go above that.
    QAction* before = closing;
    if (closing) {
        const QList<QAction*> actions = target->actions();
        const qsizetype at = actions.indexOf(closing);
        if (at > 0 && actions[at - 1]->isSeparator())
            before = actions[at - 1];
    }
    // With a null second argument insertAction appends.
    target->insertAction(before, entry);
    target->menuAction()->setVisible(true);
    return entry;
}

QString Form1::outputDirectory() const
{
    return outputDirectory_;
}

void Form1::setOutputDirectory(const QString& directory)
{
    // Takes effect with the next file written, be it a log or a report; files already written stay
    // where they are.
    outputDirectory_ = directory;
}

void Form1::showStatus(const QString& text)
{
    // A message is often wider than the field: the tooltip holds all of it, and the cursor at 0
    // keeps its beginning in view. An empty text clears both.
    statusField->setText(text);
    statusField->setToolTip(text);
    statusField->setCursorPosition(0);
}

// Replaces the whole box with text as a new pass from the given origin. insertPaste changes the
// box at once and decode() runs inside that call, so the origin and passStarts_ have to be set
// before it. When the paste is refused both are put back, and the next edit still belongs to the
// pass in progress.
void Form1::pasteText(const QString& text, const PasteOrigin& origin)
{
    const bool passStartedBefore = passStarts_;
    pendingOrigin_ = origin;
    passStarts_ = true;
    // decode() raises pass_ for a new pass, so an unchanged number after the paste tells that no
    // decode ran.
    const quint64 passBefore = pass_;
    if (!cwText->insertPaste(text, true)) {
        pendingOrigin_.reset();
        passStarts_ = passStartedBefore;
        return;
    }
    // The same text again is no change of the box, but it is still a new pass.
    if (pass_ == passBefore && !lastText_.isEmpty())
        decode(lastText_);
}

// Places the controls at fixed positions in the client area. Siblings made later are drawn over
// earlier ones, so moving a block here can change what covers what. The tables above supply
// everything that repeats per channel or per chart.
void Form1::buildControls()
{
    const QFont fixed = NamedFont(FixedGothic, 11.25);
    const QFont proportional = NamedFont(ProportionalGothic, 9.75);
    const QFont small = NamedFont(ProportionalGothic, 9);
    const QColor windowColour = palette().color(QPalette::Window);
    QWidget* client = clientArea_;

    cwCaption = Place(new QLabel(QStringLiteral("CW data:"), client), "Label1", TwipsRect(960, 404, 1095, 255));
    cwCaption->setFont(fixed);
    pasteCaption = Place(new QLabel(QStringLiteral("(Paste)"), client), "Label2", TwipsRect(1000, 720, 975, 255));
    pasteCaption->setFont(fixed);

    cwText = Place(new CwTextBox(client), "Text1", TwipsRect(2120, 360, 9375, 1215));
    cwText->setFont(fixed);
    cwText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cwText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cwText->setTabChangesFocus(false);

    satellitePicture = Place(new QLabel(client), "Picture1", TwipsRect(11760, 360, 1240, 1234));
    satellitePicture->setPixmap(SatellitePicture());
    satellitePicture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    satellitePicture->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Created bottom-most first: tracks, then bars, then the chart lines over them.
    for (int c = 0; c < FrameTable::ChannelCount; ++c) {
        const ChannelRow& row = ChannelRows[c];
        QLabel* track
            = Place(new QLabel(client), row.trackName, TwipsRect(row.trackLeft, row.top, TrackWidth, RowHeight));
        fill(track, windowColour);
        tracks[static_cast<std::size_t>(c)] = track;
    }
    for (int c = 0; c < FrameTable::ChannelCount; ++c) {
        const ChannelRow& row = ChannelRows[c];
        QLabel* bar = Place(new QLabel(client), row.barName, TwipsRect(row.barLeft, row.top, BarStartWidth, RowHeight));
        fill(bar, row.barColour);
        bars[static_cast<std::size_t>(c)] = bar;
    }
    for (int c = 0; c < FrameTable::ChannelCount; ++c) {
        const ChannelRow& row = ChannelRows[c];
        QLabel* caption = Place(new QLabel(QString::fromLatin1(row.caption), client), row.captionName,
            TwipsRect(row.captionLeft, row.top, row.captionWidth, RowHeight));
        caption->setFont(proportional);
        caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        channelCaptions[static_cast<std::size_t>(c)] = caption;

        QLineEdit* field = Place(new QLineEdit(client), row.fieldName, TwipsRect(row.fieldLeft, row.top, 615, 270));
        field->setFont(proportional);
        field->setAlignment(Qt::AlignRight);
        field->setReadOnly(true);
        SetFieldLook(field);
        // Text boxes keep a margin of their own; a reading of six characters needs that room.
        field->setTextMargins(-3, 0, 0, 0);
        valueFields[static_cast<std::size_t>(c)] = field;
    }

    const QColor lineColour = palette().color(QPalette::WindowText);
    for (std::size_t i = 0; i < std::size(Charts); ++i) {
        const ChartMarks& chart = Charts[i];
        QLabel* unit = Place(new QLabel(QString::fromLatin1(chart.unit), client), chart.unitName,
            TwipsRect(chart.unitLeft, chart.unitTop, 615, 195));
        unit->setFont(small);
        chartUnits[i] = unit;
        QLabel* top = Place(
            new QLabel(client), chart.topName, TwipsRect(chart.topLeft, chart.topTop, chart.topLength, LineThickness));
        QLabel* left = Place(new QLabel(client), chart.leftName,
            TwipsRect(chart.leftLeft, chart.leftTop, LineThickness, chart.leftLength));
        fill(top, lineColour);
        fill(left, lineColour);
        chartTopLines[i] = top;
        chartLeftLines[i] = left;
    }

    frameScroll = Place(new FrameScrollBar(Qt::Vertical, client), "VScroll1", TwipsRect(12960, 4800, 375, 855));

    frameMark = Place(new QLabel(QStringLiteral("#"), client), "Label37", TwipsRect(12720, 5760, 375, 255));
    frameMark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    frameNumber = Place(new QLineEdit(client), "Text21", TwipsRect(12960, 5760, 315, 285));
    frameNumber->setAlignment(Qt::AlignRight);
    frameNumber->setReadOnly(true);
    SetFieldLook(frameNumber);
    frameSlash = Place(new QLineEdit(QStringLiteral("/"), client), "Text15", TwipsRect(13320, 5709, 135, 300));
    frameSlash->setFont(NamedFont(SansSerif, 9.75));
    SetFieldLook(frameSlash);
    frameTotal = Place(new QLineEdit(client), "Text22", TwipsRect(13430, 5760, 375, 285));
    frameTotal->setReadOnly(true);
    SetFieldLook(frameTotal);
    statusField = Place(new QLineEdit(client), "Text13", TwipsRect(2880, 6000, 3495, 495));
    statusField->setFont(small);
    SetFieldLook(statusField);

    creditLabel = Place(new ClickLabel(CreditName, client), "Label36", TwipsRect(1080, 6000, 975, 255));
    creditLabel->setFont(small);
    SetTextColour(creditLabel, LinkBlue);
    creditLabel->setCursor(Qt::PointingHandCursor);

    const QFont buttonFont = NamedFont(ProportionalGothic, 12);
    // The buttons share a top and a size and differ in their left edge only. They stand 1080 apart
    // but are 1095 wide, so each overlaps the one before it by 15 twips and neighbouring borders
    // meet: 8280 + 1095 = 9375, and the next begins at 9360.
    auto button = [&](const char* name, const char* caption, int left) {
        QPushButton* b
            = Place(PlainButton(QString::fromLatin1(caption), client), name, TwipsRect(left, 5760, 1095, 495));
        b->setFont(buttonFont);
        return b;
    };
    saveAllButton = button("Command4", "Save all", 8280);
    listButton = button("Command3", "List", 9360);
    clearButton = button("Command1", "Clear", 10440);
    exitButton = button("Command2", "Exit", 11520);
}

// Shows one row of table_ without changing CurrentFrame or the frame number. The index counts from
// 0, and one outside the table is ignored; it is not compared with FrameCount, so callers pass a
// row that was filled.
void Form1::DisplayFrame(int frame)
{
    if (frame < 0 || frame >= FrameTable::MaxFrames)
        return;
    for (int c = 0; c < FrameTable::ChannelCount; ++c)
        valueFields[static_cast<std::size_t>(c)]->setText(ReadingOf(c, table_.cell(frame, c), separator_));
    for (int c = 0; c < FrameTable::ChannelCount; ++c) {
        const auto i = static_cast<std::size_t>(c);
        // The bar is measured from the text just put in the field, not from the table's cell, so
        // it agrees with the reading on show. The track's width goes in as twips, the unit the
        // result comes back in.
        const double length = BarLength(
            c, valueFields[i]->text().toStdString(), tracks[i]->width() * TwipsPerPixel, separator_.toStdString());
        setBarTwips(bars[i], length);
    }
}

void Form1::onCwContentsChange(int position, int charsRemoved, int)
{
    // Tells a replacement of the whole text from an edit. With 120 characters in the box, a change
    // at 0 that removes 120 counts as one, while a character typed at the front removes none and
    // does not. The count may include the document's closing separator, hence at least and not
    // exactly. In an empty box the first text counts as well.
    if (position == 0 && charsRemoved >= rawLength_)
        wholeTextReplaced_ = true;
}

void Form1::onCwTextChange()
{
    // The document also signals changes of format only; the text is what counts.
    // Every line break of the box becomes CR LF in the log, so it reads back line by line.
    const QString text = WithCrLf(cwText->rawText());
    // Counted in the document's own characters, breaks between pieces of long lines included,
    // because onCwContentsChange compares it with a count of that kind. The length of rawText()
    // would fall short by those breaks.
    rawLength_ = cwText->document()->characterCount() - 1;
    if (text == lastText_) {
        // The flag may have been set by a change that left the text the same; kept, it would make
        // the next keystroke look like a new pass.
        wholeTextReplaced_ = false;
        return;
    }
    // Stored before decoding, because decode() may empty the box and so run this method again
    // inside itself. That inner call leaves lastText_ empty, and an assignment after decode()
    // would bring the rejected text back.
    lastText_ = text;
    if (text.isEmpty()) {
        wholeTextReplaced_ = false;
        // An emptied box is neither logged nor announced, but whatever text comes next begins a
        // new pass.
        passStarts_ = true;
        return;
    }
    decode(text);
}

// Logs, parses, shows and announces one state of the box. Edits that continue a pass keep its
// number and origin, so listeners can replace what they had from that pass.
void Form1::decode(const QString& text)
{
    const bool newPass = passStarts_ || wholeTextReplaced_;
    // Cleared now and not at the end: showOutcome may empty the box, which sets passStarts_ for
    // the next text, and a later reset would lose that.
    passStarts_ = wholeTextReplaced_ = false;
    if (newPass) {
        ++pass_;
        passOrigin_ = pendingOrigin_.value_or(PasteOrigin {});
    }
    // An origin serves one decode only; without this a later paste by hand would be credited to
    // it.
    pendingOrigin_.reset();

    // The log is written whole; only the lines the parser can reach are read back.
    QStringList statuses;
    // Stays empty until lines have been read back, which tells a failed log from one that gave an
    // empty list.
    std::optional<QStringList> lines;
    const WriteResult written = WriteStampedFile(outputDirectory_, LogSuffix, text);
    if (written.ok) {
        QString error;
        lines = ReadFirstLogLines(QDir(outputDirectory_).filePath(written.fileName), MaxParsedLines, &error);
        if (!lines)
            statuses << LogNotReadMessage.arg(written.fileName, error);
    } else {
        statuses << LogNotSavedMessage.arg(written.fileName, written.error);
    }
    // A log that is missing or not whole is not decoded from: the box's text
    // is, split as the log would have read back.
    if (!lines)
        lines = FirstLogLines(text + ReportLineBreak, MaxParsedLines);

    const std::vector<std::string> utf8Lines = ToUtf8Lines(*lines);
    const ParseOutcome outcome = ParseCwText(utf8Lines, table_);
    // Stopped and TooManyFrames count as accepted: the frames parsed up to that point are shown
    // and announced.
    const bool accepted = outcome != ParseOutcome::InvalidStart && outcome != ParseOutcome::BadValue;
    // Every accepted frame would show frame 1 again; the last showing is the one that stays.
    if (accepted && table_.FrameCount > 0) {
        DisplayFrame(table_.CurrentFrame);
        frameNumber->setText(QStringLiteral("1"));
        frameTotal->setText(QString::number(table_.FrameCount));
    }
    // Max follows only the selector's own Change, so a shorter paste can leave no
    // room to move; widening it for this paste never moves the bar.
    if (frameScroll->max() < table_.FrameCount - 1)
        frameScroll->setMax(table_.FrameCount - 1);
    // Must come before the status text is set, because a bad value leads to ResetDisplay, which
    // blanks the status field and would wipe messages about the log. The text parameter must not
    // be read after this call: pasteText passes lastText_ itself, which is emptied when the box
    // is.
    showOutcome(outcome);
    if (outcome == ParseOutcome::TooManyFrames)
        statuses.prepend(TooManyFramesMessage.arg(FrameTable::MaxFrames));
    // The accepted frames' lines without their spaces, made once: a line of
    // megabytes takes a while.
    std::vector<std::string> frameLines;
    // Frame i is taken to come from line i, so the count is held to the lines there are. It is 0
    // for rejected text, which gives no warning and an announcement without lines.
    const int frameCount = accepted ? std::min<int>(table_.FrameCount, static_cast<int>(utf8Lines.size())) : 0;
    for (int i = 0; i < frameCount; ++i)
        frameLines.push_back(WithoutSpaces(utf8Lines[static_cast<std::size_t>(i)]));
    statuses << invisibleCharacterWarning(frameLines);
    // The warning is an empty string when there is nothing to warn of; left in, it would add a
    // stray "; " to the joined status.
    statuses.removeAll(QString());
    if (!statuses.isEmpty())
        showStatus(statuses.join(QStringLiteral("; ")));
    announceFrames(frameLines, newPass);
}

// Names the frames whose fields may be shifted, counted from 1 as in the frame number field. With
// the second and fifth line affected the text begins "Frames 2, 5 hold"; with none it is empty.
QString Form1::invisibleCharacterWarning(const std::vector<std::string>& frameLines) const
{
    QStringList frames;
    for (std::size_t i = 0; i < frameLines.size(); ++i)
        if (FieldsMayBeShifted(frameLines[i]))
            frames << QString::number(i + 1);
    if (frames.isEmpty())
        return {};
    return (frames.size() == 1 ? InvisibleInFrameMessage : InvisibleInFramesMessage)
        .arg(frames.join(QStringLiteral(", ")));
}

// Emits after every decode, also when nothing was accepted; the lines are then empty but the pass
// number still tells which pass it concerns.
void Form1::announceFrames(const std::vector<std::string>& frameLines, bool newPass)
{
    AcceptedFrames frames;
    frames.pass = pass_;
    frames.newPass = newPass;
    frames.origin = passOrigin_;
    frames.decodedUtc = QDateTime::currentDateTimeUtc();
    for (const std::string& line : frameLines)
        frames.lines << QString::fromStdString(line);
    emit framesAccepted(frames);
}

void Form1::showOutcome(ParseOutcome outcome)
{
    switch (outcome) {
    case ParseOutcome::Complete:
    case ParseOutcome::Stopped:
    case ParseOutcome::TooManyFrames: // said in the status field with the decode's other news
        break;
    // Only the box is emptied here; the fields and bars are left as they are, whereas a bad value
    // clears everything.
    case ParseOutcome::InvalidStart:
        toolkit_.beep();
        toolkit_.messageBox(this, InvalidStartMessage);
        cwText->setPlainText(QString());
        break;
    case ParseOutcome::BadValue:
        toolkit_.beep();
        toolkit_.messageBox(this, BadValueMessage);
        ResetDisplay();
        break;
    }
}

// Shows the frame the selector was moved to. An empty box is left alone, which also keeps
// ResetDisplay's move to 0 from filling the fields it has just cleared.
void Form1::onFrameScrollChange()
{
    if (cwText->document()->isEmpty())
        return;
    // Here the range shrinks to the current text's frames, since decode() only ever widens it:
    // with 4 frames the highest value becomes 3. The value is read after this, so that it is
    // within the new range.
    frameScroll->setMax(table_.FrameCount - 1);
    if (table_.FrameCount <= 0) {
        // Nothing was accepted from this text: show no frame rather than stale readings.
        table_.CurrentFrame = 0;
        for (std::size_t c = 0; c < valueFields.size(); ++c) {
            valueFields[c]->clear();
            setBarTwips(bars[c], 0);
        }
        frameNumber->clear();
        frameTotal->setText(QStringLiteral("0"));
        return;
    }
    table_.CurrentFrame = static_cast<std::int16_t>(frameScroll->value());
    // The selector counts from 0 and the field from 1: value 2 shows "3", and DisplayFrame gets 2
    // again.
    frameNumber->setText(QString::number(frameScroll->value() + 1));
    DisplayFrame(frameNumber->text().toInt() - 1);
}

void Form1::ResetDisplay()
{
    // First, so that onFrameScrollChange finds an empty box when the selector is set to 0 below.
    // It also runs onCwTextChange, which marks the next text as a new pass.
    cwText->setPlainText(QString());
    for (QLineEdit* field : valueFields)
        field->clear();
    showStatus(QString());
    frameNumber->clear();
    frameTotal->clear();
    for (QLabel* bar : bars)
        setBarTwips(bar, 0);
    // The list window exists only once it has been asked for.
    if (listWindow_)
        listWindow_->clearListing();
    table_.clearRows(table_.FrameCount);
    frameScroll->setValue(0);
    if (listWindow_)
        listWindow_->resetScrollBar();
}

// Writes text under a stamped name in the output folder and returns whether that worked. Success
// is told in the status field only; a failure also brings a message box with the folder and the
// reason, so callers need not report it again.
bool Form1::saveStampedText(const QString& suffix, const QString& text)
{
    const WriteResult written = WriteStampedFile(outputDirectory_, suffix, text);
    if (written.ok) {
        showStatus(SavedAsPrefix + written.fileName);
        return true;
    }
    showStatus(NotSavedStatus.arg(written.fileName));
    toolkit_.messageBox(
        this, NotSavedMessage.arg(written.fileName, QDir::toNativeSeparators(outputDirectory_), written.error));
    return false;
}

void Form1::onClearClick()
{
    ResetDisplay();
}

void Form1::onSaveAllClick()
{
    if (cwText->document()->isEmpty()) {
        toolkit_.messageBox(this, InputCwMessage);
        return;
    }
    // Built from the table as the last decode left it; the box is not parsed again.
    saveStampedText(ReportSuffix, BuildAllDataReport(table_));
}

void Form1::onListClick()
{
    if (cwText->document()->isEmpty()) {
        toolkit_.messageBox(this, InputCwMessage);
        return;
    }
    // Made on first use and kept, so later clicks bring the same window to the front, even from
    // behind others.
    if (!listWindow_)
        listWindow_ = new Form2(this);
    listWindow_->show();
    listWindow_->raise();
    listWindow_->activateWindow();
}

void Form1::onCreditClick()
{
    if (!aboutWindow_)
        aboutWindow_ = new Form3(toolkit_, this);
    aboutWindow_->show();
    aboutWindow_->raise();
    aboutWindow_->activateWindow();
}

void Form1::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program, as Exit does.
    event->accept();
    toolkit_.endProgram();
}

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/CwTextBox.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace orvanedec {

CwTextBox::CwTextBox(QWidget* parent)
    : QPlainTextEdit(parent)
{
    connect(document(), &QTextDocument::contentsChange, this, &CwTextBox::followChange);
}

namespace {

constexpr int ContinuesLineProperty = QTextFormat::UserProperty + 1;

// How many characters of text from at make one paragraph break where
// QTextCursor::insertText starts a new paragraph (CR LF counts once), or 0.
qsizetype paragraphBreakLength(QStringView text, qsizetype at)
{
    switch (text[at].unicode()) {
    case u'\r':
        return at + 1 < text.size() && text[at + 1] == u'\n' ? 2 : 1;
    case u'\n':
    case QChar::ParagraphSeparator:
    case 0xFDD0: // the beginning and end of a frame, which Qt breaks at too
    case 0xFDD1:
        return 1;
    default:
        return 0;
    }
}

// Whether the text, once in the box, makes a paragraph over WrapLimit.
bool hasLongParagraph(QStringView text)
{
    // Only the stretches between line feeds that are long at all are looked
    // into: a paste of ten megabytes of beacon lines is searched, not read.
    for (qsizetype from = 0; from < text.size();) {
        qsizetype end = text.indexOf(u'\n', from);
        if (end < 0)
            end = text.size();
        if (end - from > CwTextBox::WrapLimit) {
            qsizetype run = 0;
            for (qsizetype at = from; at < end; ++at) {
                run = paragraphBreakLength(text, at) > 0 ? 0 : run + 1;
                if (run > CwTextBox::WrapLimit)
                    return true;
            }
        }
        from = end + 1;
    }
    return false;
}

// A keystroke in a line of a megabyte lays the line out again in blocks of
// tens of megabytes. glibc maps each afresh and hands it back to the kernel
// after, and faulting its pages in again costs a fifth of the keystroke; kept
// in the heap, they are reused. Only while some box holds such a line: the
// heap would otherwise keep the peak of every big paste.
void keepLargeBlocksInHeap(bool keep)
{
#ifdef __GLIBC__
    static int boxesKeeping = 0;
    boxesKeeping += keep ? 1 : -1;
    if (boxesKeeping != (keep ? 1 : 0))
        return;
    constexpr int DefaultMapsMax = 65536;
    constexpr int DefaultTrimThreshold = 128 * 1024;
    mallopt(M_MMAP_MAX, keep ? 0 : DefaultMapsMax);
    mallopt(M_TRIM_THRESHOLD, keep ? 512 * 1024 * 1024 : DefaultTrimThreshold);
#else
    Q_UNUSED(keep);
#endif
}

} // namespace

CwTextBox::~CwTextBox()
{
    if (longLines_)
        keepLargeBlocksInHeap(false);
}

bool CwTextBox::wrapsAnywhere() const
{
    return longLines_;
}

bool CwTextBox::continuesLine(const QTextBlock& block)
{
    return block.blockFormat().boolProperty(ContinuesLineProperty);
}

qsizetype CwTextBox::pieceLength() const
{
    // Whole rows, measured as the box's own layout wraps its font anywhere
    // in the width it gives the text.
    const qreal width = lineWrapMode() == WidgetWidth ? viewport()->width() - 2 * document()->documentMargin() : 0;
    if (width <= 0)
        return PieceLength; // not wrapped at all
    QTextLayout probe(QString(PieceLength, u'0'), document()->defaultFont());
    probe.setTextOption(document()->defaultTextOption());
    probe.beginLayout();
    QTextLine row = probe.createLine();
    row.setLineWidth(width);
    probe.endLayout();
    const qsizetype rowLength = std::clamp<qsizetype>(row.textLength(), 1, PieceLength);
    return PieceLength / rowLength * rowLength;
}

QString CwTextBox::withPieceBreaks(const QString& text, qsizetype firstLineStart, std::vector<bool>& pieceBreaks) const
{
    // One entry per paragraph break of the result, in order: whether it
    // only divides a line into pieces.
    pieceBreaks.clear();
    const qsizetype piece = pieceLength();
    const QStringView view(text);
    QString shown;
    shown.reserve(text.size() + text.size() / piece + 1);
    qsizetype lineStart = firstLineStart; // where the text's first line begins in its line
    for (qsizetype at = 0;;) {
        qsizetype end = at;
        qsizetype breakLength = 0;
        while (end < text.size() && (breakLength = paragraphBreakLength(view, end)) == 0)
            ++end;
        qsizetype from = at;
        if (end - at > WrapLimit) {
            for (qsizetype cut = at + piece - lineStart % piece; cut < end; cut += piece) {
                const qsizetype split = text[cut - 1].isHighSurrogate() ? cut + 1 : cut; // a pair stays whole
                if (split >= end)
                    break;
                shown.append(view.sliced(from, split - from));
                shown.append(QChar::ParagraphSeparator);
                pieceBreaks.push_back(true);
                from = split;
            }
        }
        shown.append(view.sliced(from, end - from));
        if (end == text.size())
            break;
        shown.append(view.sliced(end, breakLength));
        pieceBreaks.push_back(false);
        at = end + breakLength;
        lineStart = 0;
    }
    return shown;
}

void CwTextBox::markPieces(const QTextBlock& first, qsizetype end, const std::vector<bool>& pieceBreaks)
{
    // The paragraphs an insertion made take the format of the one it went
    // into: each is told whether it is a piece or a line of its own.
    std::size_t i = 0;
    for (QTextBlock block = first.next(); block.isValid() && block.position() <= end; block = block.next(), ++i) {
        const bool piece = i < pieceBreaks.size() && pieceBreaks[i];
        if (continuesLine(block) == piece)
            continue;
        QTextBlockFormat format = block.blockFormat();
        if (piece)
            format.setProperty(ContinuesLineProperty, true);
        else
            format.clearProperty(ContinuesLineProperty);
        QTextCursor(block).setBlockFormat(format);
    }
}

QString CwTextBox::textWithoutPieceBreaks(int from, int to, qsizetype* breaks) const
{
    QTextCursor cursor(document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    const QString raw = cursor.selectedText();
    QString text;
    text.reserve(raw.size());
    qsizetype taken = 0;
    qsizetype count = 0;
    for (QTextBlock block = document()->findBlock(from).next(); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (!continuesLine(block))
            continue;
        const qsizetype at = block.position() - 1 - from; // the break before it
        text.append(QStringView(raw).sliced(taken, at - taken));
        taken = at + 1;
        ++count;
    }
    text.append(QStringView(raw).sliced(taken));
    if (breaks)
        *breaks = count;
    return text;
}

void CwTextBox::setLongLineMode(bool on)
{
    if (on == longLines_)
        return;
    longLines_ = on;
    keepLargeBlocksInHeap(on);
    setWordWrapMode(on ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    QFont changed = font();
    changed.setStyleStrategy(on ? QFont::PreferNoShaping : QFont::PreferDefault);
    setFont(changed);
}

void CwTextBox::followLineLengths(int position, int charsRemoved, int charsAdded)
{
    // Lines that grew are measured where the change was; whether the last
    // long line went needs them all, but only while there was one.
    const QTextBlock first = document()->findBlock(position);
    const QTextBlock last = document()->findBlock(position + charsAdded);
    bool longLine = pieceBreaks_ > 0;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (block.length() - 1 > WrapLimit) {
            longLine = true;
            // Without its glyphs kept, the line is laid out again from the
            // start to place the cursor and again to draw it: three times
            // per keystroke instead of once.
            block.layout()->setCacheEnabled(true);
        }
        if (block == last)
            break;
    }
    if (!longLine && longLines_ && charsRemoved > 0) {
        for (QTextBlock block = document()->begin(); block.isValid() && !longLine; block = block.next())
            longLine = block.length() - 1 > WrapLimit;
        setLongLineMode(longLine);
    }
    if (longLine)
        setLongLineMode(true);
}

bool CwTextBox::insertPaste(const QString& text, bool wholeText)
{
    if (text.size() > PasteLimit) {
        emit pasteRefused(text.size());
        return false;
    }
    QTextCursor cursor = textCursor();
    if (wholeText)
        cursor.select(QTextCursor::Document);
    const int start = cursor.selectionStart();
    const qsizetype replaced = cursor.selectionEnd() - start;
    const bool longParagraph = hasLongParagraph(text);
    // The box lays out a changed line before it tells anyone of the change.
    if (longParagraph)
        setLongLineMode(true);
    std::vector<bool> pieceBreaks;
    const QTextBlock startBlock = document()->findBlock(start);
    const QString shown = longParagraph ? withPieceBreaks(text, start - startBlock.position(), pieceBreaks) : text;
    const bool undoable = text.size() <= UndoLimit && replaced <= UndoLimit;
    if (!undoable)
        setUndoRedoEnabled(false); // also drops the steps before it
    cursor.beginEditBlock();
    cursor.insertText(shown);
    // Lines pasted into a piece would otherwise be pieces too.
    if (const QTextBlock first = document()->findBlock(start); !pieceBreaks.empty() || continuesLine(first))
        markPieces(first, start + shown.size(), pieceBreaks);
    cursor.endEditBlock();
    if (!undoable)
        setUndoRedoEnabled(true);
    if (!pieceBreaks.empty()) {
        // Laid out now, as the line in one paragraph would be: the scroll
        // bar counts the rows of laid-out paragraphs only, one for the rest.
        const QAbstractTextDocumentLayout* layout = document()->documentLayout();
        for (QTextBlock block = document()->findBlock(start);
             block.isValid() && block.position() <= start + shown.size(); block = block.next())
            layout->blockBoundingRect(block);
    }
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

void CwTextBox::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Paste && !isReadOnly()) {
        // The text is taken once: a clipboard whose owner changes during a
        // long paste cannot pull it out from under the box.
        insertPaste(QGuiApplication::clipboard()->text());
        event->accept();
        return;
    }
    if (pieceBreaks_ > 0 && !isReadOnly()) {
        QTextCursor cursor = textCursor();
        if (event == QKeySequence::InsertParagraphSeparator) {
            // A new paragraph takes the format of the one it is made in, and
            // this one starts a line.
            QTextBlockFormat format = cursor.blockFormat();
            format.clearProperty(ContinuesLineProperty);
            cursor.insertBlock(format);
            setTextCursor(cursor);
            ensureCursorVisible();
            event->accept();
            return;
        }
        // The break between two pieces is no character: Backspace and
        // Delete go past it to the one beside it.
        const int before = cursor.position();
        if (!cursor.hasSelection() && event->key() == Qt::Key_Backspace)
            while (cursor.atBlockStart() && continuesLine(cursor.block()))
                cursor.movePosition(QTextCursor::PreviousCharacter);
        if (!cursor.hasSelection() && event->key() == Qt::Key_Delete)
            while (cursor.atBlockEnd() && continuesLine(cursor.block().next()))
                cursor.movePosition(QTextCursor::NextCharacter);
        if (cursor.position() != before)
            setTextCursor(cursor);
    }
    QPlainTextEdit::keyPressEvent(event);
    if (pieceBreaks_ > 0 && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)
        && !(event->modifiers() & Qt::ControlModifier)) {
        // The break between two pieces is no place to stop either: a step
        // onto it goes on to the character beside it, as in one wrapped line.
        QTextCursor cursor = textCursor();
        const auto mode = event->modifiers() & Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
        if (event->key() == Qt::Key_Right && cursor.atBlockEnd() && continuesLine(cursor.block().next()))
            cursor.movePosition(QTextCursor::NextCharacter, mode);
        else if (event->key() == Qt::Key_Left && cursor.atBlockStart() && continuesLine(cursor.block()))
            cursor.movePosition(QTextCursor::PreviousCharacter, mode);
        setTextCursor(cursor);
    }
}

void CwTextBox::insertFromMimeData(const QMimeData* source)
{
    // The context menu, the middle button and drops come here.
    if (source && source->hasText())
        insertPaste(source->text());
}

QMimeData* CwTextBox::createMimeDataFromSelection() const
{
    if (pieceBreaks_ == 0)
        return QPlainTextEdit::createMimeDataFromSelection();
    const QTextCursor cursor = textCursor();
    QString text = textWithoutPieceBreaks(cursor.selectionStart(), cursor.selectionEnd());
    // The characters Qt turns into others when it copies plain text.
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1))
            c = u'\n';
        else if (c == QChar::Nbsp)
            c = u' ';
    }
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

void CwTextBox::followChange(int position, int charsRemoved, int charsAdded)
{
    if (pieceBreaks_ == 0) {
        // Pieces come from insertPaste, and back with an undo or redo of it.
        const QTextBlock last = document()->findBlock(position + charsAdded);
        for (QTextBlock block = document()->findBlock(position); block.isValid(); block = block.next()) {
            if (continuesLine(block)) {
                pieceBreaks_ = 1; // counted below
                break;
            }
            if (block == last)
                break;
        }
    }
    if (pieceBreaks_ > 0) {
        // A few hundred pieces a megabyte: the text is taken whole, in one copy.
        raw_ = textWithoutPieceBreaks(0, document()->characterCount() - 1, &pieceBreaks_);
        followLineLengths(position, charsRemoved, charsAdded);
        return;
    }
    // The counts may include the document's closing paragraph separator,
    // which the raw text leaves out.
    const qsizetype length = document()->characterCount() - 1;
    const qsizetype from = std::clamp<qsizetype>(position, 0, raw_.size());
    const qsizetype removed = std::clamp<qsizetype>(charsRemoved, 0, raw_.size() - from);
    const qsizetype addedEnd = std::min<qsizetype>(qsizetype { position } + charsAdded, length);
    QString added;
    if (addedEnd > position) {
        QTextCursor cursor(document());
        cursor.setPosition(position);
        cursor.setPosition(static_cast<int>(addedEnd), QTextCursor::KeepAnchor);
        added = cursor.selectedText();
    }
    raw_.replace(from, removed, added);
    if (raw_.size() != length) // a change reported in a way not foreseen here
        raw_ = document()->toRawText();
    followLineLengths(position, charsRemoved, charsAdded);
}

} // namespace orvanedec

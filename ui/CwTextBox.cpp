// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CwTextBox.h"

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

bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

bool hasLongLine(QStringView text)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        run = isLineEnd(c) ? 0 : run + 1;
        if (run > CwTextBox::WrapLimit)
            return true;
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
    bool longLine = false;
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
    const qsizetype replaced = cursor.selectionEnd() - cursor.selectionStart();
    // The box lays out a changed line before it tells anyone of the change.
    if (hasLongLine(text))
        setLongLineMode(true);
    const bool undoable = text.size() <= UndoLimit && replaced <= UndoLimit;
    if (!undoable)
        setUndoRedoEnabled(false); // also drops the steps before it
    cursor.insertText(text);
    if (!undoable)
        setUndoRedoEnabled(true);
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
    QPlainTextEdit::keyPressEvent(event);
}

void CwTextBox::insertFromMimeData(const QMimeData* source)
{
    // The context menu, the middle button and drops come here.
    if (source && source->hasText())
        insertPaste(source->text());
}

void CwTextBox::followChange(int position, int charsRemoved, int charsAdded)
{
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

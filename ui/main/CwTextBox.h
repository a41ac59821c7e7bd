// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's CW box: a plain text box whose pastes take the
// clipboard's text once, keep no undo step when huge, and are refused above
// a size no pass comes near.
#pragma once

#include <QPlainTextEdit>
#include <QTextBlock>

#include <vector>

namespace orvanedec {

class CwTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    // A whole day of beacon lines is under 1 MB; 10 MB pastes still take
    // well under a second, but one text this size would fill the disk with
    // a log per keystroke.
    static constexpr qsizetype PasteLimit = 32 * 1024 * 1024; // characters
    // A replacement larger than this keeps no undo step: every step keeps
    // the text it replaced, and five 10 MB pastes would hold 100 MB.
    static constexpr qsizetype UndoLimit = 4 * 1024 * 1024;
    // Longer than any beacon line. While the box holds a line this long, it
    // wraps anywhere, not at spaces: looking for a space to wrap at takes
    // time that grows with the square of the line's length (a minute for a
    // line of 1 MB without spaces), and leaves out shaping, which monospaced
    // Latin does not need.
    static constexpr qsizetype WrapLimit = 4096;
    // A pasted line longer than WrapLimit is shown in pieces of about this
    // many characters, each a paragraph of its own, which the box's text
    // never holds: Qt lays out a changed paragraph whole at every keystroke,
    // 60 ms for a line of a megabyte. The pieces end where a row of the box
    // does, so the line looks as one line wrapped anywhere would.
    static constexpr qsizetype PieceLength = 2048;

    explicit CwTextBox(QWidget* parent = nullptr);
    ~CwTextBox() override;

    // Replaces the selection, or with wholeText everything, as a paste does.
    // False, with pasteRefused, when text is over PasteLimit.
    bool insertPaste(const QString& text, bool wholeText = false);

    // The text as QTextDocument::toRawText() gives it, without the breaks
    // between the pieces of long pasted lines. Kept up to date change by
    // change: converting a document of megabytes at every keystroke would
    // cost more than the rest of the keystroke. Text goes in by typing or
    // through insertPaste, which keep the pieces apart from the lines.
    const QString& rawText() const { return raw_; }

    // Whether the box holds a line over WrapLimit, and so wraps anywhere.
    bool wrapsAnywhere() const;

    // Whether a paragraph of the document is a piece of the line before it.
    static bool continuesLine(const QTextBlock& block);

signals:
    void pasteRefused(qsizetype size);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void followChange(int position, int charsRemoved, int charsAdded);
    void followLineLengths(int position, int charsRemoved, int charsAdded);
    void setLongLineMode(bool on);
    qsizetype pieceLength() const;
    QString withPieceBreaks(const QString& text, qsizetype firstLineStart, std::vector<bool>& pieceBreaks) const;
    void markPieces(const QTextBlock& first, qsizetype end, const std::vector<bool>& pieceBreaks);
    QString textWithoutPieceBreaks(int from, int to, qsizetype* breaks = nullptr) const;

    QString raw_;
    bool longLines_ = false;
    qsizetype pieceBreaks_ = 0; // in the document
};

} // namespace orvanedec

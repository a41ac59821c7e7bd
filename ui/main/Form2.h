// SPDX-License-Identifier: GPL-3.0-or-later
// The list window: the current frame as plain text, its own frame selector
// that moves the main window along, and Save.
#pragma once

#include "ui/toolkit/FrameScrollBar.h"

#include <QWidget>

class QLineEdit;
class QWindow;
class QPlainTextEdit;
class QPushButton;

namespace orvanedec {

class Form1;

class Form2 : public QWidget {
    Q_OBJECT
public:
    explicit Form2(Form1* main);

    // Used by the main window's reset.
    void clearListing();
    void resetScrollBar();

    QPlainTextEdit* listingText;
    QPushButton* saveButton;
    QPushButton* closeButton;
    FrameScrollBar* frameScroll;
    QLineEdit* frameNumber;
    QLineEdit* frameSlash;
    QLineEdit* frameTotal;

protected:
    bool event(QEvent* event) override;

private:
    void onActivate();
    void onFocusWindowChange(QWindow* focused);
    void onFrameScrollChange();
    void onSaveClick();
    void onCloseClick();
    void followFrameCount();
    void showListing();

    Form1* main_;
    bool activatedBefore_ = false;
    bool focusLeftProgram_ = false; // to another application, since this window last had it
};

} // namespace orvanedec

// The list window: the current frame as plain text, its own frame selector
// that moves the main window along, and Save.
#pragma once

#include "ui/Toolkit.h"

#include <QWidget>

class QLineEdit;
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

    QPlainTextEdit* Text1;
    QPushButton* Command2; // Save
    QPushButton* Command1; // Close
    FrameScrollBar* HScroll1;
    QLineEdit* Text2;
    QLineEdit* Text4;
    QLineEdit* Text3;

protected:
    bool event(QEvent* event) override;

private:
    void onActivate();
    void onHScroll1Change();
    void onSaveClick();
    void onCloseClick();
    void followFrameCount();
    void showListing();

    Form1* main_;
};

} // namespace orvanedec

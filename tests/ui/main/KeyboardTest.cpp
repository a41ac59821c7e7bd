// SPDX-License-Identifier: GPL-3.0-or-later
// The seed's windows at the keyboard: Enter chooses the focused button, Tab
// walks the controls in the order they were made, and the frame selector
// steps with the keys as with clicks.
#include "WindowTestSupport.h"
#include "ui/main/Form2.h"
#include "ui/main/Form3.h"

#include <QPushButton>
#include <QSignalSpy>

namespace orvanedec::test {
namespace {

class KeyboardTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        form.show();
        form.activateWindow();
        ASSERT_TRUE(WaitUntilActive(&form));
    }

    // The objectNames that Tab (or Shift+Tab) visits from the focus onwards, until it comes back.
    static QStringList tabWalk(QWidget* window, bool back = false)
    {
        QStringList names;
        QWidget* start = QApplication::focusWidget();
        for (int i = 0; i < 60; ++i) {
            names << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
            if (QApplication::focusWidget() == start || QApplication::focusWidget()->window() != window)
                break;
        }
        return names;
    }
};

TEST_F(KeyboardTest, EnterAndSpaceChooseTheFocusedButtonOfEachWindow)
{
    for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space }) {
        // Clear empties the box, Close and OK end their windows: all afresh for each key.
        paste(GoodLines(2));
        form.listButton->click();
        Form2* list = form.listWindow();
        QTest::mouseClick(form.creditLabel, Qt::LeftButton);
        Form3* about = form.aboutWindow();
        ASSERT_TRUE(list && about);
        const std::vector<QPushButton*> buttons = { form.saveAllButton, form.listButton, form.clearButton,
            form.exitButton, list->saveButton, list->closeButton, about->okButton };
        for (QPushButton* button : buttons) {
            SCOPED_TRACE(button->window()->objectName().toStdString() + " " + button->objectName().toStdString() + " "
                + QKeySequence(key).toString().toStdString());
            button->setFocus();
            QSignalSpy clicked(button, &QPushButton::clicked);
            QTest::keyClick(button, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(clicked.size(), 1);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form.listWindow() && !form.aboutWindow(); }));
    }
    EXPECT_EQ(toolkit.ends, 3); // Exit, once a key
}

TEST_F(KeyboardTest, TabWalksTheControlsInTheOrderTheyWereMadeAndShiftTabBack)
{
    ASSERT_EQ(QApplication::focusWidget(), form.cwText);
    const QStringList forward = { "Text1", "Text2", "Text3", "Text4", "Text5", "Text6", "Text7", "Text8", "Text9",
        "Text10", "Text11", "Text12", "VScroll1", "Text21", "Text15", "Text22", "Text13", "Command4", "Command3",
        "Command1", "Command2" };
    EXPECT_EQ(tabWalk(&form), forward);
    QStringList backward = forward.mid(1);
    std::reverse(backward.begin(), backward.end());
    backward.prepend("Text1");
    EXPECT_EQ(tabWalk(&form, true), backward);
    // Tab moves on from the CW box rather than typing; a pasted tab still goes in.
    EXPECT_TRUE(form.cwText->toPlainText().isEmpty());
    std::string tabbed = GoodLines(1)[0];
    tabbed.insert(7, "\t");
    form.cwText->insertPaste(QString::fromStdString(tabbed));
    EXPECT_EQ(form.cwText->toPlainText(), QString::fromStdString(tabbed));
}

TEST_F(KeyboardTest, TheFrameSelectorStepsWithTheKeysAsWithClicks)
{
    paste(GoodLines(5));
    form.frameScroll->setFocus();
    ASSERT_TRUE(form.frameScroll->hasFocus());
    QSignalSpy changes(form.frameScroll, &QScrollBar::valueChanged);
    struct Step {
        Qt::Key key;
        const char* frame;
    };
    // The first step sets Max to the last frame; End goes there, Home back.
    const Step steps[] = { { Qt::Key_Down, "2" }, { Qt::Key_PageDown, "3" }, { Qt::Key_End, "5" }, { Qt::Key_Up, "4" },
        { Qt::Key_PageUp, "3" }, { Qt::Key_Home, "1" }, { Qt::Key_Right, "2" }, { Qt::Key_Left, "1" } };
    int expectedChanges = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        QTest::keyClick(form.frameScroll, step.key);
        EXPECT_EQ(form.frameNumber->text(), step.frame);
        EXPECT_EQ(changes.size(), ++expectedChanges);
    }
    EXPECT_EQ(readings(), Frame1Readings);
}

} // namespace
} // namespace orvanedec::test

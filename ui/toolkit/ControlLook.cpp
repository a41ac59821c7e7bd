// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit/ControlLook.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace orvanedec {

namespace {

// Qt leaves Enter to a window's default button; these windows have none.
class CommandButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

} // namespace

void SetFieldLook(QLineEdit* field)
{
    field->setFrame(false);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    field->setPalette(palette);
}

void SetTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QPushButton* PlainButton(const QString& caption, QWidget* parent)
{
    auto* button = new CommandButton(caption, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace orvanedec

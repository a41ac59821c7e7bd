// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit/ControlLook.h"

#include <QLineEdit>
#include <QPushButton>

namespace orvanedec {

// Restyles widgets by copying their own palette, changing one colour role and setting it back, so
// the other roles stay as they were.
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
    auto* button = new QPushButton(caption, parent);
    // Inside a QDialog a push button starts out auto-default, so clearing the default flag alone
    // would not do.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace orvanedec

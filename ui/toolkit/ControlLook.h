// SPDX-License-Identifier: GPL-3.0-or-later
// How the windows' fields, labels and buttons look beyond Qt's defaults.
#pragma once

#include <QColor>
#include <QString>

class QLineEdit;
class QPushButton;
class QWidget;

namespace orvanedec {

// A borderless text box on the button-face colour.
void SetFieldLook(QLineEdit* field);
// A label's text colour, as for the blue links and credit.
void SetTextColour(QWidget* widget, const QColor& colour);
inline const QColor LinkBlue(0, 0, 192);
// No button of the program is a default button that Enter would press.
QPushButton* PlainButton(const QString& caption, QWidget* parent);

} // namespace orvanedec

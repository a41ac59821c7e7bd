// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed layouts are drawn in twips, 15 to a pixel at the windows' scale.
#pragma once

#include <QRect>
#include <QString>

namespace orvanedec {

inline constexpr int TwipsPerPixel = 15;

int TwipsToPixels(double twips);
QRect TwipsRect(int left, int top, int width, int height);

// Names a control (its objectName, which tests and readers look for) and
// places it at a rectangle given in pixels.
template <class Widget> Widget* Place(Widget* widget, const char* name, const QRect& geometry)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

} // namespace orvanedec

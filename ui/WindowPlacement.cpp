/*
 * Moves a window so that its outer frame sits centred on the screen it is on, or on the primary
 * screen when it has none.
 */
#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace orvanedec {

void CentreOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize outer = window->frameGeometry().size();
    // Half pixels are cut off: 1080 minus 601 gives 239.5, so 239.
    const double top = (area.height() - outer.height()) / 2.0;
    const double left = (area.width() - outer.width()) / 2.0;
    window->move(area.x() + static_cast<int>(left), area.y() + static_cast<int>(top));
}

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit/ClickLabel.h"

#include <QMouseEvent>

namespace orvanedec {

// Lets QLabel handle the release first, then emits clicked() if the left button was let go inside
// the label.
void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace orvanedec {

namespace {

void centreOuterFrame(QWidget* window, const QSize& outer)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const double top = (area.height() - outer.height()) / 2.0;
    const double left = (area.width() - outer.width()) / 2.0;
    // A top-level widget's position is that of its frame.
    window->move(area.x() + static_cast<int>(left), area.y() + static_cast<int>(top));
}

// The frame is known only once the window is shown, under a window manager
// even a little later: centres the window again, once, when its outer size
// turns out other than the one it was centred with. A user who has clicked
// or typed in the window has it where they want it.
class OuterFrameCentring : public QObject {
public:
    OuterFrameCentring(QWidget* window, QSize centredWith)
        : QObject(window)
        , window_(window)
        , centredWith_(centredWith)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
            deleteLater();
            break;
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::Paint:
            if (window_->isVisible() && window_->frameGeometry().size() != centredWith_) {
                centredWith_ = window_->frameGeometry().size();
                centreOuterFrame(window_, centredWith_);
                deleteLater();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    QSize centredWith_;
};

} // namespace

void CentreOnScreen(QWidget* window)
{
    const QSize outer = window->frameGeometry().size();
    centreOuterFrame(window, outer);
    new OuterFrameCentring(window, outer);
}

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit/ProgramStyle.h"

#include <QIconEngine>
#include <QPainter>

namespace orvanedec {

namespace {

// A standard icon of the base style, asked for when it is first drawn.
class IconWhenDrawn : public QIconEngine {
public:
    IconWhenDrawn(QStyle* base, QStyle::StandardPixmap which)
        : base_(base)
        , which_(which)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QIconEngine* clone() const override { return new IconWhenDrawn(*this); }

private:
    const QIcon& icon()
    {
        if (icon_.isNull())
            icon_ = base_->standardIcon(which_);
        return icon_;
    }

    QStyle* base_;
    QStyle::StandardPixmap which_;
    QIcon icon_;
};

} // namespace

QIcon ProgramStyle::standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const
{
    // Every menu bar makes a button for menus that do not fit, hidden in this
    // program's windows. Reading its icon at once loads every image plugin
    // there is, 3 ms of start-up.
    if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
        return QIcon(new IconWhenDrawn(baseStyle(), which));
    return QProxyStyle::standardIcon(which, option, widget);
}

} // namespace orvanedec

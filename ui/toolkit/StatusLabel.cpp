// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit/StatusLabel.h"

#include <QPainter>
#include <QStyle>

namespace orvanedec {

// Keeps the whole text in QLabel and shortens it only when painting, so the cut follows the
// label's width.
StatusLabel::StatusLabel(QWidget* parent)
    : QLabel(parent)
{
    // Ignored makes a layout disregard the text's width when it sizes the label.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void StatusLabel::setText(const QString& text)
{
    QLabel::setText(text);
    setToolTip(text);
}

QString StatusLabel::shownText() const
{
    // simplified() turns line breaks into spaces, so a text of several lines still shows as one.
    return fontMetrics().elidedText(text().simplified(), Qt::ElideRight, contentsRect().width());
}

QSize StatusLabel::minimumSizeHint() const
{
    // Room for the ellipsis alone, since QLabel's own minimum width depends on the text.
    return { fontMetrics().horizontalAdvance(QStringLiteral("…")), QLabel::minimumSizeHint().height() };
}

void StatusLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(
        &painter, contentsRect(), int(alignment()), palette(), isEnabled(), shownText(), foregroundRole());
}

} // namespace orvanedec

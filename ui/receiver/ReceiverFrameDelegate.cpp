// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/receiver/ReceiverFrameDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace orvanedec {

namespace {

// The index among the characters that are not spaces, or -1 for a space.
int NonSpaceIndex(const QString& text, int at)
{
    // helpEvent() passes -1 when the pointer is over no character, so the range is checked before
    // the text is indexed.
    if (at < 0 || at >= text.size() || text[at].isSpace())
        return -1;
    // The confidences and alternatives have no entries for spaces. In "AB CD" the C is at 3, and
    // with two non-spaces before it, its index is 2.
    int n = 0;
    for (int i = 0; i < at; ++i)
        n += text[i].isSpace() ? 0 : 1;
    return n;
}

} // namespace

ReceiverFrameDelegate::ReceiverFrameDelegate(float lowConfidence, QObject* parent)
    : QStyledItemDelegate(parent)
    , lowConfidence_(lowConfidence)
{
}

// Rounds for display: 12.34 s, 699.6 Hz and 20 WPM give "At 12.3 s, 700 Hz, 20.0 WPM".
QString ReceiverFrameDelegate::Summary(double start, double toneHz, double wpm, bool partial)
{
    return QStringLiteral("At %1 s, %2 Hz, %3 WPM%4")
        .arg(QString::number(start, 'f', 1), QString::number(qRound(toneHz)), QString::number(wpm, 'f', 1),
            partial ? QStringLiteral(", cut off: partial") : QString());
}

QString ReceiverFrameDelegate::characterTip(const QModelIndex& index, int at) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const int n = NonSpaceIndex(text, at);
    const QVariantList confidence = index.data(ConfidenceRole).toList();
    // A character without a stored confidence, or one exactly at the limit, gets no tip. paint()
    // uses the same test for its colour.
    if (n < 0 || n >= confidence.size() || confidence[n].toFloat() >= lowConfidence_)
        return {};
    // value() gives an empty string when the list is shorter than n, and the tip then names no
    // alternative.
    const QString alternative = index.data(AlternativesRole).toStringList().value(n);
    QString tip = QStringLiteral("%1: %2 % sure").arg(text[at]).arg(qRound(confidence[n].toFloat() * 100));
    if (!alternative.isEmpty())
        tip += QStringLiteral("; else %1").arg(alternative);
    return tip;
}

void ReceiverFrameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString text = item.text;
    // With the text removed, the style draws only the rest of the item, such as background and
    // check box; the characters follow below, each in its own colour.
    item.text.clear();
    const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    const QVariantList confidence = index.data(ConfidenceRole).toList();
    const bool partial = index.data(PartialRole).toBool();
    const QColor normal
        = item.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
    painter->save();
    painter->setFont(item.font);
    const QFontMetrics metrics(item.font);
    int x = area.left() + 2;
    // Centres the line: with height 20, ascent 12 and descent 4 the baseline is 14 below the top,
    // leaving 2 free above and below.
    const int baseline = area.top() + (area.height() + metrics.ascent() - metrics.descent()) / 2;
    int n = 0;
    for (const QChar c : text) {
        // A doubtful character's colour replaces this one, even in a partial or selected frame.
        QColor colour = partial ? item.palette.color(QPalette::Disabled, QPalette::Text) : normal;
        if (!c.isSpace()) {
            if (n < confidence.size() && confidence[n].toFloat() < lowConfidence_)
                colour = Doubtful;
            ++n;
        }
        painter->setPen(colour);
        painter->drawText(x, baseline, QString(c));
        // helpEvent() repeats this inset of 2 and these widths to find the character under the
        // pointer, so both must change together.
        x += metrics.horizontalAdvance(c);
    }
    painter->restore();
}

bool ReceiverFrameDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QStyle* style = view->style();
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, view);
    const QFontMetrics metrics(item.font);
    const QString text = index.data(Qt::DisplayRole).toString();
    int x = area.left() + 2, at = -1;
    for (int i = 0; i < text.size(); ++i) {
        const int width = metrics.horizontalAdvance(text[i]);
        // The right edge belongs to the next character: one at 10 with width 8 covers 10 to 17, so
        // neighbours never both match.
        if (event->pos().x() >= x && event->pos().x() < x + width)
            at = i;
        x += width;
    }
    const QString tip = characterTip(index, at);
    // Without a character tip the item's own tooltip is shown; if that is empty too, Qt hides any
    // tip still showing.
    QToolTip::showText(event->globalPos(), tip.isEmpty() ? index.data(Qt::ToolTipRole).toString() : tip, view);
    return true;
}

} // namespace orvanedec

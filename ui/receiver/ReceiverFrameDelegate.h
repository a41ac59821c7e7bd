// SPDX-License-Identifier: GPL-3.0-or-later
// Draws a decoded frame with its doubtful characters in colour, and tells
// the likeliest other reading of the character under the mouse.
#pragma once

#include <QStyledItemDelegate>

namespace orvanedec {

class ReceiverFrameDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role {
        ConfidenceRole = Qt::UserRole + 1, // QVariantList of float, one per character that is not a space
        AlternativesRole, // QStringList, the same way
        StartRole, // double, seconds from the start
        PartialRole, // bool
    };
    static inline const QColor Doubtful { 0xd0, 0x40, 0x00 };

    ReceiverFrameDelegate(float lowConfidence, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // The tooltip text for character at (an index into the text, spaces
    // included), or empty when it is sure.
    QString characterTip(const QModelIndex& index, int at) const;
    static QString Summary(double start, double toneHz, double wpm, bool partial);

private:
    float lowConfidence_;
};

} // namespace orvanedec

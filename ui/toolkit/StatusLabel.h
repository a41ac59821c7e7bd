// SPDX-License-Identifier: GPL-3.0-or-later
// A one-line status label: a text too long for it is cut with an ellipsis
// where it is cut, and the whole text is its tooltip. It never widens its window.
#pragma once

#include <QLabel>

namespace orvanedec {

class StatusLabel : public QLabel {
    Q_OBJECT
public:
    explicit StatusLabel(QWidget* parent = nullptr);

    // Hides QLabel::setText: the tooltip follows the text.
    void setText(const QString& text);
    // The text as the label shows it at its present width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvanedec

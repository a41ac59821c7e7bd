// SPDX-License-Identifier: GPL-3.0-or-later
// A label that reports a left click released over it, as the credit and the links need.
#pragma once

#include <QLabel>

namespace orvanedec {

class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace orvanedec

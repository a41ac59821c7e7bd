// SPDX-License-Identifier: GPL-3.0-or-later
// The program's style: the platform's own, with the menu bar's overflow
// arrow read only once it is drawn.
#pragma once

#include <QProxyStyle>

namespace orvanedec {

class ProgramStyle : public QProxyStyle {
    Q_OBJECT
public:
    QIcon standardIcon(
        StandardPixmap which, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
};

} // namespace orvanedec

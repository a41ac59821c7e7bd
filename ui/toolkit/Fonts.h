// SPDX-License-Identifier: GPL-3.0-or-later
// The font families the windows ask for, and the installed faces that stand in for them.
#pragma once

#include <QFont>
#include <QString>

namespace orvanedec {

// Family names as the windows ask for them; InstallFontSubstitutes maps
// them to the closest fonts this machine has.
inline const QString FixedGothic = QStringLiteral("ＭＳ ゴシック");
inline const QString ProportionalGothic = QStringLiteral("ＭＳ Ｐゴシック");
inline const QString SansSerif = QStringLiteral("MS Sans Serif");
void InstallFontSubstitutes();
QFont NamedFont(const QString& family, double points, bool bold = false);

} // namespace orvanedec

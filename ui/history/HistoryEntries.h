// SPDX-License-Identifier: GPL-3.0-or-later
// The history's menu entries, also made by the program before the feature is loaded.
#pragma once

#include <QString>

namespace orvanedec {

inline const QString ImportEntryText = QStringLiteral("&Import…");
inline const QString ExportEntryText = QStringLiteral("&Export…");
inline const QString HistoryEntryText = QStringLiteral("&History…");

} // namespace orvanedec

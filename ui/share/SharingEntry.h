// SPDX-License-Identifier: GPL-3.0-or-later
// Settings ▸ Sharing…, also made by the program before sharing is loaded.
#pragma once

#include <QString>

namespace orvanedec {

inline const QString SharingEntryText = QStringLiteral("&Sharing…");

} // namespace orvanedec

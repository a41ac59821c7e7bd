// SPDX-License-Identifier: GPL-3.0-or-later
// File ▸ Open output folder and Settings ▸ Output directory… of the main window.
#pragma once

#include <QString>

namespace orvanedec {

class Form1;

inline const QString OpenOutputFolderEntry = QStringLiteral("Open output &folder");
inline const QString OutputDirectoryEntry = QStringLiteral("Output &directory…");

// Adds both entries: the first opens the output directory in the file manager,
// the second lets the user choose another one, kept for the next start.
void AttachOutputFolderMenu(Form1& form);

} // namespace orvanedec

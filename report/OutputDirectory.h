// SPDX-License-Identifier: GPL-3.0-or-later
// Which directory the paste logs, listings and reports go to.
#pragma once

#include <QString>

namespace orvanedec {

// Whether the program can create files in directory.
bool IsWritableDirectory(const QString& directory);

// The user's own directory for them: Documents/orvanedec.
QString UserOutputDirectory();

// Whether directory is one of the system's directories of installed programs
// (/usr/bin and the like), which even root must not fill with reports.
bool IsSystemProgramDirectory(const QString& directory);

// The user's choice when there is one; else the program's directory while it
// is writable (a build tree, a portable copy), as the program always did,
// unless it is a system directory of programs; else the user's directory (an
// installed program).
QString ChooseOutputDirectory(const QString& chosen, const QString& programDirectory, const QString& userDirectory);

// ChooseOutputDirectory with the kept choice, AppDirectory() and
// UserOutputDirectory(); creates the user's directory when that is the one.
QString ResolveOutputDirectory();

// Keeps the user's choice for the next start; an empty one clears it.
void RememberOutputDirectory(const QString& directory);

} // namespace orvanedec

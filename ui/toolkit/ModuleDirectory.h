// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program's modules (loaded on first use) are looked for.
#pragma once

#include <QString>

namespace orvanedec {

// Beside the program in a build tree or a portable copy, when a library whose
// name holds moduleName is there; otherwise the installed module directory.
QString ProgramModuleDirectory(const QString& moduleName);

} // namespace orvanedec

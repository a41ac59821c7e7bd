// SPDX-License-Identifier: GPL-3.0-or-later
// Hamlib writes its own diagnostics to standard error; the program reports
// failures in its own words, so they are silenced once for the process.
#pragma once

namespace orvanedec::rig {

void QuietHamlib();

} // namespace orvanedec::rig

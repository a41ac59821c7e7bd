// SPDX-License-Identifier: GPL-3.0-or-later
// What Hamlib needs of the process, done once before its first use.
#pragma once

namespace orvanedec::rig {

// Silences Hamlib's own diagnostics (the program reports failures in its own
// words) and sets the C numeric locale, which Hamlib's network models switch
// to around every open: with the user's locale in place Hamlib frees the name
// it later restores, and two device threads race on it. Call it on the main
// thread before any device thread starts; later calls do nothing.
void PrepareHamlib();

} // namespace orvanedec::rig

// SPDX-License-Identifier: GPL-3.0-or-later
// Quitting promptly. Once the windows are gone, everything the program keeps
// is written (the history, the queue of what is still to share, the
// settings). What Qt still does as the application object goes includes
// waiting for every host name lookup a request left running (a sharing
// round, an element set download): nothing can stop one, and with a slow or
// silent name server it holds the quit for seconds. The program leaves
// without that teardown, unless the clipboard holds the program's text,
// which the application object hands to the desktop's clipboard manager.
#pragma once

namespace orvanedec {

// Ends the process with status, or returns it when the teardown is needed.
int LeaveWithoutWaiting(int status);

} // namespace orvanedec

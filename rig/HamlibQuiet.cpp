// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig/HamlibQuiet.h"

#include <hamlib/rig.h>

#include <mutex>

namespace orvanedec::rig {

// Turns Hamlib's debug output off, once per process however often it is called.
void QuietHamlib()
{
    static std::once_flag once;
    std::call_once(once, [] { rig_set_debug(RIG_DEBUG_NONE); });
}

} // namespace orvanedec::rig

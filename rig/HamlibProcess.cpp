// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig/HamlibProcess.h"

#include <hamlib/rig.h>

#include <clocale>
#include <mutex>

namespace orvanedec::rig {

void PrepareHamlib()
{
    static std::once_flag once;
    std::call_once(once, [] {
        rig_set_debug(RIG_DEBUG_NONE);
        // Numbers as Hamlib's protocols write them ("435100000.000000"); Qt formats its own without the C locale.
        std::setlocale(LC_NUMERIC, "C");
    });
}

} // namespace orvanedec::rig

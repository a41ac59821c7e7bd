// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/Quitting.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace orvanedec {

// Flushes the C streams by hand before _Exit, which runs no destructors or exit handlers; needs
// the QGuiApplication alive.
int LeaveWithoutWaiting(int status)
{
    if (QGuiApplication::clipboard()->ownsClipboard())
        return status;
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace orvanedec

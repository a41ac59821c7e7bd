// SPDX-License-Identifier: GPL-3.0-or-later
// For start-up measurements: shows a window, waits until it is on the
// screen, and tells the parent process so on stdout.
#pragma once

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace orvanedec::bench {

inline void ShowAndSayShown(QWidget& window)
{
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
}

} // namespace orvanedec::bench

// SPDX-License-Identifier: GPL-3.0-or-later
// What the history's module sees of sharing and the Passes window, which live
// in a module of their own with Qt Network: loaded when sharing is on, or
// when Settings ▸ Sharing… or View ▸ Passes… is first chosen.
#pragma once

#include "ui/main/AcceptedFrames.h"

#include <functional>

class QAction;

namespace orvanedec {

class Form1;
class HistoryFeature;
class ReceiverModule;

// The entries the program made; sharingEntry is null where sharing is not
// wanted (saving from the command line).
struct SharingEntries {
    QAction* sharingEntry = nullptr;
    QAction* passesEntry = nullptr;
    // The receive window, for the Passes window's "Receive the passes"; loaded when asked.
    std::function<ReceiverModule*()> receiver;
};

class SharingModule {
public:
    virtual ~SharingModule() = default;
    // The decode during which the module was loaded: it missed the signal.
    virtual void decoded(const AcceptedFrames& frames) = 0;
};

// The module's one entry point, looked up by name; sendQueuedNow sends what
// the last run left without waiting.
inline constexpr char AttachSharingSymbol[] = "orvanedec_attach_sharing";
using AttachSharingFunction
    = SharingModule* (*)(Form1& form, HistoryFeature& history, const SharingEntries& entries, bool sendQueuedNow);

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
// What the program sees of the history and sharing features, which live in a
// module of their own: the database, the History window's charts and the
// network load the first time a decode is stored or one of their entries is
// chosen, not at start-up.
#pragma once

#include "ui/main/AcceptedFrames.h"

#include <QString>

#include <functional>

class QAction;

namespace orvanedec {

class Form1;
class ReceiverModule;

// The entries the program made before the module was loaded; sharingEntry is
// null where sharing is not wanted (saving from the command line).
struct FeatureEntries {
    QAction* importEntry = nullptr;
    QAction* exportEntry = nullptr;
    QAction* historyEntry = nullptr;
    QAction* sharingEntry = nullptr;
    QAction* passesEntry = nullptr;
    // The receive window, for the Passes window's "Receive the passes"; loaded when asked.
    std::function<ReceiverModule*()> receiver;
    QString moduleDirectory {}; // where this module was found, with the ones it loads
};

class FeaturesModule {
public:
    virtual ~FeaturesModule() = default;
    // The decode during which the module was loaded: it missed the signal.
    virtual void decoded(const AcceptedFrames& frames) = 0;
};

// The module's one entry point, looked up by name. The features live as long
// as form; sendQueuedNow sends what the last run left without waiting.
inline constexpr char AttachFeaturesSymbol[] = "orvanedec_attach_features";
using AttachFeaturesFunction = FeaturesModule* (*)(Form1& form, const FeatureEntries& entries, bool sendQueuedNow);

} // namespace orvanedec

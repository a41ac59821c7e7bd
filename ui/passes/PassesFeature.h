// SPDX-License-Identifier: GPL-3.0-or-later
// View ▸ Passes…: the Passes window, made on first use from the history's
// database and the Sharing settings' station.
#pragma once

#include <QString>

#include <functional>

class QAction;
class QSettings;

namespace orvanedec {

class Form1;
class HistoryFeature;
class ReceiverModule;

// Opens the window from entry, View ▸ Passes…, which the program made before
// the history loaded (null: the entry is added here); nothing else is loaded
// until it is chosen. receiver gives the receive window for "Receive the passes".
void AttachPasses(Form1& form, HistoryFeature& history, QAction* entry = nullptr, QSettings* settings = nullptr,
    std::function<ReceiverModule*()> receiver = {});

// The entry's text, for the program to make it before the module loads.
inline const QString PassesEntryText = QStringLiteral("&Passes…");

} // namespace orvanedec

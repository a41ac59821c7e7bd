// SPDX-License-Identifier: GPL-3.0-or-later
// View ▸ Passes…: the Passes window, made on first use from the history's
// database and the Sharing settings' station.
#pragma once

class QSettings;

namespace orvanedec {

class Form1;
class HistoryFeature;

// Adds the menu entry; nothing else is loaded until it is chosen.
void AttachPasses(Form1& form, HistoryFeature& history, QSettings* settings = nullptr);

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
// What the program sees of the station settings, which live in a module of
// their own (Hamlib loads only when they are first opened).
#pragma once

class QDialog;
class QSettings;
class QWidget;

namespace orvanedec {

// The module's one entry point, looked up by name: the dialog, a child of
// parent, reading and writing settings.
inline constexpr char CreateStationDialogSymbol[] = "orvanedec_create_station_dialog";
using CreateStationDialog = QDialog* (*)(QWidget* parent, QSettings* settings);

} // namespace orvanedec

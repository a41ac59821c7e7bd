// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own pictures, drawn for it and built in as resources.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace orvanedec {

// The program's icon (a satellite above a globe) and its picture of the satellite.
QIcon ProgramIcon();
QPixmap SatellitePicture();

} // namespace orvanedec

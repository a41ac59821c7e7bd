// SPDX-License-Identifier: GPL-3.0-or-later
// How the program's top-level windows are framed and where they open.
#pragma once

#include <Qt>

class QWidget;

namespace orvanedec {

// A frame with minimise and close but no maximise button.
inline constexpr Qt::WindowFlags FixedLayoutWindow = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
    | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

// A window's Load placement: its outer frame centred on its screen, and
// centred again once the frame around it is known.
void CentreOnScreen(QWidget* window);

} // namespace orvanedec

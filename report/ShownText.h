// SPDX-License-Identifier: GPL-3.0-or-later
// Outside text (a file name, a server's words) repeated in a message: its
// control characters are written as escapes, so that it cannot end the
// message's line and fake one of its own.
#pragma once

#include <QString>
#include <QStringView>

namespace orvanedec {

// "a\nb" becomes "a\\nb"; other control characters, and the characters that
// turn the direction of text around, become \xHH or \u{HHHH}. A backslash
// stays as it is.
QString EscapeControls(QStringView text);

} // namespace orvanedec

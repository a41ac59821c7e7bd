// SPDX-License-Identifier: GPL-3.0-or-later
// Characters a user cannot see in a beacon line, each of which still takes a
// position and so shifts the fields after it.
#pragma once

namespace orvanedec {

// A format character (Cf: zero-width space, byte-order mark, ...), a control
// character other than tab, or U+FFFD, which a malformed byte is read as.
bool IsInvisibleCharacter(char32_t c);

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/InvisibleCharacters.h"

#include <unicode/uchar.h>

namespace orvanedec {

bool IsInvisibleCharacter(char32_t c)
{
    if (c == U'\t')
        return false; // a tab gives a message of its own (FieldsHoldTab)
    if (c == 0xFFFD)
        return true;
    const auto category = u_charType(static_cast<UChar32>(c));
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

} // namespace orvanedec

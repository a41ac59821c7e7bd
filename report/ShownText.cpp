// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/ShownText.h"

#include <QList>

namespace orvanedec {

namespace {

// Makes outside text printable on one line by replacing characters that would break or reorder it.
// EscapeControls() walks the text by code point, copies what NeedsEscape() lets through and writes
// the rest as short or numeric escapes.
bool NeedsEscape(char32_t c)
{
    // C0, DEL and C1 controls, the line and paragraph separators, and the
    // bidirectional embeddings, overrides and isolates.
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e)
        || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString EscapeControls(QStringView text)
{
    QString out;
    out.reserve(text.size());
    // Whole code points rather than UTF-16 units, so a surrogate pair is tested and copied as one
    // character.
    for (const uint unit : text.toUcs4()) {
        const auto c = static_cast<char32_t>(unit);
        if (!NeedsEscape(c)) {
            out += QString::fromUcs4(&c, 1);
            continue;
        }
        switch (c) {
        case U'\n':
            out += QLatin1String("\\n");
            break;
        case U'\r':
            out += QLatin1String("\\r");
            break;
        case U'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += c < 0x100 ? QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'))
                             : QStringLiteral("\\u{%1}").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

} // namespace orvanedec

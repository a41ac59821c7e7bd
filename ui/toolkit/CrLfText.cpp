// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/toolkit/CrLfText.h"

#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>

namespace orvanedec {

QString WithCrLf(QStringView raw)
{
    // Copied piece by piece between the breaks, which a vectorised search
    // finds; replacing them in place would move the rest of the text at
    // every one of them.
    const bool lineSeparators = raw.contains(QChar::LineSeparator);
    const auto nextBreak = [&](qsizetype from) {
        const qsizetype paragraph = raw.indexOf(QChar::ParagraphSeparator, from);
        if (!lineSeparators)
            return paragraph;
        const qsizetype line = raw.indexOf(QChar::LineSeparator, from);
        return paragraph < 0 ? line : line < 0 ? paragraph : std::min(paragraph, line);
    };
    QString text;
    text.reserve(raw.size() + raw.size() / 16 + 16);
    qsizetype from = 0;
    for (qsizetype at = nextBreak(0); at >= 0; at = nextBreak(from)) {
        text.append(raw.sliced(from, at - from));
        text.append(u"\r\n");
        from = at + 1;
    }
    text.append(raw.sliced(from));
    return text;
}

QString TextWithCrLf(const QPlainTextEdit* box)
{
    return WithCrLf(box->document()->toRawText());
}

} // namespace orvanedec

#include "ui/CrLfText.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace orvanedec {

QString TextWithCrLf(const QPlainTextEdit* box)
{
    // One pass: replacing the breaks in place moves the rest of the text at
    // every one of them, which takes seconds on a paste of megabytes.
    const QString raw = box->document()->toRawText();
    QString text;
    text.reserve(raw.size() + raw.size() / 16 + 16);
    qsizetype copied = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            text.append(QStringView(raw).sliced(copied, i - copied));
            text.append(u"\r\n");
            copied = i + 1;
        }
    }
    text.append(QStringView(raw).sliced(copied));
    return text;
}

} // namespace orvanedec

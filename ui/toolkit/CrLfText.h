// SPDX-License-Identifier: GPL-3.0-or-later
// A text box's text as the files hold it: every line break as CR LF.
#pragma once

#include <QString>
#include <QStringView>

class QPlainTextEdit;

namespace orvanedec {

// raw as QTextDocument::toRawText() gives it, its paragraph and line separators as CR LF.
QString WithCrLf(QStringView raw);
QString TextWithCrLf(const QPlainTextEdit* box);

} // namespace orvanedec

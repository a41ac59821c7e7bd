// A text box's text as the files hold it: every line break as CR LF.
#pragma once

#include <QString>

class QPlainTextEdit;

namespace orvanedec {

QString TextWithCrLf(const QPlainTextEdit* box);

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/PasteFile.h"

#include "report/OutputFiles.h"
#include "ui/main/AcceptedFrames.h"
#include "ui/main/Form1.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>

#include <cstdio>

namespace orvanedec {

namespace {

const QString NotOpenedMessage = QStringLiteral("Could not open %1: %2");
const QString TooLargeReason = QStringLiteral("larger than %1 MB, which no saved paste is");

// Only keeps a wrong file from filling the memory; the paste itself has its own, smaller limit.
constexpr qint64 MaxFileMegabytes = 256;

} // namespace

bool OpenPasteFile(Form1& form, const QString& path, QString* error)
{
    QString reason;
    if (QFileInfo(path).size() > MaxFileMegabytes * 1024 * 1024) {
        if (error)
            *error = NotOpenedMessage.arg(path, TooLargeReason.arg(MaxFileMegabytes));
        return false;
    }
    const auto lines = ReadLogLines(path, &reason);
    if (!lines) {
        if (error)
            *error = NotOpenedMessage.arg(path, reason);
        return false;
    }
    // The box holds LF between lines; the log writer turns them back into CR LF.
    form.pasteText(lines->join(u'\n'), PasteOrigin {});
    return true;
}

void ConsoleToolkit::messageBox(QWidget*, const QString& text)
{
    QTextStream(stderr) << text << '\n';
}

int SaveAllFromFile(Form1& form, const QString& path)
{
    QString error;
    if (!OpenPasteFile(form, path, &error)) {
        QTextStream(stderr) << error << '\n';
        return 1;
    }
    // A paste log that could not be written is said in the status line.
    const QLineEdit* status = form.statusField;
    if (!status->text().isEmpty())
        QTextStream(stderr) << status->text() << '\n';
    form.saveAllButton->click();
    QTextStream(stdout) << status->text() << '\n';
    return status->text().startsWith(SavedAsPrefix) ? 0 : 1;
}

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/HistoryTransfer.h"

#include "ui/toolkit/Toolkit.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSaveFile>

namespace orvanedec {

namespace {

// Lets the user choose files for an export or import of stored frames, runs the work behind a
// progress dialog and reports the outcome. The choosers only return paths; the caller passes them
// to the matching progress function. Both progress functions give the history module a callback
// that moves the dialog and returns false once Cancel is pressed. An export reaches its target
// path only when the QSaveFile is committed, while an import ends in one message built from its
// summary.
const QString CsvFilter = QStringLiteral("CSV (*.csv)");
const QString JsonFilter = QStringLiteral("JSON (*.json)");
const QString ImportFilter = QStringLiteral("orvanedec files (*_log.txt *_all.txt);;All files (*)");
const QString ExportCaption = QStringLiteral("Export history");
const QString ImportCaption = QStringLiteral("Import into history");
const QString ExportingLabel = QStringLiteral("Exporting to %1…");
const QString ImportingLabel = QStringLiteral("Importing %1 files…");
const QString ExportFailed = QStringLiteral("Could not export to %1:\n%2");
const QString ImportSummaryHead = QStringLiteral("Imported %1 new frames from %2 of %3 files.");
const QString ImportStopped = QStringLiteral("The import stopped: %1");
const QString ImportCancelled = QStringLiteral("The import was cancelled; the files done are kept.");
constexpr int ProgressDelayMs = 400; // short exports finish without a dialog flashing up

} // namespace

QString ChooseExportFile(QWidget* parent, history::ExportFormat* format)
{
    // The format passed in decides which filter is preselected, so it must be set before the call.
    QString chosenFilter = *format == history::ExportFormat::Json ? JsonFilter : CsvFilter;
    QString path = QFileDialog::getSaveFileName(
        parent, ExportCaption, QDir::homePath(), CsvFilter + QStringLiteral(";;") + JsonFilter, &chosenFilter);
    // On cancel the format keeps the value it came in with.
    if (path.isEmpty())
        return {};
    *format = chosenFilter == JsonFilter ? history::ExportFormat::Json : history::ExportFormat::Csv;
    const QString suffix = *format == history::ExportFormat::Json ? QStringLiteral(".json") : QStringLiteral(".csv");
    // Only a name without a suffix gets one: "pass" with the JSON filter becomes "pass.json",
    // while "pass.txt" stays as typed and still holds the chosen format.
    if (QFileInfo(path).suffix().isEmpty())
        path += suffix;
    return path;
}

QStringList ChooseImportFiles(QWidget* parent)
{
    return QFileDialog::getOpenFileNames(parent, ImportCaption, QDir::homePath(), ImportFilter);
}

history::ExportResult ExportWithProgress(QWidget* parent, history::Database& db, const history::RowFilter& filter,
    history::ExportFormat format, const QString& path, Toolkit& toolkit)
{
    history::ExportResult result;
    // Written beside the target and renamed at the end, so a failure or a
    // cancel leaves no half file behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.status = { history::Failure::CannotOpen, file.errorString(), {} };
        toolkit.messageBox(parent, ExportFailed.arg(QDir::toNativeSeparators(path), result.status.message));
        return result;
    }
    QProgressDialog progress(ExportingLabel.arg(QFileInfo(path).fileName()), QStringLiteral("Cancel"), 0, 100, parent);
    progress.setWindowTitle(ExportCaption);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(ProgressDelayMs);
    // The dialog counts in int, so both qint64 values are capped at INT_MAX. For a modal dialog
    // setValue() also processes events, which is how a click on Cancel is noticed before
    // wasCanceled() is asked.
    result = history::ExportFrames(db, filter, format, file, [&progress](qint64 done, qint64 total) {
        progress.setMaximum(int(std::min<qint64>(total, INT_MAX)));
        progress.setValue(int(std::min<qint64>(done, INT_MAX)));
        return !progress.wasCanceled();
    });
    progress.reset();
    // A cancel is the user's own choice and gets no message; a failure does. Both drop the
    // temporary file, so an earlier file at path stays as it was.
    if (result.cancelled || !result.status.ok()) {
        file.cancelWriting();
        if (!result.cancelled)
            toolkit.messageBox(parent, ExportFailed.arg(QDir::toNativeSeparators(path), result.status.message));
        return result;
    }
    // Writing can still fail here, at the rename, after the rows all went through; the result then
    // turns into a failure.
    if (!file.commit()) {
        result.status = { history::Failure::Other, file.errorString(), {} };
        toolkit.messageBox(parent, ExportFailed.arg(QDir::toNativeSeparators(path), result.status.message));
    }
    return result;
}

QString ImportSummaryText(const history::ImportSummary& summary)
{
    int filesOk = 0;
    for (const history::FileOutcome& file : summary.files)
        filesOk += file.ok ? 1 : 0;
    // The placeholders are filled in order: 120 added, two good files and one bad one give
    // "Imported 120 new frames from 2 of 3 files."
    QStringList lines { ImportSummaryHead.arg(summary.added).arg(filesOk).arg(summary.files.size()) };
    // A failed status means the import stopped early. An ok status may still carry a note, which
    // gets a line of its own ahead of the lines for the files.
    if (!summary.status.ok())
        lines << ImportStopped.arg(summary.status.message);
    else if (!summary.status.message.isEmpty())
        lines << summary.status.message;
    for (const history::FileOutcome& file : summary.files)
        lines << file.message;
    return lines.join(u'\n');
}

history::ImportSummary ImportWithProgress(
    QWidget* parent, history::Database& db, const QStringList& paths, Toolkit& toolkit)
{
    QProgressDialog progress(ImportingLabel.arg(paths.size()), QStringLiteral("Cancel"), 0, int(paths.size()), parent);
    progress.setWindowTitle(ImportCaption);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(ProgressDelayMs);
    bool cancelled = false;
    history::ImportSummary summary
        = history::ImportFiles(db, paths, [&](int done, int, const history::FileOutcome& last) {
              progress.setLabelText(last.message);
              progress.setValue(done);
              // Kept in a local because the closing text needs the answer after the dialog has
              // been reset.
              cancelled = progress.wasCanceled();
              return !cancelled;
          });
    progress.reset();
    QString text = ImportSummaryText(summary);
    if (cancelled)
        text += u'\n' + ImportCancelled;
    toolkit.messageBox(parent, text);
    return summary;
}

} // namespace orvanedec

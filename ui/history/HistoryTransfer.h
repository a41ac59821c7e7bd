// SPDX-License-Identifier: GPL-3.0-or-later
// Export and import of the history with a progress dialog and messages that
// say what happened: an export that fails or is cancelled leaves no file, a
// bad import file is named and the others go on.
#pragma once

#include "history/Export.h"
#include "history/Import.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace orvanedec {

class Toolkit;

// The file to export to, its format taken from the chosen filter; empty when cancelled.
QString ChooseExportFile(QWidget* parent, history::ExportFormat* format);
QStringList ChooseImportFiles(QWidget* parent);

// Writes the rows of filter to path. On failure the user is told why.
history::ExportResult ExportWithProgress(QWidget* parent, history::Database& db, const history::RowFilter& filter,
    history::ExportFormat format, const QString& path, Toolkit& toolkit);

// Imports the files, then tells the user what each file gave.
history::ImportSummary ImportWithProgress(
    QWidget* parent, history::Database& db, const QStringList& paths, Toolkit& toolkit);

// The text of the message an import ends with.
QString ImportSummaryText(const history::ImportSummary& summary);

} // namespace orvanedec

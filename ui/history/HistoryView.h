// SPDX-License-Identifier: GPL-3.0-or-later
// What the features call on the History window, which lives in a module of
// its own (Qt Charts): they reach it through these virtual functions and
// this class's type, both in the history's module, without linking the
// window's.
#pragma once

#include "history/Export.h"
#include "ui/history/HistoryColumns.h"

#include <QWidget>

namespace orvanedec {

class HistoryView : public QWidget {
public:
    using QWidget::QWidget;
    ~HistoryView() override;

    // Reads the sources, the count and the chart again, after frames were stored.
    virtual void refresh() = 0;
    // A column of another feature's, after the standard ones (its text may
    // come from StoredFrame::extra, filled by a row extension of the database).
    virtual void addColumn(const HistoryColumn& column) = 0;
    // Writes the rows shown, or all rows, to path; says why when it cannot.
    virtual bool exportRows(const QString& path, history::ExportFormat format, bool shownOnly) = 0;
};

} // namespace orvanedec

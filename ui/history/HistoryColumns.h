// SPDX-License-Identifier: GPL-3.0-or-later
// The History window's table columns, defined once: time, source, the eleven
// readings, count seen. Other features append their own.
#pragma once

#include "history/Queries.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

namespace orvanedec {

struct HistoryColumn {
    QString title;
    // The cell's text for a row.
    std::function<QString(const history::StoredFrame& frame)> text;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    int channel = -1; // the channel whose limits mark this column; -1 for none
    int widthChars = 10; // the widest text it is made for, in digits
};

QList<HistoryColumn> StandardHistoryColumns();

// "Solar Current [mA]": the channel's name and unit as the table and chart show them.
QString ChannelTitle(int channel);
QString ChannelUnit(int channel);
// The value written as the main window writes it ("####.0").
QString ReadingText(double value);
// ISO 8601 in UTC with a Z.
QString UtcText(const QDateTime& moment);

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
// The frame listing and the all-data report, as texts.
#pragma once

#include "core/FrameTable.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace orvanedec {

inline const QString ReportLineBreak = QStringLiteral("\r\n");

// The system locale's decimal separator, used for every reading shown or written.
QString ReadingSeparator();

// "Frame 2 holds an invisible character: its readings may be shifted" for
// the frames (numbered from 1) whose fields may be shifted by one; empty for
// none.
QString InvisibleCharacterWarning(const QStringList& frameNumbers);

// A reading of one channel's raw field, with the given separator.
QString ReadingOf(int channel, const RawField& field, const QString& separator);

// Right-justified in six columns; a longer text stays whole.
QString JustifyReading(const QString& text);

// "YMD 2009.8.3": no leading zeros.
QString DateStamp(const QDate& date);

// Label, justified reading and unit suffix of one channel.
QString ChannelLine(int channel, const QString& reading);

// Twelve lines joined by CR LF: the header, then one line per channel.
// The texts are used exactly as given, as the list window shows them.
QString BuildFrameListing(
    const QString& frameNumber, const QString& frameCount, const QStringList& readings, const QDate& date);

// Every accepted frame of the table, readings made afresh from its fields.
QString BuildAllDataReport(const FrameTable& table, const QDate& date, const QString& separator);
// The same with today's date, read before the blocks are built.
QString BuildAllDataReport(const FrameTable& table);

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
// A history database filled with passes that look like real ones: 51 frames
// ten seconds apart every orbit, battery and temperatures following the sun.
#pragma once

#include "history/Database.h"
#include "history/FrameRecord.h"
#include "history/Store.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace orvanedec::bench {

inline constexpr qint64 OrbitMs = 95 * 60 * 1000;
inline constexpr qint64 FrameStepMs = 10 * 1000;
inline constexpr int FramesPerPass = 51;

// The space-free line of the frame received at ms: the battery charges in
// sunlight and sags in eclipse and, slowly, with age; the structure follows.
inline QString HistoryLine(qint64 ms, qint64 firstMs)
{
    const double orbit = std::sin(2 * std::numbers::pi * double(ms % OrbitMs) / double(OrbitMs));
    const double days = double(ms - firstMs) / 86'400'000.0;
    const double season = std::sin(2 * std::numbers::pi * days / 60.0);
    const auto field = [](double raw) { return int(std::clamp(std::lround(raw), 0L, 255L)); };
    const int fields[11] = { field(orbit > 0 ? 190 * orbit : 0), field(102 + 40 * orbit),
        field(130 + 6 * orbit - days / 20), field(220 + 3 * orbit), field(150 + 2 * orbit), field(120 + 8 * orbit),
        field(150 - 25 * orbit - 10 * season), field(152 - 22 * orbit - 10 * season),
        field(148 - 28 * orbit - 10 * season), field(151 - 20 * orbit - 10 * season),
        field(140 - 12 * orbit - 6 * season) };
    QString line
        = QStringLiteral("HIHI4F5256414E452031%1 3C017E").arg(int((ms / FrameStepMs) % 256), 2, 16, QChar(u'0'));
    line.remove(u' ');
    for (int value : fields)
        line += QStringLiteral("%1").arg(value, 2, 16, QChar(u'0'));
    return (line + QStringLiteral("1402")).toUpper();
}

// Adds passes from firstMs on until frames frames are stored; returns how many were.
inline qint64 FillHistory(history::Database& db, qint64 firstMs, qint64 frames, const QString& source)
{
    constexpr int PassesPerTransaction = 200;
    qint64 stored = 0;
    QSqlDatabase connection = db.connection();
    for (qint64 pass = 0; stored < frames;) {
        connection.transaction();
        QList<history::FrameRecord> records;
        for (int p = 0; p < PassesPerTransaction && stored + records.size() < frames; ++p, ++pass) {
            const qint64 start = firstMs + pass * OrbitMs;
            for (int i = 0; i < FramesPerPass && stored + records.size() < frames; ++i) {
                const qint64 ms = start + i * FrameStepMs;
                if (auto record = history::RecordFromLine(
                        HistoryLine(ms, firstMs), QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), source, false))
                    records << *record;
            }
        }
        stored += history::StoreImportedFrames(db, records, source).inserted;
        connection.commit();
    }
    return stored;
}

} // namespace orvanedec::bench

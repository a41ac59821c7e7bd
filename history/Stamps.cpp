// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Stamps.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

namespace orvanedec::history {

namespace {

// The ways a run of unpadded digits splits into parts of one or two digits,
// each within its range and without a leading zero.
void Splits(QStringView digits, const QList<std::pair<int, int>>& ranges, QList<int>& parts, QList<QList<int>>& out)
{
    const auto index = parts.size();
    if (index == ranges.size()) {
        if (digits.isEmpty())
            out.append(parts);
        return;
    }
    for (int length = 1; length <= 2 && length <= digits.size(); ++length) {
        const QStringView part = digits.left(length);
        if (length == 2 && part.front() == u'0')
            continue;
        const int value = part.toInt();
        if (value < ranges[index].first || value > ranges[index].second)
            continue;
        parts.append(value);
        Splits(digits.mid(length), ranges, parts, out);
        parts.removeLast();
    }
}

QList<QList<int>> Splits(QStringView digits, const QList<std::pair<int, int>>& ranges)
{
    QList<QList<int>> out;
    QList<int> parts;
    Splits(digits, ranges, parts, out);
    // A name written elsewhere, or renamed by hand, may pad every part to two digits.
    if (digits.size() == 2 * ranges.size()) {
        QList<int> padded;
        for (qsizetype i = 0; i < ranges.size(); ++i) {
            const int value = digits.mid(2 * i, 2).toInt();
            if (value < ranges[i].first || value > ranges[i].second)
                return out;
            padded.append(value);
        }
        if (!out.contains(padded))
            out.append(padded);
    }
    return out;
}

// Two candidates this close are told apart by the modification time; a copied
// file's time, or a -2 name written in the same second, can only be trusted
// this far.
constexpr qint64 DecidingMs = 3 * 60 * 1000;

} // namespace

std::optional<StampedName> ParseStampedName(const QString& fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(orvanecw(\\d{4})(\\d{2,4})_(\\d{3,6}))(?:-(\\d{1,9}))?(_log\\.txt|_all\\.txt|_lst\\.txt)$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    StampedName name;
    name.stem = match.captured(1);
    name.suffix = match.captured(6);
    if (match.hasCaptured(5) && !match.capturedView(5).isEmpty()) {
        name.copy = match.capturedView(5).toInt();
        if (name.copy < 2)
            return std::nullopt;
    }
    const int year = match.capturedView(2).toInt();
    if (year < 1970)
        return std::nullopt;
    for (const QList<int>& date : Splits(match.capturedView(3), { { 1, 12 }, { 1, 31 } })) {
        const QDate day(year, date[0], date[1]);
        if (!day.isValid())
            continue;
        for (const QList<int>& time : Splits(match.capturedView(4), { { 0, 23 }, { 0, 59 }, { 0, 59 } })) {
            const QDateTime moment(day, QTime(time[0], time[1], time[2]), Qt::LocalTime);
            // A moment the clock skipped (the spring change) was never written.
            if (moment.isValid() && moment.time() == QTime(time[0], time[1], time[2]))
                name.candidates.append(moment);
        }
    }
    if (name.candidates.isEmpty())
        return std::nullopt;
    std::sort(name.candidates.begin(), name.candidates.end());
    return name;
}

std::optional<ResolvedTime> ResolveStamp(const StampedName& name, const QDateTime& modified, const QDate& knownDate)
{
    QList<QDateTime> candidates;
    for (const QDateTime& candidate : name.candidates)
        if (!knownDate.isValid() || candidate.date() == knownDate)
            candidates.append(candidate);
    if (candidates.isEmpty())
        return std::nullopt;
    if (candidates.size() == 1)
        return ResolvedTime { candidates.front().toUTC(), false };
    if (!modified.isValid())
        return ResolvedTime { candidates.front().toUTC(), true };
    const qint64 m = modified.toMSecsSinceEpoch();
    std::sort(candidates.begin(), candidates.end(), [m](const QDateTime& a, const QDateTime& b) {
        return std::abs(a.toMSecsSinceEpoch() - m) < std::abs(b.toMSecsSinceEpoch() - m);
    });
    const qint64 closest = std::abs(candidates[0].toMSecsSinceEpoch() - m);
    const qint64 next = std::abs(candidates[1].toMSecsSinceEpoch() - m);
    const bool decided = closest <= DecidingMs && next > DecidingMs;
    return ResolvedTime { candidates[0].toUTC(), !decided };
}

} // namespace orvanedec::history

// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/StationLog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace orvanedec::history {

namespace {

// An invalid time becomes a null variant, which Qt binds as SQL NULL. Utc turns that back into an
// invalid QDateTime, so an unknown time does not come back as the start of 1970.
QVariant Ms(const QDateTime& utc)
{
    return utc.isValid() ? QVariant(utc.toMSecsSinceEpoch()) : QVariant();
}

QDateTime Utc(const QVariant& ms)
{
    return ms.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms.toLongLong(), Qt::UTC);
}

// The columns are NOT NULL: a pass without a fault (a null string) is an empty one, not a failed insert.
QString NotNull(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

// Plain insert with no look for an earlier row, so calling it twice for one pass asks for two
// rows.
Status RecordReceivedPass(Database& db, const ReceivedPass& pass)
{
    QSqlQuery query(db.connection());
    query.prepare(QStringLiteral(
        "INSERT INTO received_passes (satellite, aos_ms, los_ms, max_elevation_deg, received_from_ms, "
        "received_to_ms, whole, partial, best_snr_db, fault) VALUES (:satellite, :aos, :los, :el, :from, :to, "
        ":whole, :partial, :snr, :fault)"));
    query.bindValue(QStringLiteral(":satellite"), NotNull(pass.satellite));
    query.bindValue(QStringLiteral(":aos"), Ms(pass.aosUtc));
    query.bindValue(QStringLiteral(":los"), Ms(pass.losUtc));
    query.bindValue(QStringLiteral(":el"), pass.maxElevationDeg);
    query.bindValue(QStringLiteral(":from"), Ms(pass.receivedFromUtc));
    query.bindValue(QStringLiteral(":to"), Ms(pass.receivedToUtc));
    query.bindValue(QStringLiteral(":whole"), pass.whole);
    query.bindValue(QStringLiteral(":partial"), pass.partial);
    // A missing figure goes in as NULL rather than 0, since 0 dB can be a real measurement.
    query.bindValue(QStringLiteral(":snr"), pass.bestSnrDb ? QVariant(*pass.bestSnrDb) : QVariant());
    query.bindValue(QStringLiteral(":fault"), NotNull(pass.fault));
    if (!query.exec())
        return db.statusOf(query.lastError(), QStringLiteral("keeping the pass's record"));
    return {};
}

// Writes status on success and on failure, so it must point to a Status. A failed query returns an
// empty list, and only status tells that apart from a log without passes.
QList<ReceivedPass> ReceivedPasses(Database& db, Status* status)
{
    QList<ReceivedPass> passes;
    QSqlQuery query(db.connection());
    // The value(n) indexes below follow this column order, so a column added or moved here must be
    // moved there too. Passes with the same aos_ms come in id order.
    if (!query.exec(QStringLiteral("SELECT satellite, aos_ms, los_ms, max_elevation_deg, received_from_ms, "
                                   "received_to_ms, whole, partial, best_snr_db, fault FROM received_passes "
                                   "ORDER BY aos_ms, id"))) {
        *status = db.statusOf(query.lastError(), QStringLiteral("reading the received passes"));
        return passes;
    }
    while (query.next()) {
        ReceivedPass pass;
        pass.satellite = query.value(0).toString();
        pass.aosUtc = Utc(query.value(1));
        pass.losUtc = Utc(query.value(2));
        pass.maxElevationDeg = query.value(3).toDouble();
        pass.receivedFromUtc = Utc(query.value(4));
        pass.receivedToUtc = Utc(query.value(5));
        pass.whole = query.value(6).toInt();
        pass.partial = query.value(7).toInt();
        if (!query.value(8).isNull())
            pass.bestSnrDb = query.value(8).toDouble();
        pass.fault = query.value(9).toString();
        passes << pass;
    }
    *status = {};
    return passes;
}

} // namespace orvanedec::history

// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/ElementSets.h"

#include "orbit/Sgp4.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>

namespace orvanedec::history {

namespace {

// Takes element sets from text into the database and gives the newest one back. Text is parsed,
// each set is tried against the orbit model and the age limits, and those that pass are inserted
// in one transaction; the rest become lines in the result's problems. Reading picks a stored row
// by epoch and parses its lines again before handing it out. Times are Unix seconds in the code
// and milliseconds in the table.
QString Epoch(double unixSeconds)
{
    return QString::fromStdString(orbit::FormatUtc(unixSeconds));
}

// Why a parsed set cannot be used, or empty.
QString Unusable(const orbit::Tle& tle, double nowUnix)
{
    // The model is built only as a test; its own error text becomes the reason.
    std::string error;
    if (!orbit::Sgp4::Create(tle, &error))
        return QString::fromStdString(error);
    const double days = (nowUnix - tle.epochUnix) / 86400;
    if (days > UselessAfterDays) {
        return QStringLiteral("its epoch %1 is %2 days ago; a set that old cannot predict passes")
            .arg(Epoch(tle.epochUnix))
            .arg(std::floor(days));
    }
    // A day of leeway: an epoch twelve hours ahead gives days = -0.5 and passes, one two days
    // ahead gives -2 and is refused.
    if (days < -1)
        return QStringLiteral("its epoch %1 lies in the future").arg(Epoch(tle.epochUnix));
    return {};
}

} // namespace

QString SatelliteName(const orbit::Tle& tle)
{
    if (tle.name.empty())
        return QString::number(tle.catalogNumber);
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(tle.name)).arg(tle.catalogNumber);
}

QString StaleMessage(const orbit::Tle& tle, double nowUnix)
{
    const double days = (nowUnix - tle.epochUnix) / 86400;
    if (days <= StaleAfterDays)
        return {};
    return QStringLiteral("the element set of %1 is %2 days old (epoch %3); its passes may be off by minutes")
        .arg(SatelliteName(tle), QString::number(std::floor(days)), Epoch(tle.epochUnix));
}

// Unusable sets don't stop the others, but a database error does: the usable ones are stored all
// together or not at all.
ElementSetImport StoreElementSets(Database& db, const QByteArray& text, const QString& source, double nowUnix)
{
    ElementSetImport result;
    const orbit::TleSet set = orbit::ParseTleText(std::string_view(text.constData(), std::size_t(text.size())));
    for (const auto& problem : set.problems)
        result.problems << QStringLiteral("line %1: %2").arg(problem.line).arg(QString::fromStdString(problem.message));
    // These point into set.tles, so set must stay alive and unchanged until the inserts are done.
    std::vector<const orbit::Tle*> usable;
    for (const orbit::Tle& tle : set.tles) {
        const QString why = Unusable(tle, nowUnix);
        if (why.isEmpty())
            usable.push_back(&tle);
        else
            result.problems << QStringLiteral("%1: %2").arg(SatelliteName(tle), why);
    }
    if (set.tles.empty() && set.problems.empty())
        result.problems << QStringLiteral("no element set found");
    if (usable.empty())
        return result;

    QSqlDatabase connection = db.connection();
    if (!connection.transaction()) {
        result.status = db.statusOf(connection.lastError(), QStringLiteral("storing element sets"));
        return result;
    }
    // One time for the whole batch, so its rows tie on added_ms and NewestElementSet needs id to
    // order them.
    const qint64 addedMs = qint64(std::llround(nowUnix * 1000));
    QSqlQuery insert(connection);
    // A row that clashes with a stored one under a unique constraint is skipped without an error;
    // it then affects 0 rows and counts as known, not added.
    insert.prepare(QStringLiteral("INSERT OR IGNORE INTO element_sets "
                                  "(catalog_number, name, line1, line2, epoch_ms, source, added_ms) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (const orbit::Tle* tle : usable) {
        // Values bind by position, so this order must match the column list above.
        insert.addBindValue(tle->catalogNumber);
        insert.addBindValue(QString::fromStdString(tle->name));
        insert.addBindValue(QString::fromStdString(tle->line1));
        insert.addBindValue(QString::fromStdString(tle->line2));
        insert.addBindValue(qint64(std::llround(tle->epochUnix * 1000)));
        insert.addBindValue(source);
        insert.addBindValue(addedMs);
        if (!insert.exec()) {
            result.status = db.statusOf(insert.lastError(), QStringLiteral("storing element sets"));
            insert.finish();
            connection.rollback();
            // The rollback also undid the earlier rows of this batch, so their counts go too; the
            // problems found stay.
            result.added = result.known = 0;
            return result;
        }
        (insert.numRowsAffected() > 0 ? result.added : result.known) += 1;
    }
    insert.finish();
    if (!connection.commit()) {
        result.status = db.statusOf(connection.lastError(), QStringLiteral("storing element sets"));
        // A failed commit can leave the transaction open, which would hinder the next one on this
        // connection.
        connection.rollback();
        result.added = result.known = 0;
    }
    return result;
}

std::optional<orbit::Tle> NewestElementSet(Database& db, int catalogNumber, Status* status)
{
    QSqlQuery query(db.connection());
    // With no number: the satellite of the set stored last.
    query.prepare(QStringLiteral(
        "SELECT name, line1, line2 FROM element_sets WHERE catalog_number = "
        "coalesce(nullif(?, 0), (SELECT catalog_number FROM element_sets ORDER BY added_ms DESC, id DESC LIMIT 1)) "
        "ORDER BY epoch_ms DESC, id DESC LIMIT 1"));
    // A 0 becomes NULL through nullif, so coalesce falls to the subquery. The newest epoch then
    // wins, even if an older set was stored later.
    query.addBindValue(catalogNumber);
    if (!query.exec()) {
        if (status)
            *status = db.statusOf(query.lastError(), QStringLiteral("reading element sets"));
        return std::nullopt;
    }
    // No matching row is not a failure: status stays untouched, which tells this case from an
    // error.
    if (!query.next())
        return std::nullopt;
    orbit::Tle tle;
    std::string error;
    // What was stored was checked; a set that fails now was changed behind our back.
    if (!orbit::ParseTle(query.value(0).toString().toStdString(), query.value(1).toString().toStdString(),
            query.value(2).toString().toStdString(), &tle, &error)) {
        if (status) {
            status->failure = Failure::Damaged;
            status->message = QStringLiteral("A stored element set in %1 is damaged: %2")
                                  .arg(db.path(), QString::fromStdString(error));
        }
        return std::nullopt;
    }
    return tle;
}

} // namespace orvanedec::history

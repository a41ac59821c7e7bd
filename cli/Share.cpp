// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli share: everything queued for the telemetry servers sent now,
// whatever its backoff, one line per request with its result.
#include "cli/HistoryCommands.h"

#include "share/ServerUrl.h"
#include "share/ShareQueue.h"
#include "share/ShareRound.h"
#include "share/ShareSettings.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTextStream>

#include <cstdio>

namespace orvanedec::cli {

namespace {

// Sends the queued frames to the telemetry servers once and ends with an exit code that scripts
// can test. RunSettings lays the command line over a copy of the stored settings and refuses bad
// values before the database is opened. RunShare then fills the queue and either describes the
// requests inside a transaction that is rolled back, or runs one ShareRound on the event loop
// until its finished signal quits that loop. The round's signals fill local counters, from which
// the exit code is chosen at the end.
constexpr int ExitAllElsewhere = 3;

// Words one answer for the line of its entry. Retry leaves the switch for the text after it, so
// each path returns a string, and with no default label a compiler can warn when an outcome is
// added.
QString OutcomeText(const share::Answer& answer)
{
    switch (answer.outcome) {
    case share::Outcome::Sent:
        return QStringLiteral("sent (%1)").arg(answer.message);
    case share::Outcome::Failed:
        return QStringLiteral("failed: %1").arg(answer.message);
    case share::Outcome::Retry:
        break;
    }
    return QStringLiteral("still queued: %1").arg(answer.message);
}

// The settings with this run's overrides; nothing after printing why.
std::optional<share::ShareSettings> RunSettings(const QCommandLineParser& parser)
{
    // Only read here: the overrides below change the local copy, so nothing from the command line
    // is written back.
    QSettings stored(share::SettingsOrganization(), QStringLiteral("orvanedec"));
    share::ShareSettings settings = share::ShareSettings::load(stored);
    // The addresses given replace the stored list as a whole. One --url with three stored servers
    // means one server for this run.
    if (parser.isSet(QStringLiteral("url")))
        settings.servers = parser.values(QStringLiteral("url"));
    if (parser.isSet(QStringLiteral("callsign")))
        settings.callsign = parser.value(QStringLiteral("callsign")).trimmed();
    if (parser.isSet(QStringLiteral("ca-file")))
        settings.caFile = parser.value(QStringLiteral("ca-file"));
    if (parser.isSet(QStringLiteral("norad"))) {
        // toInt gives 0 and a false flag for text that is no number, while "-5" parses and is
        // refused by the sign test.
        bool ok = false;
        settings.noradId = parser.value(QStringLiteral("norad")).toInt(&ok);
        if (!ok || settings.noradId <= 0) {
            PrintError(QStringLiteral("share: --norad '%1' is not a catalogue number")
                           .arg(parser.value(QStringLiteral("norad"))));
            return std::nullopt;
        }
    }
    const bool byLocator = parser.isSet(QStringLiteral("locator"));
    // Either degree option alone counts, so that a lone --lat is refused below instead of being
    // silently ignored.
    const bool byDegrees = parser.isSet(QStringLiteral("lat")) || parser.isSet(QStringLiteral("lon"));
    if (byLocator && byDegrees) {
        PrintError(QStringLiteral("share: give either --locator or --lat and --lon"));
        return std::nullopt;
    }
    if (byLocator) {
        const QString locator = parser.value(QStringLiteral("locator")).trimmed();
        settings.position = share::LocatorToPosition(locator);
        if (!settings.position) {
            PrintError(QStringLiteral("share: --locator '%1' is not a Maidenhead locator").arg(locator));
            return std::nullopt;
        }
    } else if (byDegrees) {
        bool latOk = false;
        bool lonOk = false;
        const share::GeoPosition position { parser.value(QStringLiteral("lat")).toDouble(&latOk),
            parser.value(QStringLiteral("lon")).toDouble(&lonOk) };
        // An option left out reads as an empty string, which fails to parse. This is how a missing
        // --lat or --lon is caught, together with values out of range.
        if (!latOk || !lonOk || !share::IsValidPosition(position)) {
            PrintError(QStringLiteral("share: --lat and --lon must both be given, in degrees (-90..90, -180..180)"));
            return std::nullopt;
        }
        settings.position = position;
    }
    // Every address is checked before anything connects anywhere.
    bool allowed = true;
    // The loop goes on after a bad address, so one run reports all of them.
    for (const QString& server : settings.servers) {
        const share::UrlCheck check = share::CheckServerUrl(server);
        if (!check.ok()) {
            PrintError(QStringLiteral("share: ") + check.error);
            allowed = false;
        }
    }
    if (!allowed)
        return std::nullopt;
    // Asked after the overrides, as an option may supply what the stored settings lack.
    if (const QString missing = settings.missing(); !missing.isEmpty()) {
        PrintError(QStringLiteral("share: nothing can be sent: %1 (set them in Settings > Sharing… or with "
                                  "--callsign, --locator or --lat/--lon, --norad and --url)")
                       .arg(missing));
        return std::nullopt;
    }
    return settings;
}

} // namespace

// Returns 2 for arguments or settings that cannot be used, and 1 when the database, the queue, the
// sender or the round fails or an entry stays unsent. It returns 3 when other senders held all
// there was, else 0, which includes an empty queue and a dry run without error.
int RunShare(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sends every frame queued for the telemetry servers now, whatever its next attempt, and prints one line per "
        "request with its result. The options override the settings for this run only."));
    parser.addOption(DatabaseOption());
    parser.addOptions({
        { QStringLiteral("dry-run"),
            QStringLiteral("Print the requests that would be sent; send nothing, change nothing.") },
        { QStringLiteral("since"), QStringLiteral("First queue every stored frame received since T (ISO 8601, UTC)."),
            QStringLiteral("T") },
        { QStringLiteral("retry-failed"), QStringLiteral("Queue the failed frames again.") },
        { QStringLiteral("url"),
            QStringLiteral("A server's address (https://, or http:// to a loopback address); repeat for more."),
            QStringLiteral("URL") },
        { QStringLiteral("callsign"), QStringLiteral("The station's call sign."), QStringLiteral("C") },
        { QStringLiteral("locator"), QStringLiteral("The station's Maidenhead locator."), QStringLiteral("L") },
        { QStringLiteral("lat"), QStringLiteral("The station's latitude in degrees, north positive."),
            QStringLiteral("D") },
        { QStringLiteral("lon"), QStringLiteral("The station's longitude in degrees, east positive."),
            QStringLiteral("D") },
        { QStringLiteral("norad"), QStringLiteral("The satellite's NORAD catalogue number."), QStringLiteral("N") },
        { QStringLiteral("ca-file"), QStringLiteral("PEM certificates to trust besides the system's."),
            QStringLiteral("F") },
    });
    if (!ParseArguments(parser, arguments))
        return 2;
    if (!parser.positionalArguments().isEmpty()) {
        PrintError(QStringLiteral("share: unexpected argument '%1'").arg(parser.positionalArguments().front()));
        return 2;
    }
    std::optional<QDateTime> since;
    if (parser.isSet(QStringLiteral("since"))) {
        // Parsed before the database is opened, so a mistyped time changes nothing there.
        since = ParseMoment(parser.value(QStringLiteral("since")), false);
        if (!since) {
            PrintError(QStringLiteral("share: --since '%1' is not an ISO 8601 date or time")
                           .arg(parser.value(QStringLiteral("since"))));
            return 2;
        }
    }
    const auto settings = RunSettings(parser);
    if (!settings)
        return 2;

    history::Database db;
    if (!OpenDatabase(db, parser))
        return 1;
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    // A dry run queues as a real one would, then takes it all back.
    if (dryRun)
        QSqlQuery(db.connection()).exec(QStringLiteral("BEGIN"));

    // Must come after the BEGIN above: what a dry run queues has to fall inside the transaction
    // for the ROLLBACK to remove it.
    share::ShareQueue queue(db);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A negative count means failure, and 0 new frames is still success. Each later step runs only
    // if the one before it worked, so the error printed below belongs to the step that failed.
    bool queued = queue.queueNewFrames(settings->servers, settings->enabled, now) >= 0;
    if (queued && since)
        queued = queue.queueSince(*since, settings->servers, now) >= 0;
    if (queued && parser.isSet(QStringLiteral("retry-failed")))
        queued = queue.retryFailed(settings->servers, now) >= 0;
    if (!queued) {
        PrintError(QStringLiteral("share: the queue in %1 cannot be used: %2").arg(db.path(), queue.error()));
        return 1;
    }

    QTextStream out(stdout);
    share::RoundSummary summary;
    int unsent = 0;
    // The last two flags are the dry run and sending without regard to backoff. The station
    // command passes false for the second, so its rounds respect the waiting times.
    const share::RoundOptions options { settings->station(), settings->servers, dryRun, true };
    if (dryRun) {
        summary = share::DryRun(queue, options, now);
        // The summary already holds its text in memory, so the queue can be put back before
        // anything is printed.
        QSqlQuery(db.connection()).exec(QStringLiteral("ROLLBACK"));
        out << summary.dryRun << summary.requests << (summary.requests == 1 ? " request" : " requests")
            << " would be sent; nothing was sent." << Qt::endl;
    } else {
        // The certificate file matters only from here on, so a dry run does not report a problem
        // with it.
        share::SenderOptions senderOptions;
        senderOptions.caFile = settings->caFile;
        share::Sender sender(senderOptions);
        if (const QString error = sender.prepare(); !error.isEmpty()) {
            PrintError(QStringLiteral("share: ") + error);
            return 1;
        }
        share::ShareRound round(queue, sender, [] { return QDateTime::currentDateTimeUtc(); });
        // Both handlers are connected before the round starts, or early results would be missed.
        // They capture locals by reference, which holds because exec() keeps this function on the
        // stack until the round is finished.
        QObject::connect(
            &round, &share::ShareRound::entryDone, [&](const share::QueueEntry& entry, const share::Answer& answer) {
                // Adds 1 for Failed and for Retry alike: answers of Sent, Retry and Failed leave
                // unsent at 2, and the command then returns 1.
                unsent += answer.outcome != share::Outcome::Sent;
                out << entry.receivedUtc.toString(Qt::ISODateWithMs) << ' ' << entry.server << ": "
                    << OutcomeText(answer) << Qt::endl;
            });
        QObject::connect(&round, &share::ShareRound::finished, [&](const share::RoundSummary& done) {
            // Copied out before quitting, since the lines after exec() read it.
            summary = done;
            QCoreApplication::quit();
        });
        round.start(options);
        QCoreApplication::exec();
        // "Nothing is queued" is kept for a round with no request, no unsent entry and nothing
        // held elsewhere. Otherwise it would contradict the lines already printed.
        if (summary.elsewhere > 0)
            out << summary.elsewhere << (summary.elsewhere == 1 ? " frame was" : " frames were")
                << " being sent by another orvanedec at the same time; left to it." << Qt::endl;
        else if (summary.requests == 0 && unsent == 0)
            out << "Nothing is queued." << Qt::endl;
    }
    if (!summary.error.isEmpty()) {
        PrintError(QStringLiteral("share: %1 (%2)").arg(summary.error, db.path()));
        return 1;
    }
    // Tested before the code for other senders, so an unsent entry outranks it. With one request
    // sent and two frames held elsewhere, both tests fail and the result is 0.
    if (unsent > 0)
        return 1;
    // Nothing went out, as another sender had it all: scripts can tell this from success.
    if (!dryRun && summary.requests == 0 && summary.elsewhere > 0)
        return ExitAllElsewhere;
    return 0;
}

} // namespace orvanedec::cli

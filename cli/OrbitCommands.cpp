// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli passes, doppler and tle: when the satellite is up, the tone
// its Doppler shift makes, and the element sets that tell both.
#include "cli/OrbitOptions.h"

#include "cli/HistoryCommands.h"

#include "history/ElementSets.h"
#include "history/StationLog.h"
#include "orbit/Doppler.h"
#include "orbit/Passes.h"
#include "receive/ExpectedTone.h"
#include "share/ElementSetDownload.h"
#include "share/ShareSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTextStream>

#include <cmath>
#include <cstdio>

namespace orvanedec::cli {

namespace {

// Predicts a satellite's passes and Doppler curves for a ground station, and stores the element
// sets this needs. The passes and doppler commands check their own numbers, then hand the parser
// to PrepareOrbit, which gathers start time, station and element set and builds the predictor they
// search with. The tle command fills the database from which ElementSet takes its newest set. The
// helpers that read options print their own message and return nothing on failure, so callers only
// pass the failure on. Wrong arguments found by a command itself return 2, failed preparation 1.
QString Utc(double unixSeconds)
{
    return QString::fromStdString(orbit::FormatUtc(unixSeconds));
}

QString IsoUtc(double unixSeconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(unixSeconds * 1000)), Qt::UTC)
        .toString(Qt::ISODateWithMs);
}

// QSettings can be neither copied nor moved. The unnamed value returned here is built straight in
// the caller's variable; giving it a name first would not compile.
QSettings StoredSettings()
{
    return QSettings(share::SettingsOrganization(), QStringLiteral("orvanedec"));
}

} // namespace

// The two flags leave options out for commands that have no use for them. Without withFrom a
// caller can hand PrepareOrbit its time directly. Without withDatabase it still needs a --db from
// elsewhere if ElementSet is to open the database, which happens whenever --tle is not given.
void OrbitOptions::addTo(QCommandLineParser& parser) const
{
    if (withDatabase)
        parser.addOption(DatabaseOption());
    for (const auto* option : { &tle, &satellite, &locator, &lat, &lon, &alt })
        parser.addOption(*option);
    if (withFrom) {
        parser.addOption(from);
        parser.addOption(json);
    }
}

namespace {

// Reads an option as a finite double. An option that was not given yields its default value, so
// the defaults pass through the same check as typed text.
std::optional<double> Number(const QCommandLineParser& parser, const QCommandLineOption& option, const QString& command)
{
    bool ok = false;
    const double value = parser.value(option).toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        PrintError(QStringLiteral("%1: --%2 '%3' is not a number")
                       .arg(command, option.names().constFirst(), parser.value(option)));
        return std::nullopt;
    }
    return value;
}

// The moment the search begins, in Unix seconds: --from if it is given, otherwise now.
std::optional<double> StartTime(const QCommandLineParser& parser, const OrbitOptions& o, const QString& command)
{
    if (!parser.isSet(o.from))
        return QDateTime::currentMSecsSinceEpoch() / 1000.0;
    // A time of day counts; a date alone is its midnight, UTC.
    const QString text = parser.value(o.from).trimmed();
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    // A text without a zone is parsed as local time. setTimeSpec() changes the label and not the
    // clock reading, so 2026-12-20T12:00 means 12:00 UTC on every machine. A text with Z or an
    // offset is not local time and keeps its own zone.
    if (moment.isValid() && moment.timeSpec() == Qt::LocalTime)
        moment.setTimeSpec(Qt::UTC);
    if (!moment.isValid()) {
        // A second chance for texts that Qt's parser refuses; end is false, so a date alone stays
        // the start of its day.
        if (const auto day = ParseMoment(text, false))
            moment = *day;
    }
    if (!moment.isValid()) {
        PrintError(
            QStringLiteral("%1: --from '%2' is not an ISO 8601 date or time").arg(command, parser.value(o.from)));
        return std::nullopt;
    }
    return moment.toMSecsSinceEpoch() / 1000.0;
}

// Finds the station in a fixed order: --lat and --lon, then --locator, then the locator stored in
// Sharing, then the position stored there. The altitude comes from --alt in each case, so a bad
// one fails before any of them is looked at.
std::optional<orbit::GroundStation> Station(
    const QCommandLineParser& parser, const OrbitOptions& o, const QString& command)
{
    const auto altitude = Number(parser, o.alt, command);
    if (!altitude)
        return std::nullopt;
    // One of the two is enough to choose degrees. A lone --lat then gets the "go together" message
    // instead of being dropped in favour of a locator.
    const bool byDegrees = parser.isSet(o.lat) || parser.isSet(o.lon);
    if (byDegrees && parser.isSet(o.locator)) {
        PrintError(QStringLiteral("%1: give either --locator or --lat and --lon").arg(command));
        return std::nullopt;
    }
    std::string error;
    std::optional<orbit::GroundStation> station;
    if (byDegrees) {
        if (!parser.isSet(o.lat) || !parser.isSet(o.lon)) {
            PrintError(QStringLiteral("%1: --lat and --lon go together").arg(command));
            return std::nullopt;
        }
        // Both are read before either is tested, so two bad values are reported in one run.
        const auto lat = Number(parser, o.lat, command);
        const auto lon = Number(parser, o.lon, command);
        if (!lat || !lon)
            return std::nullopt;
        station = orbit::GroundStation::Create({ *lat, *lon, *altitude }, &error);
    } else {
        QString locator = parser.value(o.locator).trimmed();
        // Also true for --locator with nothing but blanks, which therefore counts as not given.
        if (locator.isEmpty()) {
            QSettings stored = StoredSettings();
            const share::ShareSettings sharing = share::ShareSettings::load(stored);
            if (!sharing.locator.isEmpty()) {
                locator = sharing.locator;
            } else if (sharing.position) {
                station = orbit::GroundStation::Create(
                    { sharing.position->latitude, sharing.position->longitude, *altitude }, &error);
            } else {
                PrintError(QStringLiteral("%1: no station: give --locator or --lat and --lon, or set the position "
                                          "in Sharing")
                               .arg(command));
                return std::nullopt;
            }
        }
        // Two cases must skip this: a station already made from the stored position, and one that
        // failed there and left its reason in error. In both the locator is empty, and parsing it
        // would replace the real result with a complaint about the locator.
        if (!station && error.empty())
            station = orbit::GroundStation::FromLocator(locator.toStdString(), *altitude, &error);
    }
    if (!station)
        PrintError(QStringLiteral("%1: %2").arg(command, QString::fromStdString(error)));
    return station;
}

// Chooses one element set, from the --tle file if it is given and from the database otherwise. A
// number from --satellite is a demand: no set of another satellite will do. The number stored in
// Sharing is only a preference, and both branches fall back when they hold nothing for it.
std::optional<orbit::Tle> ElementSet(const QCommandLineParser& parser, const OrbitOptions& o, const QString& command)
{
    int catalog = 0;
    if (parser.isSet(o.satellite)) {
        bool ok = false;
        catalog = parser.value(o.satellite).toInt(&ok);
        // 0 is refused because the lookup below uses it to mean no particular satellite; from
        // --satellite it would silently match another one.
        if (!ok || catalog <= 0) {
            PrintError(QStringLiteral("%1: --satellite '%2' is not a catalogue number")
                           .arg(command, parser.value(o.satellite)));
            return std::nullopt;
        }
    } else {
        QSettings stored = StoredSettings();
        catalog = share::ShareSettings::load(stored).noradId;
    }
    if (parser.isSet(o.tle)) {
        QFile file(parser.value(o.tle));
        if (!file.open(QIODevice::ReadOnly)) {
            PrintError(QStringLiteral("%1: cannot read %2: %3").arg(command, file.fileName(), file.errorString()));
            return std::nullopt;
        }
        const QByteArray text = file.read(16 << 20);
        const orbit::TleSet set = orbit::ParseTleText(std::string_view(text.constData(), std::size_t(text.size())));
        // Bad entries are reported but do not end the command; the sets that could be parsed are
        // still searched.
        for (const auto& problem : set.problems) {
            PrintError(QStringLiteral("%1: %2, line %3: %4")
                           .arg(command, file.fileName(), QString::number(problem.line),
                               QString::fromStdString(problem.message)));
        }
        // A number that the file does not hold falls back to its first set only when none was asked for.
        for (const orbit::Tle& tle : set.tles) {
            // The first match in the file's order is taken; epochs are not compared here, unlike
            // the database lookup for the newest set.
            if (tle.catalogNumber == catalog)
                return tle;
        }
        if (!set.tles.empty() && !parser.isSet(o.satellite))
            return set.tles.front();
        // Also reached when the file has good sets but none of the satellite asked for; the number
        // is then added to the message.
        PrintError(QStringLiteral("%1: %2 holds no usable element set%3")
                       .arg(command, file.fileName(),
                           parser.isSet(o.satellite) ? QStringLiteral(" of %1").arg(catalog) : QString()));
        return std::nullopt;
    }
    history::Database db;
    if (!OpenDatabase(db, parser))
        return std::nullopt;
    history::Status status;
    auto tle = history::NewestElementSet(db, catalog, &status);
    // The second lookup runs only if the first one worked and found nothing. With catalog already
    // 0 it would repeat the same query, and with --satellite it would answer for a satellite
    // nobody asked for.
    if (!tle && catalog != 0 && !parser.isSet(o.satellite) && status.ok())
        tle = history::NewestElementSet(db, 0, &status); // Sharing's number may be of another satellite
    // An empty tle alone does not tell a failed query from an empty table; status does, and is
    // tested first so that a database error is not reported as a missing set.
    if (!status.ok()) {
        PrintError(status.message);
        return std::nullopt;
    }
    if (!tle) {
        PrintError(QStringLiteral("%1: no element set is stored%2; import one with 'orvanedec-cli tle import FILE' "
                                  "or give --tle FILE")
                       .arg(command, catalog ? QStringLiteral(" for %1").arg(catalog) : QString()));
    }
    return tle;
}

} // namespace

// Collects what a prediction needs and stops at the first part that fails, whose helper has
// already printed why. A caller that passes at fixes the moment itself, and --from is then not
// read. On success the result holds the element set, the predictor and the start time together.
std::optional<OrbitSetup> PrepareOrbit(
    const QCommandLineParser& parser, const OrbitOptions& o, const QString& command, std::optional<double> at)
{
    const auto from = at ? at : StartTime(parser, o, command);
    if (!from)
        return std::nullopt;
    const auto station = Station(parser, o, command);
    if (!station)
        return std::nullopt;
    const auto tle = ElementSet(parser, o, command);
    if (!tle)
        return std::nullopt;
    QString why;
    bool tooOld = false;
    auto predictor = receive::PredictorAt(*tle, *station, *from, &why, &tooOld);
    if (!predictor) {
        // An element set too far from the wanted time cannot be used at all. The advice to fetch a
        // new one is added only for that cause, as it would not help with others.
        PrintError(QStringLiteral("%1: %2%3")
                       .arg(command, why,
                           tooOld ? QStringLiteral("; fetch a fresh one with 'orvanedec-cli tle update'") : QString()));
        return std::nullopt;
    }
    const QString stale = history::StaleMessage(*tle, *from);
    // Only a warning: the predictor was built, so the command goes on with the ageing set.
    if (!stale.isEmpty())
        PrintError(QStringLiteral("%1: %2").arg(command, stale));
    // The start time goes along so that callers search from the very moment the element set was
    // checked against; reading the clock again would give a later one.
    return OrbitSetup { *tle, std::move(predictor), *from };
}

namespace {

QJsonObject PassJson(const orbit::Pass& p)
{
    return { { "aos", IsoUtc(p.aosUnix) }, { "tca", IsoUtc(p.tcaUnix) }, { "los", IsoUtc(p.losUnix) },
        { "max_elevation_time", IsoUtc(p.maxElevationUnix) }, { "max_elevation_deg", p.maxElevationDeg },
        { "aos_azimuth_deg", p.aosAzimuthDeg }, { "los_azimuth_deg", p.losAzimuthDeg },
        { "duration_s", p.durationSeconds() } };
}

QString Duration(double seconds)
{
    const int s = int(std::lround(seconds));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The sign becomes a letter, hence fabs(): latitude -33.8688 and longitude 151.2093 at 58 m print
// as 33.869°S 151.209°E, 58 m. Zero counts as N and E.
QString StationText(const orbit::GroundStation& station)
{
    const auto& p = station.position();
    return QStringLiteral("%1°%2 %3°%4, %5 m")
        .arg(std::fabs(p.latitudeDeg), 0, 'f', 3)
        .arg(p.latitudeDeg < 0 ? QStringLiteral("S") : QStringLiteral("N"))
        .arg(std::fabs(p.longitudeDeg), 0, 'f', 3)
        .arg(p.longitudeDeg < 0 ? QStringLiteral("W") : QStringLiteral("E"))
        .arg(p.altitudeM, 0, 'f', 0);
}

namespace {

// Lists passes from the history instead of predicting them, so it needs neither station nor
// element set.
int PrintReceivedPasses(const QCommandLineParser& parser)
{
    // Has to come before OpenDatabase, which would otherwise create the folder and an empty
    // database for a command that only reads.
    if (!DatabaseFolderExists(parser, QStringLiteral("passes")))
        return 1;
    history::Database db;
    if (!OpenDatabase(db, parser, true))
        return 1;
    QTextStream out(stdout);
    history::Status status;
    // A history from before the station kept its passes has none to show.
    const QList<history::ReceivedPass> passes
        = db.schemaVersion() < 8 ? QList<history::ReceivedPass> {} : history::ReceivedPasses(db, &status);
    if (!status.ok()) {
        PrintError(QStringLiteral("passes: %1").arg(status.message));
        return 1;
    }
    // An empty history is a normal answer and not a failure; the status stays 0.
    if (passes.isEmpty())
        out << "No passes received yet.\n";
    for (const history::ReceivedPass& pass : passes)
        out << pass.aosUtc.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")) << "  " << pass.satellite << "  max "
            << QString::number(pass.maxElevationDeg, 'f', 1) << "°  frames " << pass.whole << " whole, " << pass.partial
            << " partial"
            << (pass.bestSnrDb ? QStringLiteral("  best SNR %1 dB").arg(*pass.bestSnrDb, 0, 'f', 1) : QString())
            << (pass.fault.isEmpty() ? QString() : QStringLiteral("  fault: ") + pass.fault) << '\n';
    // The text stream has a buffer of its own. It is emptied first, so that FinishOutput's check
    // of standard output covers these lines too.
    out.flush();
    return FinishOutput(QStringLiteral("passes"), 0);
}

} // namespace

// Predicts the passes from the start time over --days and prints them as a table or JSON. Passes
// found before a prediction error are still printed, and the status is then 1.
int RunPasses(const QStringList& arguments)
{
    const QString command = QStringLiteral("passes");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lists the satellite's passes over the station: AOS, closest approach and LOS (UTC), the "
                       "highest elevation and the azimuths of rise and set."));
    const OrbitOptions o;
    o.addTo(parser);
    const QCommandLineOption days(QStringLiteral("days"), QStringLiteral("How many days ahead (default 2)."),
        QStringLiteral("N"), QStringLiteral("2"));
    const QCommandLineOption minEl(QStringLiteral("min-el"),
        QStringLiteral("Only passes whose highest elevation reaches DEG degrees (default 0)."), QStringLiteral("DEG"),
        QStringLiteral("0"));
    const QCommandLineOption received(QStringLiteral("received"),
        QStringLiteral("Instead: the passes the unattended station received, one line each (AOS, highest "
                       "elevation, frames whole and partial, any fault)."));
    parser.addOption(days);
    parser.addOption(minEl);
    parser.addOption(received);
    if (!ParseArguments(parser, arguments))
        return 2;
    // Decided before the numbers are read and the orbit is prepared, since --received uses none of
    // them.
    if (parser.isSet(received))
        return PrintReceivedPasses(parser);
    const auto dayCount = Number(parser, days, command);
    const auto minimum = Number(parser, minEl, command);
    if (!dayCount || !minimum)
        return 2;
    // The upper limit bounds the search: 60 days is 5,184,000 s of orbit. Fractions are allowed,
    // so 0.5 looks twelve hours ahead.
    if (*dayCount <= 0 || *dayCount > 60) {
        PrintError(QStringLiteral("passes: --days must be more than 0 and at most 60"));
        return 2;
    }
    // 90 itself is refused, because a pass would have to go exactly through the zenith to reach
    // it.
    if (*minimum < 0 || *minimum >= 90) {
        PrintError(QStringLiteral("passes: --min-el must be from 0 up to 90 degrees"));
        return 2;
    }
    const auto setup = PrepareOrbit(parser, o, command);
    if (!setup)
        return 1;
    const double to = setup->from + *dayCount * 86400;
    // The list can hold both passes and an error, so error is looked at separately after the
    // output.
    const orbit::PassList list = setup->predictor->find(setup->from, to, *minimum);

    QTextStream out(stdout);
    if (parser.isSet(o.json)) {
        QJsonArray passes;
        for (const orbit::Pass& p : list.passes)
            passes.append(PassJson(p));
        const auto& where = setup->predictor->station().position();
        QJsonObject document { { "satellite", QString::fromStdString(setup->tle.name) },
            { "catalog_number", setup->tle.catalogNumber }, { "epoch", IsoUtc(setup->tle.epochUnix) },
            { "station",
                QJsonObject { { "latitude_deg", where.latitudeDeg }, { "longitude_deg", where.longitudeDeg },
                    { "altitude_m", where.altitudeM } } },
            { "from", IsoUtc(setup->from) }, { "to", IsoUtc(to) }, { "min_elevation_deg", *minimum },
            { "passes", passes } };
        // The document itself tells that the list may be cut short, for a program that reads
        // standard output but not stderr.
        if (list.error != orbit::Sgp4Error::None)
            document.insert("error", QString::fromStdString(list.message()));
        out << QJsonDocument(document).toJson(QJsonDocument::Indented);
    } else {
        // All values go in with one arg() call. In a chain, a satellite name holding "%3" would
        // have a later value put into it.
        out << QStringLiteral("Passes of %1 over %2, %3 to %4, highest elevation at least %5°\n")
                   .arg(history::SatelliteName(setup->tle), StationText(setup->predictor->station()), Utc(setup->from),
                       Utc(to), QString::number(*minimum));
        if (list.passes.empty()) {
            out << QStringLiteral("No pass.\n");
        } else {
            out << QStringLiteral("  #  AOS (UTC)            TCA       LOS       Max el  AOS az  LOS az  Duration\n");
            int n = 0;
            for (const orbit::Pass& p : list.passes) {
                // The cuts rely on a text laid out like "2026-12-20 14:03:20 UTC": chopped(4)
                // drops the zone, and mid(11, 8) keeps 14:03:20. TCA and LOS show no date, so in a
                // pass over midnight they belong to the day after AOS when their time is the
                // smaller one.
                out << QStringLiteral("%1  %2  %3  %4  %5°  %6°  %7°  %8\n")
                           .arg(++n, 3)
                           .arg(Utc(p.aosUnix).chopped(4), Utc(p.tcaUnix).mid(11, 8), Utc(p.losUnix).mid(11, 8))
                           .arg(p.maxElevationDeg, 5, 'f', 1)
                           .arg(p.aosAzimuthDeg, 5, 'f', 0)
                           .arg(p.losAzimuthDeg, 5, 'f', 0)
                           .arg(Duration(p.durationSeconds()), 8);
            }
        }
    }
    // Flushed before a possible error message, so that on a terminal the message follows the
    // table.
    out.flush();
    if (list.error != orbit::Sgp4Error::None) {
        PrintError(QStringLiteral("passes: %1").arg(QString::fromStdString(list.message())));
        return 1;
    }
    return 0;
}

// Finds the pass asked for, then samples its Doppler curve each second. The plan decides what
// varies: with a fixed dial the tone drifts, and without one the dial moves to hold the tone at
// the pitch.
int RunDoppler(const QStringList& arguments)
{
    const QString command = QStringLiteral("doppler");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The Doppler curve of a pass, one line a second from AOS to LOS: the received frequency of "
                       "the downlink and, for a fixed dial, the audio tone; without --dial, the dial that keeps the "
                       "tone at the pitch."));
    const OrbitOptions o;
    o.addTo(parser);
    const QCommandLineOption downlink(
        QStringLiteral("downlink"), QStringLiteral("The satellite's downlink frequency."), QStringLiteral("HZ"));
    const QCommandLineOption dial(QStringLiteral("dial"),
        QStringLiteral("A fixed dial frequency (default: one that follows the shift)."), QStringLiteral("HZ"));
    const QCommandLineOption pitch(QStringLiteral("pitch"),
        QStringLiteral("The audio tone a corrected dial keeps (default 700)."), QStringLiteral("HZ"),
        QStringLiteral("700"));
    const QCommandLineOption lsb(QStringLiteral("lsb"), QStringLiteral("Receive on the lower sideband."));
    const QCommandLineOption pass(QStringLiteral("pass"),
        QStringLiteral("Which pass, counting from 1 as 'passes' lists them (default 1: the one under way or next)."),
        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption minEl(QStringLiteral("min-el"),
        QStringLiteral("Count only passes whose highest elevation reaches DEG degrees (default 0)."),
        QStringLiteral("DEG"), QStringLiteral("0"));
    for (const auto* option : { &downlink, &dial, &pitch, &lsb, &pass, &minEl })
        parser.addOption(*option);
    if (!ParseArguments(parser, arguments))
        return 2;
    if (!parser.isSet(downlink)) {
        PrintError(QStringLiteral("doppler: --downlink HZ is needed"));
        return 2;
    }
    orbit::DopplerPlan plan;
    const auto downlinkHz = Number(parser, downlink, command);
    const auto pitchHz = Number(parser, pitch, command);
    const auto minimum = Number(parser, minEl, command);
    if (!downlinkHz || !pitchHz || !minimum)
        return 2;
    // The lower bound catches a frequency typed in MHz: 437.5 is refused, 437500000 is accepted.
    if (*downlinkHz < 1e6 || *downlinkHz > 300e9) {
        PrintError(QStringLiteral("doppler: --downlink must be a frequency in Hz, from 1 MHz to 300 GHz"));
        return 2;
    }
    plan.downlinkHz = *downlinkHz;
    plan.pitchHz = *pitchHz;
    plan.sideband = parser.isSet(lsb) ? orbit::Sideband::Lower : orbit::Sideband::Upper;
    // fixedDialHz stays empty without --dial, and that emptiness is what selects the dial that
    // follows the shift.
    if (parser.isSet(dial)) {
        const auto dialHz = Number(parser, dial, command);
        if (!dialHz)
            return 2;
        plan.fixedDialHz = *dialHz;
    }
    bool ok = false;
    const int index = parser.value(pass).toInt(&ok);
    // ok is needed as well as the range: toInt() gives 0 for a text that is no number. The upper
    // bound also limits the search, which grows by a day with each pass.
    if (!ok || index < 1 || index > 500) {
        PrintError(QStringLiteral("doppler: --pass must be a number from 1 to 500"));
        return 2;
    }
    const auto setup = PrepareOrbit(parser, o, command);
    if (!setup)
        return 1;
    // Passes a day apart at most: look far enough ahead for the one asked for.
    const orbit::PassList list = setup->predictor->find(setup->from, setup->from + (index + 1) * 86400.0, *minimum);
    // For --pass 3 the search covers 4 days, or 345,600 s. A prediction error counts here only if
    // it left too few passes; one that came after the wanted pass does not matter.
    if (qsizetype(list.passes.size()) < index) {
        PrintError(list.error != orbit::Sgp4Error::None
                ? QStringLiteral("doppler: %1").arg(QString::fromStdString(list.message()))
                : QStringLiteral("doppler: there are only %1 passes in the %2 days after %3")
                      .arg(list.passes.size())
                      .arg(index + 1)
                      .arg(Utc(setup->from)));
        return 1;
    }
    // --pass counts from 1 as the table of passes does, the vector from 0. The numbers agree only
    // for the same start time, station, element set and --min-el.
    const orbit::Pass& chosen = list.passes[std::size_t(index - 1)];
    orbit::Sgp4Error error = orbit::Sgp4Error::None;
    // The step is 1.0 s. An error is kept until the end, so that the points worked out before it
    // are still printed.
    const auto curve = orbit::DopplerCurve(*setup->predictor, chosen.aosUnix, chosen.losUnix, 1.0, plan, &error);

    QTextStream out(stdout);
    if (parser.isSet(o.json)) {
        QJsonArray points;
        for (const auto& p : curve) {
            points.append(QJsonObject { { "time", IsoUtc(p.unixSeconds) }, { "azimuth_deg", p.look.azimuthDeg },
                { "elevation_deg", p.look.elevationDeg }, { "range_km", p.look.rangeKm },
                { "range_rate_km_s", p.look.rangeRateKmS }, { "received_hz", p.receivedHz }, { "dial_hz", p.dialHz },
                { "tone_hz", p.toneHz }, { "tone_rate_hz_s", p.toneRateHzS } });
        }
        out << QJsonDocument(
            QJsonObject { { "satellite", QString::fromStdString(setup->tle.name) },
                { "catalog_number", setup->tle.catalogNumber }, { "downlink_hz", plan.downlinkHz },
                { "sideband", parser.isSet(lsb) ? "lower" : "upper" }, { "fixed_dial", plan.fixedDialHz.has_value() },
                { "pass", PassJson(chosen) }, { "points", points } })
                   .toJson(QJsonDocument::Indented);
    } else {
        // One arg() call for all eight values, because the satellite's name is free text and could
        // hold a place holder.
        out << QStringLiteral("Pass %1 of %2: AOS %3, LOS %4, highest %5°; downlink %6 Hz, %7 sideband, %8\n")
                   .arg(QString::number(index), history::SatelliteName(setup->tle), Utc(chosen.aosUnix),
                       Utc(chosen.losUnix), QString::number(chosen.maxElevationDeg, 'f', 1),
                       QString::number(plan.downlinkHz, 'f', 0),
                       parser.isSet(lsb) ? QStringLiteral("lower") : QStringLiteral("upper"),
                       plan.fixedDialHz ? QStringLiteral("dial fixed at %1 Hz").arg(*plan.fixedDialHz, 0, 'f', 0)
                                        : QStringLiteral("dial following the shift"));
        out << QStringLiteral("Time (UTC)  Az     El     Range km  Received Hz     Shift Hz  Dial Hz         Tone Hz  "
                              "Hz/s\n");
        for (const auto& p : curve) {
            // The shift column is received less downlink: 437509000.0 for a downlink of 437500000
            // prints 9000.0. It is positive while the satellite comes nearer and negative once it
            // moves away. The widths match the heading above and have to change with it.
            out << QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8  %9\n")
                       .arg(Utc(p.unixSeconds).mid(11, 8))
                       .arg(p.look.azimuthDeg, 5, 'f', 1)
                       .arg(p.look.elevationDeg, 5, 'f', 1)
                       .arg(p.look.rangeKm, 8, 'f', 1)
                       .arg(p.receivedHz, 14, 'f', 1)
                       .arg(p.receivedHz - plan.downlinkHz, 8, 'f', 1)
                       .arg(p.dialHz, 14, 'f', 1)
                       .arg(p.toneHz, 7, 'f', 1)
                       .arg(p.toneRateHzS, 5, 'f', 1);
        }
    }
    out.flush();
    // Tested after the output, as in passes: what was printed stands, but the status is 1.
    if (error != orbit::Sgp4Error::None) {
        PrintError(QStringLiteral("doppler: %1").arg(QString::fromUtf8(orbit::Sgp4ErrorMessage(error))));
        return 1;
    }
    return 0;
}

// The common end of import and update. Refused sets go to stderr one by one, then the counts to
// standard output. A database failure returns before the counts, so that they are not printed for
// a store that failed.
int Report(const history::ElementSetImport& result, const QString& from)
{
    for (const QString& problem : result.problems)
        PrintError(QStringLiteral("tle: %1: %2").arg(from, problem));
    if (!result.status.ok()) {
        PrintError(result.status.message);
        return 1;
    }
    // One arg() for all: an address's own "%3" must not be taken for a place holder.
    QTextStream(stdout) << QStringLiteral("%1: %2 element sets stored, %3 already known, %4 refused\n")
                               .arg(from, QString::number(result.added), QString::number(result.known),
                                   QString::number(result.problems.size()));
    // One refused set is enough for status 1, although the good sets of the same text are stored.
    return result.problems.isEmpty() ? 0 : 1;
}

int RunTleImport(QCommandLineParser& parser)
{
    // The first positional argument is the word import itself, so the files begin at the second.
    const QStringList files = parser.positionalArguments().mid(1);
    if (files.size() != 1) {
        PrintError(QStringLiteral("tle import: give one FILE, or - for standard input"));
        return 2;
    }
    QFile file;
    if (files[0] == QLatin1String("-")) {
        if (!file.open(stdin, QIODevice::ReadOnly)) {
            PrintError(QStringLiteral("tle import: cannot read standard input"));
            return 1;
        }
    } else {
        file.setFileName(files[0]);
        if (!file.open(QIODevice::ReadOnly)) {
            PrintError(QStringLiteral("tle import: cannot read %1: %2").arg(files[0], file.errorString()));
            return 1;
        }
    }
    // One byte more than the limit is asked for. A file of exactly 16,777,216 bytes passes, while
    // a longer one shows itself by that extra byte without being read to its end.
    const QByteArray text = file.read((16 << 20) + 1);
    if (text.size() > (16 << 20)) {
        PrintError(
            QStringLiteral("tle import: %1 is larger than 16 MB; that is no file of element sets").arg(files[0]));
        return 1;
    }
    // Opened only after the text is in hand, so an unreadable or oversized file does not touch the
    // database.
    history::Database db;
    if (!OpenDatabase(db, parser))
        return 1;
    const QString source = files[0] == QLatin1String("-") ? QStringLiteral("standard input") : files[0];
    return Report(history::StoreElementSets(db, text, source, QDateTime::currentMSecsSinceEpoch() / 1000.0), source);
}

// Fetches element sets from --url, or from the address remembered earlier, and stores them as an
// import would. The network call is asynchronous, so a local event loop holds the function until
// the answer is there.
int RunTleUpdate(QCommandLineParser& parser, const QCommandLineOption& url, const QCommandLineOption& caFile)
{
    QSettings stored = StoredSettings();
    const QString address = parser.isSet(url) ? parser.value(url).trimmed() : share::ElementSetAddress(stored);
    if (address.isEmpty()) {
        PrintError(QStringLiteral("tle update: no address to fetch element sets from is set; give one with --url "
                                  "(it is remembered)"));
        return 2;
    }
    // Opened before the download, so that no request is sent when there is nowhere to store the
    // answer.
    history::Database db;
    if (!OpenDatabase(db, parser))
        return 1;
    share::DownloadOptions options;
    options.caFile = parser.value(caFile);
    QNetworkAccessManager network;
    // With no cookie jar, the request neither sends nor keeps cookies.
    network.setCookieJar(nullptr);
    QEventLoop loop;
    share::Download download;
    // The result is copied out because the reference belongs to the caller of the lambda. The
    // callback has to come while exec() is running: a quit() before that is not remembered, and
    // the loop would wait on.
    share::DownloadElementSets(network, address, options, [&](const share::Download& d) {
        download = d;
        loop.quit();
    });
    loop.exec();
    if (!download.error.isEmpty()) {
        PrintError(QStringLiteral("tle update: %1").arg(download.error));
        return 1;
    }
    const int status = Report(
        history::StoreElementSets(db, download.body, address, QDateTime::currentMSecsSinceEpoch() / 1000.0), address);
    // Remembered only after a download that worked, so a mistyped address does not replace the one
    // stored before. Refused sets do not prevent it, since the address itself did answer.
    if (parser.isSet(url))
        share::SetElementSetAddress(stored, address);
    return status;
}

// Sends the command on to import or update by its first word; --url and --ca-file are defined for
// both but handed only to update.
int RunTle(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Keeps the satellite's element sets in the history database.\n"
                       "  tle import FILE    stores the sets of a file (- reads a paste from standard input)\n"
                       "  tle update         fetches the sets from the address given once with --url; nothing is "
                       "fetched until one is given"));
    parser.addOption(DatabaseOption());
    const QCommandLineOption url(QStringLiteral("url"),
        QStringLiteral("With update: fetch from this HTTPS address (plain HTTP only to a loopback address), and "
                       "remember it."),
        QStringLiteral("URL"));
    const QCommandLineOption caFile(QStringLiteral("ca-file"),
        QStringLiteral("With update: PEM certificates to trust besides the system's."), QStringLiteral("FILE"));
    parser.addOption(url);
    parser.addOption(caFile);
    parser.addPositionalArgument(QStringLiteral("import|update"), QStringLiteral("What to do."));
    if (!ParseArguments(parser, arguments))
        return 2;
    // value(0) is an empty string when no word was given, which matches neither command and ends
    // in the message below.
    const QString what = parser.positionalArguments().value(0);
    if (what == QLatin1String("import"))
        return RunTleImport(parser);
    // update takes no further words. A stray one falls through to the message, while import checks
    // the number of its files itself.
    if (what == QLatin1String("update") && parser.positionalArguments().size() == 1)
        return RunTleUpdate(parser, url, caFile);
    PrintError(QStringLiteral("tle: say 'import FILE' or 'update'"));
    return 2;
}

} // namespace

// The functions that do the work have internal linkage; the wrappers from here on are what other
// source files can call.
int RunPassesCommand(const QStringList& arguments)
{
    return RunPasses(arguments);
}

int RunDopplerCommand(const QStringList& arguments)
{
    return RunDoppler(arguments);
}

int RunTleCommand(const QStringList& arguments)
{
    return RunTle(arguments);
}

} // namespace orvanedec::cli

// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli tle, passes and doppler run as processes, with the tests' own
// server on loopback for the downloads.
#include "LoopbackServer.h"
#include "history/Database.h"
#include "orbit/Passes.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using orvanedec::test::LoopbackServer;
using orvanedec::test::ProcessEventsUntil;
using orvanedec::test::Reply;
namespace orbit = orvanedec::orbit;

namespace {

// Runs the tle, passes and doppler commands as child processes and compares what they print and
// store with the orbit library called directly and with the database itself. The fixture gives
// each test a temporary directory whose database and settings folder its runs share, so a set
// imported by one run is there for the next to predict from. Element sets get their epoch from one
// fixed moment, which keeps repeated sets identical. While a process runs, the test's event loop
// turns, so that the loopback server can answer its downloads.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// A sun-synchronous orbit, its epoch moved to daysAgo before now, so that the
// tests do not age with the calendar.
// One moment for all of a test, so that a set written twice is the same set.
const QDateTime Now = QDateTime::currentDateTimeUtc();

// Puts a new epoch into the first element line and renews the checksum; the line must have its
// full 69 characters. The epoch takes 14 characters from index 18: two digits of the year, then
// the day of the year counted from 1, with its fraction. Noon UTC on 16 December 2026 gives
// 26350.50000000.
std::string FreshLine(std::string line, double daysAgo)
{
    const QDateTime epoch = Now.addSecs(qint64(-daysAgo * 86400));
    const double day = epoch.date().dayOfYear() + epoch.time().msecsSinceStartOfDay() / 86400000.0;
    // The zero padding holds the field at 14 characters on any day: 06:00 on 5 January gives
    // 005.25000000 after the year. A shorter field would move all the columns behind it.
    const std::string field = QStringLiteral("%1%2")
                                  .arg(epoch.date().year() % 100, 2, 10, QLatin1Char('0'))
                                  .arg(day, 12, 'f', 8, QLatin1Char('0'))
                                  .toStdString();
    line.replace(18, 14, field);
    // The sum covers the epoch, so it can only be taken after the replacement.
    line[68] = char('0' + orbit::TleChecksum(line));
    return line;
}

const std::string Line1 = "1 90001U 26001A   26350.25000000  .00000089  00000-0  61234-4 0  9999";
const std::string Line2 = "2 90001  98.7412 321.4521 0013872 104.2231 256.0412 14.12531477123455";

class OrbitCliTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString database() const { return dir.filePath("history.sqlite"); }

    // Returns the full path, which the commands repeat in their messages. The file is closed on
    // return, so the process reads the complete text.
    QString write(const QString& name, const std::string& text)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), qint64(text.size()));
        return file.fileName();
    }

    // Only the first element line carries the epoch, so the second goes in as it is and keeps its
    // valid checksum.
    std::string freshSet(const char* name = "ORVANE", double daysAgo = 2)
    {
        return std::string(name) + "\n" + FreshLine(Line1, daysAgo) + "\n" + Line2 + "\n";
    }

    // The user's settings stay out of it through a settings folder of the test's own.
    CliRun cli(QStringList arguments)
    {
        // Each run gets the test's database, including runs that are expected to be refused, so
        // the user's history is never opened.
        arguments << "--db" << database();
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        environment.insert("HOME", dir.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ORVANEDEC_CLI), arguments);
        // The server answers from this event loop while the process runs.
        EXPECT_TRUE(ProcessEventsUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
        return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError()) };
    }

    // Counts the rows through a connection of its own after a run has ended, which checks what was
    // written and not just what was reported.
    int storedSets()
    {
        orvanedec::history::Database db;
        EXPECT_TRUE(db.open(database()).ok());
        QSqlQuery query(db.connection());
        EXPECT_TRUE(query.exec("SELECT count(*) FROM element_sets") && query.next());
        return query.value(0).toInt();
    }

    QTemporaryDir dir;
};

TEST_F(OrbitCliTest, ImportStoresTheGoodSetsAndNamesEveryRefusedOne)
{
    std::string badChecksum = Line2;
    // Swaps the last digit for another digit: 0 becomes 1, and anything else becomes 0. The line
    // stays well formed and only its checksum is wrong.
    badChecksum[68] = badChecksum[68] == '0' ? '1' : '0';
    const std::string text = freshSet() + "BAD\n" + FreshLine(Line1, 1) + "\n" + badChecksum + "\n" // line 4
        + "OLD\n" + FreshLine(Line1, 30 * 365) + "\n" + Line2 + "\n" + "FAR\n"
        + FreshLine("1 90007U 26001A   26350.00000000  .00000100  00000-0  10000-4 0  9997", 1) + "\n"
        + "2 90007  63.4000  10.0000 7200000 270.0000   5.0000  2.00600000   777\n";
    const QString file = write("sets.tle", text);
    const CliRun run = cli({ "tle", "import", file });
    // Refused sets make the exit code 1 even though the good set beside them was stored.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, file + ": 1 element sets stored, 0 already known, 3 refused\n");
    EXPECT_TRUE(run.err.contains("line 4: line 2: bad checksum")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("OLD (90001): its epoch")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("days ago; a set that old cannot predict passes"));
    // FAR makes 2.006 revolutions a day, a period of about 718 minutes; SGP4 counts 225 minutes
    // and more as deep space.
    EXPECT_TRUE(run.err.contains("FAR (90007): a deep-space element set"));
    EXPECT_EQ(storedSets(), 1);

    // The same set from a file of another name: it is recognised by what it holds, and being known
    // already is no error.
    const CliRun again = cli({ "tle", "import", write("one.tle", freshSet()) });
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.endsWith(": 0 element sets stored, 1 already known, 0 refused\n"));
    EXPECT_EQ(storedSets(), 1);

    const CliRun missing = cli({ "tle", "import", dir.filePath("none.tle") });
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.startsWith("orvanedec-cli: tle import: cannot read "));
}

TEST_F(OrbitCliTest, PassesAndDopplerOfTheStoredSetAreTheLibrarysOnes)
{
    ASSERT_EQ(cli({ "tle", "import", write("o.tle", freshSet("ORVANE", 20)) }).exitCode, 0);
    const QDateTime from = Now.addDays(-1);
    const QString fromText = from.toString(Qt::ISODate);
    const CliRun run = cli({ "passes", "--locator", "JO62qm", "--alt", "40", "--from", fromText, "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The set's epoch is 20 days before now, but the passes are asked for from a day before now,
    // so its age there is about 19 days. The text checked stops after the first digit; an age
    // counted to the present would begin with 2.
    EXPECT_TRUE(run.err.contains("passes: the element set of ORVANE (90001) is 1")) << run.err.toStdString();
    const QJsonObject document = QJsonDocument::fromJson(run.out.toUtf8()).object();
    const QJsonArray passes = document["passes"].toArray();

    orbit::Tle tle;
    ASSERT_TRUE(orbit::ParseTle("", FreshLine(Line1, 20), Line2, &tle, nullptr));
    const auto model = orbit::Sgp4::Create(tle, nullptr);
    const auto station = orbit::GroundStation::FromLocator("JO62qm", 40, nullptr);
    const orbit::PassPredictor predictor(*model, *station);
    // Whole seconds, as in fromText, which has no milliseconds: both searches begin at the same
    // instant.
    const double start = from.toSecsSinceEpoch();
    // The run gives neither --days nor --min-el, so the two days and the 0 here must equal the
    // command's defaults.
    const orbit::PassList want = predictor.find(start, start + 2 * 86400, 0);
    ASSERT_EQ(passes.size(), qsizetype(want.passes.size()));
    // Also makes sure that the second pass, used below, exists.
    ASSERT_GE(passes.size(), 4);
    for (qsizetype i = 0; i < passes.size(); ++i) {
        const QJsonObject p = passes[i].toObject();
        const auto aos = QDateTime::fromString(p["aos"].toString(), Qt::ISODateWithMs);
        // The JSON times have whole milliseconds, so they can differ from the computed double by
        // up to one; the elevation is a plain number and is held far closer.
        EXPECT_NEAR(aos.toMSecsSinceEpoch() / 1000.0, want.passes[std::size_t(i)].aosUnix, 0.002);
        EXPECT_NEAR(p["max_elevation_deg"].toDouble(), want.passes[std::size_t(i)].maxElevationDeg, 1e-9);
    }

    // The second pass at a fixed dial, one point a second from AOS to LOS.
    const orbit::Pass& second = want.passes[1];
    // --pass counts from 1, so 2 is want.passes[1]. The dial is 700 Hz below the downlink, which
    // puts an unshifted signal at 700 Hz.
    const CliRun doppler = cli({ "doppler", "--downlink", "145825000", "--dial", "145824300", "--pass", "2",
        "--locator", "JO62qm", "--alt", "40", "--from", fromText, "--json" });
    ASSERT_EQ(doppler.exitCode, 0) << doppler.err.toStdString();
    const QJsonArray points = QJsonDocument::fromJson(doppler.out.toUtf8()).object()["points"].toArray();
    // Whole seconds from AOS, and LOS itself as the last point: a pass of 600.4 s has points at 0
    // to 600 s and one at its end, 602 in all, which is ceil(600.4) + 1.
    ASSERT_EQ(points.size(), qsizetype(std::ceil(second.durationSeconds())) + 1);
    const QJsonObject first = points.first().toObject();
    EXPECT_NEAR(QDateTime::fromString(first["time"].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch() / 1000.0,
        second.aosUnix, 0.002);
    for (const auto& value : points) {
        const QJsonObject p = value.toObject();
        EXPECT_NEAR(p["tone_hz"].toDouble(), p["received_hz"].toDouble() - 145824300, 1e-6);
    }
    // Approaching at AOS, above the 700 Hz of no shift; receding at LOS, below it. How far depends
    // on the pass's height, which depends on the day the test runs.
    EXPECT_GT(first["tone_hz"].toDouble(), 700);
    EXPECT_LT(points.last().toObject()["tone_hz"].toDouble(), 700);
}

TEST_F(OrbitCliTest, BadStationsAndMissingSetsAreSaidAndNothingRuns)
{
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* message;
    };
    // These have to come before the import, since with a set stored the first would find passes.
    // The second shows that a missing station is reported even when there is no set either.
    const Case beforeImport[] = {
        { { "passes", "--locator", "JO62qm" }, 1, "passes: no element set is stored; import one" },
        { { "passes" }, 1, "passes: no station: give --locator or --lat and --lon" },
    };
    for (const Case& c : beforeImport) {
        const CliRun run = cli(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    }
    ASSERT_EQ(cli({ "tle", "import", write("o.tle", freshSet()) }).exitCode, 0);
    // Handed over with --tle and not imported, because tle import refuses a set this old and the
    // case would never reach the passes command.
    const QString old = write("old.tle", freshSet("OLD", 40 * 365));
    // The exit codes are part of the check: trouble with the station or the element set gives 1,
    // while an unusable --days, --min-el or --downlink gives 2.
    const Case cases[] = {
        { { "passes", "--locator", "JO62", "--tle", old }, 1, "passes: the element set of OLD (90001) has its epoch" },
        { { "passes", "--locator", "ZZ99" }, 1, "passes: 'ZZ99' is not a Maidenhead locator" },
        { { "passes", "--lat", "91", "--lon", "0" }, 1, "passes: the latitude must be between -90 and 90 degrees" },
        { { "passes", "--lat", "10" }, 1, "passes: --lat and --lon go together" },
        { { "passes", "--locator", "JO62", "--days", "0" }, 2, "passes: --days must be more than 0" },
        { { "passes", "--locator", "JO62", "--min-el", "x" }, 2, "passes: --min-el 'x' is not a number" },
        { { "passes", "--locator", "JO62", "--satellite", "12345" }, 1, "no element set is stored for 12345" },
        { { "doppler", "--locator", "JO62" }, 2, "doppler: --downlink HZ is needed" },
        { { "doppler", "--locator", "JO62", "--downlink", "145.8" }, 2, "--downlink must be a frequency in Hz" },
    };
    for (const Case& c : cases) {
        const CliRun run = cli(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        // A refused run leaves standard output empty; its message goes to standard error alone.
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }

    // At the pole a sun-synchronous orbit rises every revolution.
    const CliRun pole = cli({ "passes", "--lat", "-90", "--lon", "0", "--days", "0.5" });
    EXPECT_EQ(pole.exitCode, 0) << pole.err.toStdString();
    EXPECT_TRUE(pole.out.contains("over 90.000°S 0.000°E, 0 m")) << pole.out.toStdString();
    EXPECT_TRUE(pole.out.contains("AOS (UTC)")) << pole.out.toStdString();
}

TEST_F(OrbitCliTest, UpdateFetchesFromTheAddressGivenOnceAndOnlyFromThere)
{
    // Has to be the first run, because an address given with --url is kept for the runs after it.
    const CliRun unset = cli({ "tle", "update" });
    EXPECT_EQ(unset.exitCode, 2);
    EXPECT_TRUE(unset.err.contains("no address to fetch element sets from is set; give one with --url"));

    LoopbackServer server;
    ASSERT_TRUE(server.listen());
    QUrl address = server.url("/gp.php");
    address.setQuery("CATNR=90001&FORMAT=tle");
    const QString url = address.toString();
    // The replies are used up in order, one for each request: the set goes to the first run, the
    // 404 to the second.
    server.script({ Reply(200, QByteArray::fromStdString(freshSet("ORVANE", 1))), Reply(404, "No GP data found") });
    const CliRun first = cli({ "tle", "update", "--url", url });
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, url + ": 1 element sets stored, 0 already known, 0 refused\n");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/gp.php?CATNR=90001&FORMAT=tle");

    // Remembered; a failure stores nothing and says what the server said.
    const CliRun second = cli({ "tle", "update" });
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains(url + ": the server answered HTTP 404")) << second.err.toStdString();
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(storedSets(), 1);

    // A page that is no element set is refused as such.
    server.script({ Reply(200, "<html>Not found</html>") });
    // The status is 200 this time, so only the content can give the page away: its one line is
    // read as a title with nothing after it.
    const CliRun html = cli({ "tle", "update" });
    EXPECT_EQ(html.exitCode, 1);
    EXPECT_TRUE(html.err.contains(url + ": line 1: a title without its element lines")) << html.err.toStdString();
    EXPECT_EQ(storedSets(), 1);

    // Plain HTTP goes nowhere but to loopback; nothing connects.
    const CliRun plain = cli({ "tle", "update", "--url", "http://192.0.2.1/gp.php" });
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_TRUE(plain.err.contains("tle update: ")) << plain.err.toStdString();
    // The count runs over the whole test: the set, the 404 and the page make three, so the last
    // run sent this server nothing.
    EXPECT_EQ(server.requests().size(), 3);
}

} // namespace

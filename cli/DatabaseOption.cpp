// SPDX-License-Identifier: GPL-3.0-or-later
// What the history subcommands share: --db and opening the database.
#include "cli/HistoryCommands.h"

#include "cli/Subcommands.h"

#include "cw/RecordingStart.h"
#include "report/ShownText.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvanedec::cli {

// Holds what the history subcommands have in common: the --db option, parsing with --help, opening
// the database, reading a moment in time, and reporting errors and the state of standard output. A
// command adds the option and parses before it calls the functions that read the parser's "db"
// value. Messages go through PrintError, which escapes control characters and writes to stderr, so
// stdout keeps to the command's own output.
QCommandLineOption DatabaseOption()
{
    return { QStringLiteral("db"),
        QStringLiteral("The history database (default: %1).").arg(history::DefaultDatabasePath()),
        QStringLiteral("PATH"), history::DefaultDatabasePath() };
}

// Returns false once the error has been printed. For --help it does not return: the help is
// written, FinishOutput flushes stdout, and the process exits with its status.
bool ParseArguments(QCommandLineParser& parser, const QStringList& arguments)
{
    parser.addHelpOption();
    if (!parser.parse(arguments)) {
        PrintError(parser.errorText());
        return false;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << SubcommandHelp(parser, arguments.value(0));
        std::exit(FinishOutput(arguments.value(0), 0));
    }
    return true;
}

bool OpenDatabase(history::Database& db, const QCommandLineParser& parser, bool readOnly)
{
    history::OpenOptions options;
    options.readOnly = readOnly;
    const history::Status status = db.open(parser.value(QStringLiteral("db")), options);
    if (!status.ok()) {
        PrintError(status.message);
        return false;
    }
    // An open that succeeded can still carry a message; it is shown and the command goes on.
    if (!status.message.isEmpty())
        PrintError(status.message);
    return true;
}

bool DatabaseFolderExists(const QCommandLineParser& parser, const QString& command)
{
    const QString path = parser.value(QStringLiteral("db"));
    const QDir folder = QFileInfo(path).absoluteDir();
    if (folder.exists())
        return true;
    PrintError(QStringLiteral("%1: there is no history database %2: the folder %3 does not exist")
                   .arg(command, QDir::toNativeSeparators(path), QDir::toNativeSeparators(folder.path())));
    return false;
}

std::optional<QDateTime> ParseMoment(const QString& text, bool end)
{
    // Qt reads a date from the front of a longer text, and a time of day
    // such as 25:00 then goes unnoticed: the whole text must be the date.
    static const QRegularExpression dateAlone(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    static const QRegularExpression dateAndTime(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}(:\\d{2}([.,]\\d{1,3})?)?(Z|[+-]\\d{2}(:?\\d{2})?)?$"));
    const QString trimmed = text.trimmed();
    if (dateAlone.match(trimmed).hasMatch()) {
        const QDate date = QDate::fromString(trimmed, Qt::ISODate);
        if (!date.isValid() || date.year() < cw::EarliestYear || date.year() > cw::LatestYear)
            return std::nullopt;
        // With end set, a date alone gives the midnight after it, so 2026-12-21 becomes
        // 2026-12-22T00:00Z and the whole day lies before the result.
        return QDateTime(end ? date.addDays(1) : date, QTime(0, 0), Qt::UTC);
    }
    if (!dateAndTime.match(trimmed).hasMatch())
        return std::nullopt;
    QString iso = trimmed;
    // The pattern has fixed the date at ten characters, so index 10 is the separator, either T or
    // a space.
    iso[10] = u'T';
    iso.replace(u',', u'.');
    QDateTime moment = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!moment.isValid() || moment.date().year() < cw::EarliestYear || moment.date().year() > cw::LatestYear)
        return std::nullopt;
    // A text without a zone is parsed as local time; this relabels it as UTC without moving the
    // clock time. One with an offset is converted below: 14:00+02:00 becomes 12:00Z.
    if (moment.timeSpec() == Qt::LocalTime)
        moment.setTimeSpec(Qt::UTC);
    return moment.toUTC();
}

void PrintError(const QString& text)
{
    QTextStream(stderr) << "orvanedec-cli: " << EscapeControls(text) << '\n';
}

int FinishOutput(const QString& command, int status)
{
    // fflush sets errno only when it fails, so an old value is cleared first, and the new one is
    // copied before later calls can change it.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int code = errno;
    // A command that failed has said why already; its output is beside the point.
    if ((flushed && !std::ferror(stdout)) || status != 0)
        return status;
    // A write that failed earlier leaves only the stream's error mark, not its reason.
    const QString reason
        = !flushed && code != 0 ? QString::fromLocal8Bit(std::strerror(code)) : QStringLiteral("a write failed");
    PrintError(QStringLiteral("%1: standard output cannot be written: %2").arg(command, reason));
    return 1;
}

} // namespace orvanedec::cli

// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli import: the program's earlier paste logs and reports into the history.
#include "cli/HistoryCommands.h"

#include "history/Import.h"

#include <QTextStream>

#include <cstdio>

namespace orvanedec::cli {

// Brings the files named as arguments into the history through ImportFiles, which calls back after
// each file so that its outcome is shown at once. Good files are told on standard output, failed
// ones on stderr, where they are also counted. A bad file does not undo the others: the totals
// still follow, and the count only turns the exit status into 1. Wrong arguments return 2 before
// the database is opened.
int RunImport(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Imports paste logs (..._log.txt), all-data reports (..._all.txt) and text files of beacon "
                       "lines into the history."));
    parser.addOption(DatabaseOption());
    parser.addOption({ QStringLiteral("start"),
        QStringLiteral("For texts of beacon lines whose name tells no time: when the reception began (ISO 8601, "
                       "UTC); without it, the file's modification time is taken, as an estimate."),
        QStringLiteral("TIME") });
    parser.addPositionalArgument(
        QStringLiteral("FILE"), QStringLiteral("The files to import."), QStringLiteral("FILE..."));
    if (!ParseArguments(parser, arguments))
        return 2;
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        PrintError(QStringLiteral("import: name at least one file"));
        return 2;
    }
    // Stays null without --start; the time then comes from the file's name or its modification
    // time.
    QDateTime start;
    if (parser.isSet(QStringLiteral("start"))) {
        const auto moment = ParseMoment(parser.value(QStringLiteral("start")), false);
        if (!moment) {
            PrintError(QStringLiteral("import: --start '%1' is not an ISO 8601 date or time")
                           .arg(parser.value(QStringLiteral("start"))));
            return 2;
        }
        start = *moment;
    }
    history::Database db;
    // Not read-only as for the export, since rows are added; a damaged database may be moved aside
    // here.
    if (!OpenDatabase(db, parser))
        return 1;

    QTextStream out(stdout);
    int failed = 0;
    // One line per file as soon as its transaction is committed.
    const history::ImportSummary summary = history::ImportFiles(
        db, files,
        [&](int done, int total, const history::FileOutcome& last) {
            if (last.ok) {
                out << '[' << done << '/' << total << "] " << last.message << Qt::endl;
            } else {
                // Counted because the totals below print files less failures: 5 files with 2
                // failed give "from 3 of 5 files".
                ++failed;
                PrintError(last.message);
            }
            return true;
        },
        start);
    // Message and ok() are tested apart: a status can carry a notice and still be a success, and
    // then the totals follow.
    if (!summary.status.message.isEmpty())
        PrintError(summary.status.message);
    if (!summary.status.ok())
        return 1;
    out << summary.added << " frames added from " << files.size() - failed << " of " << files.size() << " files."
        << Qt::endl;
    if (summary.shifted > 0)
        out << summary.shifted
            << (summary.shifted == 1 ? " frame holds an invisible character: its readings may be shifted."
                                     : " frames hold invisible characters: their readings may be shifted.")
            << Qt::endl;
    return failed == 0 ? 0 : 1;
}

} // namespace orvanedec::cli

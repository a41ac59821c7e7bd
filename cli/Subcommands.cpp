// SPDX-License-Identifier: GPL-3.0-or-later
// The table of subcommands; each lives in a file of its own.
#include "cli/Subcommands.h"

#include "cli/HistoryCommands.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace orvanedec::cli {

// These functions are defined in other source files and declared here by hand. Each parameter list
// has to match its definition, and each signature has to fit the run pointer in Subcommand, or the
// table below no longer builds or links.
int DecodeAudio(const QStringList& arguments); // DecodeAudio.cpp
int RunPassesCommand(const QStringList& arguments); // OrbitCommands.cpp
int RunStationCommand(const QStringList& arguments); // StationCommand.cpp
int RunDopplerCommand(const QStringList& arguments);
int RunTleCommand(const QStringList& arguments);
int Listen(const QStringList& arguments); // ListenCommand.cpp

const QList<Subcommand>& Subcommands()
{
    // Built on the first call and kept until the process ends, so callers may hold the reference.
    // A name must not begin with '-', because main takes such a first argument as an option and
    // never looks it up here.
    static const QList<Subcommand> table {
        { "decode-audio", "Decode the beacon's frames from a recording", &DecodeAudio },
        { "import", "Import earlier paste logs and all-data reports into the history", RunImport },
        { "export", "Write stored frames as CSV or JSON", RunExport },
        { "decode-text", "Decode a paste file, store its frames and print their readings", RunDecodeText },
        { "share", "Send the frames queued for the telemetry servers now", RunShare },
        { "passes", "List the satellite's passes over the station", RunPassesCommand },
        { "doppler", "Print the Doppler curve of a pass, one line a second", RunDopplerCommand },
        { "tle", "Import or fetch the satellite's element sets", RunTleCommand },
        { "listen", "Decode network audio from an SDR program as it arrives", &Listen },
        { "station", "Run unattended: tune the rig and point the rotator for every pass", RunStationCommand },
    };
    return table;
}

QString SubcommandHelp(const QCommandLineParser& parser, const QString& subcommand)
{
    // Qt begins the usage line with the program as it was started.
    QString help = parser.helpText();
    // value(0) gives an empty string if the argument list is empty, where indexing would fail.
    const QString program = QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0);
    // Only the prefix is exchanged, so "Usage: /usr/bin/orvanedec-cli [options] FILE..." becomes
    // "Usage: orvanedec-cli import [options] FILE...". A usage line that begins differently, for
    // example a translated one, is left as Qt wrote it.
    if (help.startsWith(program))
        help.replace(0, program.size(), QStringLiteral("Usage: orvanedec-cli ") + subcommand);
    return help;
}

} // namespace orvanedec::cli

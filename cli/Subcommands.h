// SPDX-License-Identifier: GPL-3.0-or-later
// The subcommands of orvanedec-cli; each takes its own arguments, program
// name first, and returns the process's exit status.
#pragma once

#include <QStringList>

class QCommandLineParser;

namespace orvanedec::cli {

struct Subcommand {
    const char* name;
    const char* summary; // one line for the overview of --help
    int (*run)(const QStringList& arguments);
};

// Every subcommand, in the order --help lists them.
const QList<Subcommand>& Subcommands();

// A subcommand's --help, its usage line naming the subcommand as it is typed
// ("orvanedec-cli import [options] FILE...") rather than the program's path.
QString SubcommandHelp(const QCommandLineParser& parser, const QString& subcommand);

} // namespace orvanedec::cli

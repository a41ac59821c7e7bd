// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli: the receiver and the history without a display.
#include "cli/HistoryCommands.h"
#include "cli/Subcommands.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using orvanedec::cli::Subcommands;

namespace {

// Names are padded to 14 columns so the summaries line up: "tle" gets 11 spaces. A longer name is
// not cut, but pushes its own summary to the right. Both texts go into one arg() call, so a "%1"
// inside a summary would stay as it is.
QString Overview()
{
    QString text = QStringLiteral("Subcommands (orvanedec-cli SUBCOMMAND --help for each):\n");
    for (const auto& subcommand : Subcommands()) {
        text += QStringLiteral("  %1  %2\n")
                    .arg(QString::fromLatin1(subcommand.name).leftJustified(14), QString::fromUtf8(subcommand.summary));
    }
    return text;
}

} // namespace

int main(int argc, char* argv[])
{
    // The application object has to exist before arguments() is read below.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvanedec"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANEDEC_VERSION));

    const QStringList arguments = QCoreApplication::arguments();
    // A first argument without a leading dash, even an empty one, has to be a subcommand name;
    // everything else goes to the parser at the end.
    if (arguments.size() > 1 && !arguments[1].startsWith(u'-')) {
        for (const auto& subcommand : Subcommands()) {
            if (arguments[1] == QLatin1String(subcommand.name)) {
                // mid(1) drops the program's path, so the subcommand's name takes the place of the
                // program name: "orvanedec-cli import a.txt" runs with {"import", "a.txt"}.
                return orvanedec::cli::FinishOutput(arguments[1], subcommand.run(arguments.mid(1)));
            }
        }
        QTextStream(stderr) << "orvanedec-cli: unknown subcommand '" << arguments[1] << "'\n" << Overview();
        return 2;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Decodes the Orvane satellite's CW telemetry beacon and keeps its history.\n\n") + Overview());
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("subcommand"), QStringLiteral("What to do; see above."));
    // process() ends the program itself for --help, --version and unknown options, so the next
    // line sees only what is left. showHelp() does not return either.
    parser.process(app);
    parser.showHelp(2); // a bare call, or options without a subcommand
}

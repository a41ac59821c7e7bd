// What the history subcommands share: --db and opening the database.
#include "cli/HistoryCommands.h"

#include <QTextStream>

#include <cstdio>

namespace orvanedec::cli {

QCommandLineOption DatabaseOption()
{
    return { QStringLiteral("db"),
        QStringLiteral("The history database (default: %1).").arg(history::DefaultDatabasePath()),
        QStringLiteral("PATH"), history::DefaultDatabasePath() };
}

bool ParseArguments(QCommandLineParser& parser, const QStringList& arguments)
{
    parser.addHelpOption();
    QStringList withProgram = arguments;
    withProgram[0] = QStringLiteral("orvanedec-cli ") + arguments.value(0);
    if (!parser.parse(withProgram)) {
        PrintError(parser.errorText());
        return false;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    return true;
}

bool OpenDatabase(history::Database& db, const QCommandLineParser& parser)
{
    const history::Status status = db.open(parser.value(QStringLiteral("db")));
    if (!status.ok()) {
        PrintError(status.message);
        return false;
    }
    if (!status.message.isEmpty())
        PrintError(status.message);
    return true;
}

void PrintError(const QString& text)
{
    QTextStream(stderr) << "orvanedec-cli: " << text << '\n';
}

} // namespace orvanedec::cli

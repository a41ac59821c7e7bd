// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli export: stored frames as CSV or JSON.
#include "cli/HistoryCommands.h"

#include "history/Export.h"

#include "report/OutputTarget.h"
#include "report/ShownText.h"

#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace orvanedec::cli {

// Turns the arguments into a row filter and a format, then has the matching frames written to
// standard output or a file. Wrong arguments return 2 before anything is opened, and the database
// is opened before the output, so a missing history leaves an existing output file as it was.
// Whatever fails after the arguments returns 1. The exporter sees just a QIODevice, so the two
// kinds of output differ only in how they are opened and finished.
int RunExport(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes the stored frames, newest first, as CSV or JSON."));
    parser.addOption(DatabaseOption());
    const QCommandLineOption from(QStringLiteral("from"),
        QStringLiteral("Frames received at or after T (ISO 8601 date, or date and time of day; UTC unless it says "
                       "otherwise)."),
        QStringLiteral("T"));
    const QCommandLineOption to(QStringLiteral("to"),
        QStringLiteral("Frames received before T; a date alone includes that day."), QStringLiteral("T"));
    const QCommandLineOption source(
        QStringLiteral("source"), QStringLiteral("Only frames of this source."), QStringLiteral("SOURCE"));
    const QCommandLineOption format(QStringLiteral("format"), QStringLiteral("csv (the default) or json."),
        QStringLiteral("FORMAT"), QStringLiteral("csv"));
    const QCommandLineOption output(QStringList { QStringLiteral("o"), QStringLiteral("output") },
        QStringLiteral("Write to FILE instead of standard output."), QStringLiteral("FILE"));
    parser.addOptions({ from, to, source, format, output });
    if (!ParseArguments(parser, arguments))
        return 2;
    if (!parser.positionalArguments().isEmpty()) {
        PrintError(QStringLiteral("export: unexpected argument '%1'").arg(parser.positionalArguments().front()));
        return 2;
    }

    history::RowFilter filter;
    // The flag is ParseMoment's end: false takes a date alone as the day's start, true takes in
    // the whole day. So --from 2026-12-20 --to 2026-12-20 exports that one day. An option that is
    // not given leaves its filter field untouched.
    for (const auto& [option, end, target] :
        { std::tuple { &from, false, &filter.fromUtc }, std::tuple { &to, true, &filter.toUtc } }) {
        if (!parser.isSet(*option))
            continue;
        const auto moment = ParseMoment(parser.value(*option), end);
        if (!moment) {
            PrintError(QStringLiteral("export: --%1 '%2' is not a date or time that exists (ISO 8601, such as "
                                      "2026-12-20 or 2026-12-20T23:59:00Z)")
                           .arg(option->names().front(), parser.value(*option)));
            return 2;
        }
        *target = *moment;
    }
    filter.source = parser.value(source);
    const QString formatName = parser.value(format).toLower();
    if (formatName != QLatin1String("csv") && formatName != QLatin1String("json")) {
        PrintError(QStringLiteral("export: --format must be csv or json, not '%1'").arg(parser.value(format)));
        return 2;
    }
    const auto exportFormat
        = formatName == QLatin1String("csv") ? history::ExportFormat::Csv : history::ExportFormat::Json;

    if (!DatabaseFolderExists(parser, QStringLiteral("export")))
        return 1;
    history::Database db;
    if (!OpenDatabase(db, parser, true))
        return 1;

    // A file is replaced only once the whole export is in it; a device or FIFO is written to.
    std::optional<OutputTarget> file;
    // Declared out here because device points into it or into file, and has to stay valid until
    // the export is finished.
    QFile standardOutput;
    QIODevice* device = nullptr;
    const QString shownOutput = parser.value(output);
    if (parser.isSet(output)) {
        file.emplace(parser.value(output));
        if (!file->open()) {
            PrintError(QStringLiteral("export: %1 cannot be written: %2").arg(shownOutput, file->errorString()));
            return 1;
        }
        device = &file->device();
    } else {
        if (!standardOutput.open(stdout, QIODevice::WriteOnly)) {
            PrintError(QStringLiteral("export: standard output cannot be written"));
            return 1;
        }
        device = &standardOutput;
    }
    const history::ExportResult result = history::ExportFrames(db, filter, exportFormat, *device);
    // The exporter may have written some rows before it failed. cancel() takes the place of
    // commit() here, so they do not replace an earlier file.
    if (!result.status.ok()) {
        PrintError(result.status.message);
        if (file)
            file->cancel();
        return 1;
    }
    // Rows may still sit in the buffer at this point; without the flush a full disk would not be
    // noticed here.
    if (!file && !standardOutput.flush()) {
        PrintError(QStringLiteral("export: standard output cannot be written: %1").arg(standardOutput.errorString()));
        return 1;
    }
    if (file) {
        // The rows may all have been written and the commit still fail, so success is told only
        // after it.
        if (!file->commit()) {
            PrintError(QStringLiteral("export: %1 cannot be written: %2").arg(shownOutput, file->errorString()));
            return 1;
        }
        // Said only for a file: on standard output the line would end up inside the CSV or JSON.
        // PrintError escapes its text itself, but here the name has to be escaped by hand.
        QTextStream(stdout) << result.rows << " frames written to " << EscapeControls(shownOutput) << Qt::endl;
    }
    return 0;
}

} // namespace orvanedec::cli

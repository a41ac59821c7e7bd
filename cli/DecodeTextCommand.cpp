// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli decode-text: a paste file decoded as the main window decodes
// it, its frames stored and their readings printed.
#include "cli/HistoryCommands.h"

#include "history/Import.h"
#include "history/Stamps.h"
#include "history/Store.h"

#include "cw/RecordingStart.h"

#include "core/Channels.h"
#include "report/InputFiles.h"
#include "report/OutputFiles.h"
#include "report/Reports.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextStream>

#include <cstdio>

namespace orvanedec::cli {

namespace {

// Lines end at LF, CR LF or CR: a text saved on Linux, on Windows or by this
// program's own logs all give the same frames.
QStringList SplitTextLines(const QString& text)
{
    // The walk cuts at each terminator and keeps empty lines between them: "HI", CR LF, LF, "X"
    // gives "HI", "" and "X". A terminator at the very end adds no empty last line, and an empty
    // text gives no lines.
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        lines << text.mid(start, end - start);
        start = end + 1;
        // CR LF counts as one break; without the extra step each such line would be followed by an
        // empty one. The bound is tested first because a CR may be the last character.
        if (end + 1 < size && text[end] == u'\r' && text[end + 1] == u'\n')
            ++start;
    }
    return lines;
}

// The moment and its estimated flag are stored with the frames, while the wording goes only into
// the closing message.
struct TextTime {
    QDateTime utc;
    bool estimated = false;
    QString from; // said in the output
};

// The text itself carries no time: the moment comes from the user, the stamp
// in the file's name, or the file's modification time, in that order.
TextTime TimeOfText(const QString& path, bool standardInput, const std::optional<std::int64_t>& given)
{
    if (given)
        return { QDateTime::fromSecsSinceEpoch(*given, Qt::UTC), false, QStringLiteral("given by --start") };
    // This has to come before the file checks, since the path is then "-", which names no file to
    // take a stamp or a time from.
    if (standardInput)
        return { QDateTime::currentDateTimeUtc(), true,
            QStringLiteral("the time of this run, estimated: standard input has no name or file time; give --start") };
    const QFileInfo info(path);
    const QString name = info.fileName();
    // The modification time is handed over as the reference for resolving the stamp. A name that
    // does not parse, or a stamp that does not resolve, falls through to the next form of name.
    if (const auto stamped = history::ParseStampedName(name))
        if (const auto resolved = history::ResolveStamp(*stamped, info.lastModified().toUTC()))
            return { resolved->utc, resolved->estimated,
                resolved->estimated ? QStringLiteral("the time in its name (local time), estimated")
                                    : QStringLiteral("the time in its name (local time)") };
    if (const auto seconds = cw::StartFromFileName(name.toStdString()))
        return { QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC), false, QStringLiteral("the time in its name") };
    return { info.lastModified().toUTC(), true, QStringLiteral("its modification time, estimated") };
}

} // namespace

int RunDecodeText(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Decodes a paste file as the main window does, stores its frames and prints their readings.\n"
        "Lines may end in LF, CR LF or CR. The frames are dated by --start, else by the time stamp in the file's "
        "name, else by its modification time (marked estimated); the output says which."));
    parser.addOption(DatabaseOption());
    const QCommandLineOption start(QStringLiteral("start"),
        QStringLiteral("When the frames were received, UTC, such as 2026-12-21T14:03:12Z."), QStringLiteral("TIME"));
    parser.addOption(start);
    parser.addPositionalArgument(
        QStringLiteral("FILE"), QStringLiteral("The CW text, one frame per line; - reads standard input."));
    // The exit code is 2 for a wrong command line and 1 when reading, decoding or storing fails.
    if (!ParseArguments(parser, arguments))
        return 2;
    if (parser.positionalArguments().size() != 1) {
        PrintError(QStringLiteral("decode-text: name one file"));
        return 2;
    }
    // An empty value means that --start was not used, and TimeOfText then looks elsewhere. A
    // --start that does not parse ends the run instead of falling back to a time the user did not
    // ask for.
    std::optional<std::int64_t> given;
    if (parser.isSet(start)) {
        given = cw::ParseUtcTime(parser.value(start).trimmed().toStdString());
        if (!given) {
            PrintError(QStringLiteral("decode-text: --start %1 is not a UTC time such as 2026-12-21T14:03:12Z")
                           .arg(parser.value(start)));
            return 2;
        }
    }
    const QString path = parser.positionalArguments().front();
    const bool standardInput = path == QLatin1String("-");
    QFile file;
    // The comma operator sets the name before the file is opened. A file really called "-" can
    // still be read as "./-".
    const bool opened = standardInput ? file.open(stdin, QIODevice::ReadOnly)
                                      : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    // A device (/dev/zero) reports no size and may never end: the read itself is bounded.
    QString why = file.errorString();
    // The text in why already holds the reason of a failed open, and the read gets its address, so
    // the one message below serves both failures.
    const std::optional<QByteArray> bytes = opened ? ReadAtMost(file, LargestLogBytes, &why) : std::nullopt;
    if (!bytes) {
        PrintError(QStringLiteral("decode-text: %1 cannot be read: %2").arg(path, why));
        return 1;
    }
    // The bytes become characters in the system's encoding before they are split, so the line ends
    // are compared as characters.
    const QStringList lines = SplitTextLines(QStringDecoder(QStringConverter::System)(*bytes));
    const TextTime time = TimeOfText(path, standardInput, given);
    const history::DecodedPaste paste = history::DecodePaste(lines);
    // The two outcomes that return do so before a reading is printed or the database is opened.
    // The frame limit only warns: the frames decoded up to it are printed and stored like the
    // rest.
    switch (paste.outcome) {
    case ParseOutcome::InvalidStart:
        PrintError(QStringLiteral("decode-text: %1: the first line does not begin with HI HI").arg(path));
        return 1;
    case ParseOutcome::BadValue:
        PrintError(QStringLiteral("decode-text: %1: a field is not hexadecimal").arg(path));
        return 1;
    case ParseOutcome::TooManyFrames:
        PrintError(QStringLiteral("decode-text: %1: only the first %2 frames were decoded")
                       .arg(path)
                       .arg(FrameTable::MaxFrames));
        break;
    case ParseOutcome::Complete:
    case ParseOutcome::Stopped:
        break;
    }

    QTextStream out(stdout);
    const QString separator = ReadingSeparator();
    const auto count = paste.lines.size();
    // The whole paste is recorded as one new pass. It has a single moment, so the decoding time
    // and the start time are the same.
    history::PassFrames frames;
    frames.pass = 1;
    frames.newPass = true;
    // Only the last part of the path is kept as the source: "logs/a.txt" becomes "a.txt".
    frames.source = standardInput ? QStringLiteral("standard input") : QFileInfo(path).fileName();
    frames.decodedUtc = time.utc;
    frames.startUtc = time.utc;
    frames.estimatedTime = time.estimated;
    frames.lines = paste.lines;
    for (qsizetype i = 0; i < count; ++i) {
        // This record serves the printout only; the recorder gets the lines themselves through
        // frames.
        const auto record = history::RecordFromLine(paste.lines[i], frames.decodedUtc, frames.source, false);
        // The index starts at 0 and the label at 1, so three frames read [#1/3] to [#3/3].
        out << "[#" << i + 1 << '/' << count << "]\n";
        for (int c = 0; c < FrameTable::ChannelCount; ++c)
            out << ChannelLine(c,
                QString::fromStdString(
                    FormatReadingWithZero(record->values[static_cast<std::size_t>(c)], separator.toStdString())))
                << '\n';
    }
    // The readings are out before the database is touched, so the user has them even if it cannot
    // be opened or written.
    out.flush();

    history::Database db;
    if (!OpenDatabase(db, parser))
        return 1;
    history::PassRecorder recorder(db);
    const history::StoreResult stored = recorder.record(frames);
    if (!stored.status.ok()) {
        PrintError(stored.status.message);
        return 1;
    }
    // A damaged file found by the store was moved aside; the frames are in the new one.
    if (!stored.status.message.isEmpty())
        PrintError(stored.status.message);
    // The summary comes after the store has succeeded, so its counts describe what was really
    // recorded.
    out << "Received " << time.utc.toString(Qt::ISODate) << ", " << time.from << ".\n";
    out << count << " frames decoded: " << stored.inserted << " stored, " << stored.raised
        << " seen again within 20 minutes." << Qt::endl;
    return 0;
}

} // namespace orvanedec::cli

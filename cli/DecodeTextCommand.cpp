// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli decode-text: a paste file decoded as the main window decodes
// it, its frames stored and their readings printed.
#include "cli/HistoryCommands.h"

#include "history/Import.h"
#include "history/Store.h"

#include "core/Channels.h"
#include "report/OutputFiles.h"
#include "report/Reports.h"

#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace orvanedec::cli {

int RunDecodeText(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Decodes a paste file as the main window does, stores its frames and prints their readings."));
    parser.addOption(DatabaseOption());
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The CW text, one frame per line."));
    if (!ParseArguments(parser, arguments))
        return 2;
    if (parser.positionalArguments().size() != 1) {
        PrintError(QStringLiteral("decode-text: name one file"));
        return 2;
    }
    const QString path = parser.positionalArguments().front();
    QString error;
    const auto lines = ReadLogLines(path, &error);
    if (!lines) {
        PrintError(QStringLiteral("decode-text: %1 cannot be read: %2").arg(path, error));
        return 1;
    }
    const history::DecodedPaste paste = history::DecodePaste(*lines);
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
    history::PassFrames frames;
    frames.pass = 1;
    frames.newPass = true;
    frames.source = QFileInfo(path).fileName();
    frames.decodedUtc = QDateTime::currentDateTimeUtc();
    frames.lines = paste.lines;
    for (qsizetype i = 0; i < count; ++i) {
        const auto record = history::RecordFromLine(paste.lines[i], frames.decodedUtc, frames.source, false);
        out << "[#" << i + 1 << '/' << count << "]\n";
        for (int c = 0; c < FrameTable::ChannelCount; ++c)
            out << ChannelLine(c,
                QString::fromStdString(
                    FormatReadingWithZero(record->values[static_cast<std::size_t>(c)], separator.toStdString())))
                << '\n';
    }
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
    out << count << " frames decoded: " << stored.inserted << " stored, " << stored.raised
        << " seen again within 20 minutes." << Qt::endl;
    return 0;
}

} // namespace orvanedec::cli

// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli decode-audio: the beacon's frames from a recording, on stdout.
#include "cli/DopplerPrior.h"
#include "cli/Subcommands.h"
#include "cw/RecordingDecoder.h"
#include "cw/RecordingStart.h"
#include "cw/Transcript.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace orvanedec::cli {

namespace {

QString UtcText(std::int64_t seconds, double offset = 0.0)
{
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + qRound64(offset * 1000.0), Qt::UTC)
        .toString(Qt::ISODateWithMs);
}

QJsonObject FrameJson(const cw::DecodedFrame& frame, const cw::RecordingStart& start)
{
    QJsonArray confidence, alternatives;
    for (float c : frame.confidence)
        confidence.append(qRound(c * 1000.0) / 1000.0);
    for (const std::string& alternative : frame.alternatives)
        alternatives.append(QString::fromStdString(alternative));
    QJsonObject object {
        { "text", QString::fromStdString(frame.text) },
        { "start", frame.start },
        { "end", frame.end },
        { "toneHz", frame.toneHz },
        { "wpm", frame.wpm },
        { "partial", frame.partial },
        { "confidence", confidence },
        { "alternatives", alternatives },
    };
    if (start.source != cw::RecordingStart::Source::Unknown)
        object.insert("utc", UtcText(start.utcSeconds, frame.start));
    return object;
}

const char* StartSourceName(cw::RecordingStart::Source source)
{
    switch (source) {
    case cw::RecordingStart::Source::Given:
        return "given";
    case cw::RecordingStart::Source::FileName:
        return "file name";
    case cw::RecordingStart::Source::FileTime:
        return "file time";
    case cw::RecordingStart::Source::Unknown:
        break;
    }
    return "unknown";
}

} // namespace

int DecodeAudio(const QStringList& arguments)
{
    QTextStream err(stderr);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Decodes the beacon's CW from a recording (WAV, FLAC, OGG Vorbis or Opus, MP3; 8 to 96 kHz, mono or "
        "stereo).\n"
        "Prints every whole frame found, one per line, as the main window takes it (\"HI HI 4F 52 ...\"), and "
        "nothing else.\n"
        "A recording in which nothing is found prints nothing and exits 0; an unreadable or damaged one gives a "
        "message on stderr and exit status 1 (frames decoded before the damage are still printed). Wrong "
        "arguments exit 2."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The recording."));
    const QCommandLineOption json(QStringLiteral("json"),
        QStringLiteral("Print a JSON document instead: the recording's start time and, per frame, its text, start and "
                       "end in seconds from the start of the recording, UTC time, tone frequency (Hz), speed (WPM), "
                       "whether it was cut off (partial), and per character (spaces left out) its confidence (0 to 1) "
                       "and likeliest other reading."));
    const QCommandLineOption text(QStringLiteral("text"),
        QStringLiteral("Print everything decoded in order, one line each: frames (cut-off ones marked [partial]) and "
                       "whatever else was keyed between them."));
    const QCommandLineOption start(QStringLiteral("start"),
        QStringLiteral("When the recording began, UTC, such as 2026-12-21T14:03:12Z (for --json). Without it the time "
                       "stamp in the file name is used (satnogs_123_2026-12-21T14-03-12.ogg), else the file's "
                       "modification time less its length, marked estimated."),
        QStringLiteral("TIME"));
    parser.addOptions({ json, text, start });
    const DopplerOptions doppler = AddDopplerOptions(parser);
    if (!parser.parse(arguments)) {
        err << "orvanedec-cli decode-audio: " << parser.errorText() << '\n';
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << SubcommandHelp(parser, arguments.value(0));
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1 || (parser.isSet(json) && parser.isSet(text))) {
        err << "orvanedec-cli decode-audio: give one FILE, and at most one of --json and --text\n";
        return 2;
    }
    std::optional<std::int64_t> given;
    if (parser.isSet(start)) {
        given = cw::ParseUtcTime(parser.value(start).trimmed().toStdString());
        if (!given) {
            err << "orvanedec-cli decode-audio: --start " << parser.value(start)
                << " is not a UTC time such as 2026-12-21T14:03:12Z\n";
            return 2;
        }
    }

    const std::string path = files.first().toStdString();
    cw::AudioFileError error;
    std::string message;
    auto file = cw::AudioFile::open(path, error, message);
    if (!file) {
        err << QString::fromStdString(message) << '\n';
        return 1;
    }
    const cw::RecordingStart recordingStart = cw::FindRecordingStart(path, file->info().duration(), given);
    cw::DecoderOptions options;
    switch (DopplerPrior(parser, doppler, recordingStart, file->info().duration(), &options.tonePrior)) {
    case PriorOutcome::BadArguments:
        return 2;
    case PriorOutcome::None:
    case PriorOutcome::Given:
        break;
    }

    QTextStream out(stdout);
    cw::Transcript transcript;
    QJsonArray frames;
    cw::RecordingDecoder decoder(
        std::move(file), options, [&](const cw::DecodedCharacter& c) { transcript.add(c); },
        [&](const cw::DecodedFrame& frame) {
            transcript.add(frame);
            if (parser.isSet(json))
                frames.append(FrameJson(frame, recordingStart));
            else if (!parser.isSet(text) && !frame.partial)
                out << QString::fromStdString(frame.text) << '\n' << Qt::flush;
        });
    decoder.run();
    transcript.finish();

    if (parser.isSet(text)) {
        for (const cw::TranscriptLine& line : transcript.lines())
            out << QString::fromStdString(line.text) << (line.partial ? "  [partial]" : "") << '\n';
    } else if (parser.isSet(json) && !frames.isEmpty()) {
        QJsonObject document { { "file", QString::fromStdString(decoder.file().name()) },
            { "duration", decoder.secondsDone() }, { "frames", frames } };
        if (recordingStart.source != cw::RecordingStart::Source::Unknown) {
            document.insert("startUtc", UtcText(recordingStart.utcSeconds));
            document.insert("startFrom", StartSourceName(recordingStart.source));
            document.insert("startEstimated", recordingStart.estimated());
        }
        out << QJsonDocument(document).toJson(QJsonDocument::Indented);
    }
    out.flush();
    if (decoder.file().error() != cw::AudioFileError::None) {
        err << QString::fromStdString(decoder.file().message()) << '\n';
        return 1;
    }
    return 0;
}

} // namespace orvanedec::cli

// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli decode-audio: the beacon's frames from recordings, on stdout
// or into the history; many recordings (an archive) decoded side by side.
#include "cli/HistoryCommands.h"
#include "cli/Subcommands.h"
#include "cw/RecordingDecoder.h"
#include "cw/RecordingStart.h"
#include "cw/Transcript.h"
#include "history/Store.h"
#include "report/ShownText.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace orvanedec::cli {

namespace {

// Decodes recordings and either prints their frames or stores them as passes. DecodeAudio checks
// the arguments, then hands one file to PrintOne for --json and --text; otherwise Walk lists the
// files and worker threads run DecodeOne on them. Each worker puts its Outcome into a queue under
// a mutex, and the calling thread alone takes them out, writes to the database, prints and counts.
// The set of stored hashes is loaded before the workers start and only read after that.
QString UtcText(std::int64_t seconds, double offset = 0.0)
{
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + qRound64(offset * 1000.0), Qt::UTC)
        .toString(Qt::ISODateWithMs);
}

QJsonObject FrameJson(const cw::DecodedFrame& frame, const cw::RecordingStart& start)
{
    QJsonArray confidence, alternatives;
    // Rounded to three decimals to keep the JSON short: 0.98765 becomes 988 / 1000 = 0.988.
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
    // A frame's UTC time is the recording's start plus the frame's offset in seconds; with no
    // known start the key is left out rather than filled with a false time.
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

// A name or message on one line: a newline in a file name is written as an
// escape, so that each file keeps to its line.
QString Escaped(const QString& text)
{
    return EscapeControls(text);
}

bool IsAudioName(const QString& name)
{
    static const QStringList suffixes { QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("ogg"),
        QStringLiteral("oga"), QStringLiteral("opus"), QStringLiteral("mp3") };
    return suffixes.contains(QFileInfo(name).suffix().toLower());
}

// One entry in the work list. A folder that could not be walked is an entry too, with its problem
// set and no bytes, so that it is counted and reported in its place like a file that failed.
struct Input {
    QString path;
    qint64 bytes = 0;
    QString problem; // found while walking: nothing to decode
};

// The recordings among the arguments: files as given, folders walked for
// audio files in name order. A folder reached again through a symbolic link
// to one it lies in is a loop: said once, not followed.
class Walk {
public:
    QList<Input> inputs;

    // A file named outright is taken whatever its suffix; the test by name applies only to what a
    // folder walk finds. A path that does not exist is taken as well, and fails when DecodeOne
    // tries to open it.
    void add(const QString& path)
    {
        const QFileInfo info(path);
        if (info.isDir()) {
            folder(path);
            return;
        }
        file(info);
    }

private:
    void file(const QFileInfo& info)
    {
        // The same file named twice, or reached again through a link, is decoded once.
        const QString canonical = info.canonicalFilePath();
        // The canonical path is empty for a path that does not exist. Such entries are not
        // compared with each other, as they would all look like the same file.
        if (!canonical.isEmpty() && seenFiles_.contains(canonical))
            return;
        if (!canonical.isEmpty())
            seenFiles_.insert(canonical);
        inputs.append({ info.filePath(), info.size(), {} });
    }

    void folder(const QString& path)
    {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        // This test must come before the one on walked_: a folder the walk is still inside is in
        // both sets, and the other test would pass over the loop without a word.
        if (along_.contains(canonical)) {
            inputs.append({ path, 0,
                QStringLiteral("%1 leads back to %2 through a symbolic link: a loop, not walked again")
                    .arg(Escaped(path), Escaped(canonical)) });
            return;
        }
        if (walked_.contains(canonical))
            return; // reached once more by another link; its files are taken already
        walked_.insert(canonical);
        const QDir dir(path);
        // The folder is in walked_ by now, so one that cannot be read is reported once even when
        // several links lead to it.
        if (!QFileInfo(path).isReadable()) {
            inputs.append({ path, 0, QStringLiteral("The folder %1 cannot be read").arg(Escaped(path)) });
            return;
        }
        along_.insert(canonical);
        // Files come before subfolders, each group by name, which fixes the order in which frames
        // are printed. QDir::System is needed for dangling links, which Qt otherwise leaves out of
        // the list.
        const auto entries = dir.entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name | QDir::DirsLast);
        for (const QFileInfo& entry : entries) {
            // isDir follows symbolic links, so linked folders are walked as well; this is what
            // makes the loop test in folder() necessary.
            if (entry.isDir())
                folder(entry.filePath());
            // A dangling link among the recordings is one that cannot be read, not nothing.
            else if (IsAudioName(entry.fileName()) && (entry.isFile() || (entry.isSymLink() && !entry.exists())))
                file(entry);
        }
        // Taken out on the way back up, so along_ holds just the chain of folders above the
        // current one. A folder met again from beside it is then no loop, only one already walked.
        along_.remove(canonical);
    }

    QSet<QString> along_; // the folders the walk is inside
    QSet<QString> walked_;
    QSet<QString> seenFiles_;
};

// Shared by all workers and not changed once they run, so it needs no lock. storedHashes points to
// a set owned by DecodeAudio, which joins the workers before that set goes out of scope.
struct Settings {
    bool store = false;
    bool force = false;
    std::optional<std::int64_t> given;
    const QSet<QString>* storedHashes = nullptr;
};

// What a worker hands to the writing thread for one input. Failed and storable can both be set: a
// damaged file counts as a failure while the frames before the damage are stored.
struct Outcome {
    enum class Kind { Decoded, Skipped, Failed } kind = Kind::Decoded;
    QString message; // why it failed (after any frames decoded before the damage)
    QString name;
    QStringList lines; // whole frames, as printed
    // Runs parallel to lines: entry n is the start, in seconds into the recording, of the frame in
    // lines[n].
    QList<double> offsets;
    int partial = 0;
    double seconds = 0.0;
    cw::RecordingStart start;
    QString hash;
    QString observation;
    bool storable = false; // read whole, or up to damage: stored, so that a rerun skips it
};

// Size and time of last writing, compared before and after decoding to notice a file that is still
// being written, such as a download under way.
struct FileState {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written {};
    bool operator==(const FileState&) const = default;
};

// Gives nothing when either value cannot be read. The time is asked for only if the size was
// found, so the first error is not overwritten by a later success.
std::optional<FileState> StateOf(const std::filesystem::path& path)
{
    std::error_code ec;
    FileState state;
    state.size = std::filesystem::file_size(path, ec);
    if (!ec)
        state.written = std::filesystem::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    return state;
}

// What the recording holds, byte for byte: the same file under another name
// or path is the same recording.
std::optional<QString> ContentHash(const QString& path, QString* error)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    // The file's error is checked after hashing as well: a read that stopped short would otherwise
    // give the hash of a part, under which the whole recording would later be looked up.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file) || file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Runs on a worker thread: nothing here touches the database.
Outcome DecodeOne(const Input& input, const Settings& settings)
{
    Outcome outcome;
    outcome.name = QFileInfo(input.path).fileName();
    // Marks the outcome as failed and returns it with whatever it holds so far. Frames already
    // gathered stay in it unless the caller clears them first.
    auto fail = [&](const QString& why) {
        outcome.kind = Outcome::Kind::Failed;
        outcome.message = why;
        return outcome;
    };
    if (!input.problem.isEmpty())
        return fail(input.problem);
    const QByteArray encoded = QFile::encodeName(input.path);
    const std::filesystem::path fsPath(encoded.toStdString());
    // Taken before the file is opened, so that a change at any point during hashing or decoding
    // shows up in the comparison at the end.
    const auto before = StateOf(fsPath);
    cw::AudioFileError error;
    std::string message;
    auto file = cw::AudioFile::open(encoded.toStdString(), error, message);
    if (!file)
        return fail(Escaped(QString::fromStdString(message)));
    // Hashing reads the whole file, so it is done only when storing. It comes before decoding, so
    // that a recording already in the history costs one read and no decoding.
    if (settings.store) {
        QString why;
        const auto hash = ContentHash(input.path, &why);
        if (!hash)
            return fail(QStringLiteral("%1 cannot be read: %2").arg(Escaped(input.path), why));
        outcome.hash = *hash;
        // The set is the state at the start of the run and is not added to. Of two files with the
        // same content in one run both are decoded, and it is left to the recorder's
        // sameContentStored to tell the second one.
        if (!settings.force && settings.storedHashes->contains(*hash)) {
            outcome.kind = Outcome::Kind::Skipped;
            return outcome;
        }
    }
    // The duration is needed to reckon a start from the file's modification time, and must be read
    // here, before the file is moved into the decoder below.
    outcome.start = cw::FindRecordingStart(encoded.toStdString(), file->info().duration(), settings.given);
    outcome.observation = QString::fromStdString(cw::ObservationFromFileName(fsPath.filename().string()));
    cw::RecordingDecoder decoder(std::move(file), {}, {}, [&](const cw::DecodedFrame& frame) {
        // Frames that were cut off are only counted; neither printing nor storing takes them from
        // here.
        if (frame.partial) {
            ++outcome.partial;
            return;
        }
        outcome.lines << QString::fromStdString(frame.text);
        outcome.offsets << frame.start;
    });
    decoder.run();
    outcome.seconds = decoder.secondsDone();
    // Decoded and hashed must be one and the same content, else a rerun would skip what was never read whole.
    if (!before || StateOf(fsPath) != before) {
        // Cleared before failing, as fail() returns the outcome with its frames and they would
        // still be printed.
        outcome.lines.clear();
        outcome.offsets.clear();
        return fail(QStringLiteral("%1 changed while it was read: nothing of it was kept; decode it again once it "
                                   "is complete")
                        .arg(Escaped(input.path)));
    }
    // A pass is stored under its start time, so without one storable stays false and nothing
    // reaches the database.
    if (outcome.start.source == cw::RecordingStart::Source::Unknown)
        return fail(QStringLiteral("%1 has no time: give --start").arg(Escaped(input.path)));
    outcome.storable = true;
    if (decoder.file().error() != cw::AudioFileError::None) {
        // What came before the damage is kept, and the file still counts as failed.
        outcome.kind = Outcome::Kind::Failed;
        outcome.message = Escaped(QString::fromStdString(decoder.file().message()));
    }
    return outcome;
}

QString Hours(double seconds)
{
    // The unit changes at one hour: 90 s gives "1.5 min" and 5400 s gives "1.5 h".
    return seconds < 3600.0 ? QStringLiteral("%1 min").arg(seconds / 60.0, 0, 'f', 1)
                            : QStringLiteral("%1 h").arg(seconds / 3600.0, 0, 'f', 1);
}

QString Clock(double seconds)
{
    // Rounded to whole seconds before it is split, so 59.6 s gives "1:00" and not "0:60". 3725 s
    // gives "1:02:05".
    const auto s = static_cast<qint64>(seconds + 0.5);
    return s >= 3600
        ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0'))
        : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
}

// Files done, audio hours, speed and time left: a bar redrawn in place on a
// terminal, else one line per file.
class Progress {
public:
    // The byte total is held at 1 or more, because draw() divides by it and a list of empty or
    // unreadable files adds up to 0. Whether stdout is a terminal is settled once, here.
    Progress(QTextStream& out, qsizetype files, qint64 bytes)
        : out_(out)
        , files_(files)
        , bytes_(std::max<qint64>(bytes, 1))
        , terminal_(isatty(STDOUT_FILENO) == 1)
    {
        clock_.start();
    }

    bool terminal() const { return terminal_; }
    double elapsed() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e9; }

    // Progress is measured in bytes, as one long recording may take as much work as many short
    // ones. On a terminal the line is not shown, so anything that must be read there goes through
    // say().
    void fileDone(qint64 bytes, double seconds, const QString& line)
    {
        ++done_;
        bytesDone_ += bytes;
        audio_ += seconds;
        if (terminal_)
            draw();
        else
            out_ << '[' << done_ << '/' << files_ << "] " << line << Qt::endl;
    }

    // A line that must stay on screen above the bar.
    void say(const QString& line)
    {
        // Returns to the start of the line and erases the bar, so that the message takes its
        // place; the bar is then drawn again below it.
        if (terminal_)
            out_ << "\r\x1b[K";
        out_ << line << '\n';
        if (terminal_)
            draw();
        out_.flush();
    }

    // Redraws with the present time, so that the elapsed time behind the speed and the time left
    // moves on while a long recording is being decoded.
    void tick()
    {
        if (terminal_)
            draw();
    }

    void end()
    {
        if (terminal_)
            out_ << "\r\x1b[K" << Qt::flush;
    }

private:
    void draw()
    {
        constexpr int width = 24;
        const double part = static_cast<double>(bytesDone_) / static_cast<double>(bytes_);
        // With 5 of 20 MB done, part is 0.25 and 6 of the 24 places are filled. The clamp keeps
        // both string lengths from going negative.
        const int filled = std::clamp(static_cast<int>(part * width), 0, width);
        const double time = elapsed();
        out_ << "\r[" << QString(filled, u'#') << QString(width - filled, u'-') << "] " << done_ << '/' << files_
             << " files, " << Hours(audio_) << " of audio";
        if (time > 0.0 && audio_ > 0.0)
            out_ << ", " << QString::number(audio_ / time, 'f', 0) << "x real time";
        // The time left assumes that the remaining bytes go as fast as those done: 60 s for a
        // quarter gives 60 * 0.75 / 0.25 = 180 s, shown as "3:00". Some bytes must be done first,
        // or part would be 0 in the division.
        if (done_ > 0 && bytesDone_ > 0 && done_ < files_)
            out_ << ", " << Clock(time * (1.0 - part) / part) << " left";
        // Erases what is left of an earlier, longer bar to the right of this one.
        out_ << "\x1b[K" << Qt::flush;
    }

    QTextStream& out_;
    qsizetype files_;
    qint64 bytes_;
    bool terminal_;
    QElapsedTimer clock_;
    qsizetype done_ = 0;
    qint64 bytesDone_ = 0;
    double audio_ = 0.0;
};

QString Frames(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 frame") : QStringLiteral("%1 frames").arg(n);
}

// Turns a worker's outcome into the record to store. The pass number is the file's index plus one,
// so it differs for each recording in a run, and newPass is set for every one.
history::PassFrames PassOf(qsizetype index, const Outcome& outcome, bool force)
{
    history::PassFrames frames;
    frames.pass = static_cast<quint64>(index) + 1;
    frames.newPass = true;
    frames.source = outcome.name;
    frames.startUtc = QDateTime::fromSecsSinceEpoch(outcome.start.utcSeconds, Qt::UTC);
    frames.estimatedTime = outcome.start.estimated();
    frames.decodedUtc = QDateTime::currentDateTimeUtc();
    // Frames are printed with spaces between the bytes but handed to the history without them: "4F
    // 52" becomes "4F52".
    for (const QString& text : outcome.lines)
        frames.lines << QString(text).remove(u' ');
    frames.frameOffsets = outcome.offsets;
    frames.contentHash = outcome.hash;
    frames.observation = outcome.observation;
    // With --force the recording is stored anew in place of the earlier copy, not skipped as the
    // same content.
    frames.replaceSameContent = force;
    return frames;
}

const char* StartFromText(cw::RecordingStart::Source source)
{
    switch (source) {
    case cw::RecordingStart::Source::Given:
        return "given";
    case cw::RecordingStart::Source::FileName:
        return "from the file name";
    case cw::RecordingStart::Source::FileTime:
        return "from the file time, estimated";
    case cw::RecordingStart::Source::Unknown:
        break;
    }
    return "unknown";
}

// --db alone stores into the default database: the argument after it is its
// PATH only when it is not a recording or a folder to decode.
QStringList WithDatabaseValue(QStringList arguments)
{
    // Starts at 1 because the first argument is the command's own name. An argument already
    // written as --db=PATH does not equal --db and is left alone.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--"))
            break;
        if (arguments[i] != QLatin1String("--db"))
            continue;
        // value() gives an empty string when --db comes last, and the default path is then used.
        const QString next = arguments.value(i + 1);
        const QFileInfo info(next);
        // An existing file counts as a database when it is empty or begins with SQLite's 16-byte
        // header, which is the 15 characters and the zero after them.
        auto isDatabase = [&] {
            QFile file(next);
            return info.size() == 0
                || (file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16));
        };
        // With "--db new.sqlite a.ogg" the first name is the path even if it does not exist yet.
        // With "--db a.ogg" the recording stays an argument, whether it exists or not, unless its
        // content is empty or a database.
        const bool path = !next.isEmpty() && !next.startsWith(u'-') && !info.isDir()
            && (info.exists() ? isDatabase() : !IsAudioName(next));
        if (path) {
            arguments[i] = QStringLiteral("--db=") + next;
            arguments.removeAt(i + 1);
        } else {
            // The parser takes --db as an option that needs a value and would swallow the next
            // argument, so the default is written in.
            arguments[i] = QStringLiteral("--db=") + history::DefaultDatabasePath();
        }
    }
    return arguments;
}

int PrintOne(const QString& input, bool asJson, bool asText, std::optional<std::int64_t> given)
{
    QTextStream err(stderr);
    const bool json = asJson;
    const bool text = asText;
    const std::string path = QFile::encodeName(input).toStdString();
    cw::AudioFileError error;
    std::string message;
    auto file = cw::AudioFile::open(path, error, message);
    if (!file) {
        err << QString::fromStdString(message) << '\n';
        return 1;
    }
    // Worked out before the file is moved into the decoder, and ahead of decoding because each
    // frame's JSON needs it for the UTC time.
    const cw::RecordingStart recordingStart = cw::FindRecordingStart(path, file->info().duration(), given);

    QTextStream out(stdout);
    cw::Transcript transcript;
    QJsonArray frames;
    cw::RecordingDecoder decoder(
        std::move(file), {}, [&](const cw::DecodedCharacter& c) { transcript.add(c); },
        [&](const cw::DecodedFrame& frame) {
            // The transcript gets characters and frames alike, in the order the decoder gives
            // them; only --text prints it. Plain frames are flushed one by one so that a reader at
            // the other end of a pipe sees them at once.
            transcript.add(frame);
            if (json)
                frames.append(FrameJson(frame, recordingStart));
            else if (!text && !frame.partial)
                out << QString::fromStdString(frame.text) << '\n' << Qt::flush;
        });
    decoder.run();
    // Must come after run() and before lines() is read, so that the transcript is closed off
    // first.
    transcript.finish();

    if (text) {
        for (const cw::TranscriptLine& line : transcript.lines())
            out << QString::fromStdString(line.text) << (line.partial ? "  [partial]" : "") << '\n';
    } else if (json && !frames.isEmpty()) {
        // Reached only when there are frames, partial ones included: a recording without any
        // prints no document and still ends with status 0.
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
    // Checked after the output is flushed, so that what was decoded before the damage is out
    // before the message and the status of 1.
    if (decoder.file().error() != cw::AudioFileError::None) {
        err << QString::fromStdString(decoder.file().message()) << '\n';
        return 1;
    }
    return 0;
}

} // namespace

// Returns 2 for wrong arguments, before anything is opened or decoded; 1 when the database cannot
// be used or at least one input failed; else 0.
int DecodeAudio(const QStringList& given)
{
    const QStringList arguments = WithDatabaseValue(given);
    QTextStream err(stderr);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Decodes the beacon's CW from recordings (WAV, FLAC, OGG Vorbis or Opus, MP3; 8 to 96 kHz, mono or "
        "stereo). Folders are walked for audio files (.wav, .flac, .ogg, .oga, .opus, .mp3).\n"
        "Without --db: prints every whole frame found, one per line, as the main window takes it (\"HI HI 4F 52 "
        "...\"), and nothing else; of several files, each file's frames in the order given.\n"
        "With --db: stores the frames in the history instead, each recording its own pass with its name as "
        "source and the frames at their UTC times (from --start, the time stamp in the name, else the file's "
        "modification time less its length, marked estimated); the observation number of a ground station's "
        "recording (satnogs_1234567_2026-12-21T14-03-12.ogg) is kept with its pass. A recording stored before "
        "(the same content under any name) is skipped. Shows a progress bar on a terminal, else one line per "
        "file, and a summary at the end.\n"
        "A recording in which nothing is found is no error. A file that cannot be read or is damaged gives a "
        "message on stderr (frames decoded before the damage are still printed or stored) and the others go on; "
        "the exit status is then 1. Wrong arguments exit 2."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Recordings, or folders of them."));
    const QCommandLineOption json(QStringLiteral("json"),
        QStringLiteral("Print a JSON document instead (one FILE): the recording's start time and, per frame, its "
                       "text, start and end in seconds from the start of the recording, UTC time, tone frequency "
                       "(Hz), speed (WPM), whether it was cut off (partial), and per character (spaces left out) its "
                       "confidence (0 to 1) and likeliest other reading."));
    const QCommandLineOption text(QStringLiteral("text"),
        QStringLiteral("Print everything decoded in order, one line each (one FILE): frames (cut-off ones marked "
                       "[partial]) and whatever else was keyed between them."));
    const QCommandLineOption start(QStringLiteral("start"),
        QStringLiteral("When the recording began, UTC, such as 2026-12-21T14:03:12Z (one FILE). Without it the time "
                       "stamp in the file name is used (satnogs_123_2026-12-21T14-03-12.ogg), else the file's "
                       "modification time less its length, marked estimated."),
        QStringLiteral("TIME"));
    const QCommandLineOption db(QStringLiteral("db"),
        QStringLiteral("Store the frames in the history database PATH (--db alone: %1).")
            .arg(history::DefaultDatabasePath()),
        QStringLiteral("PATH"));
    const QCommandLineOption jobs(QStringLiteral("jobs"),
        QStringLiteral("Decode N recordings at once (default: the number of cores, %1).")
            .arg(QThread::idealThreadCount()),
        QStringLiteral("N"));
    const QCommandLineOption force(
        QStringLiteral("force"), QStringLiteral("With --db: decode recordings stored before again, and store anew."));
    parser.addOptions({ json, text, start, db, jobs, force });
    if (!parser.parse(arguments)) {
        err << "orvanedec-cli decode-audio: " << parser.errorText() << '\n';
        return 2;
    }
    // Looked at before the arguments are checked, so that --help works without a FILE.
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << SubcommandHelp(parser, arguments.value(0));
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    const bool printing = parser.isSet(json) || parser.isSet(text);
    if (files.isEmpty() || (parser.isSet(json) && parser.isSet(text))) {
        err << "orvanedec-cli decode-audio: give one FILE, and at most one of --json and --text\n";
        return 2;
    }
    if (printing && (files.size() != 1 || QFileInfo(files.first()).isDir() || parser.isSet(db))) {
        err << "orvanedec-cli decode-audio: --json and --text print one FILE, and store nothing\n";
        return 2;
    }
    Settings settings;
    if (parser.isSet(start)) {
        settings.given = cw::ParseUtcTime(parser.value(start).trimmed().toStdString());
        if (!settings.given) {
            err << "orvanedec-cli decode-audio: --start " << parser.value(start)
                << " is not a UTC time such as 2026-12-21T14:03:12Z\n";
            return 2;
        }
        // One folder may hold many recordings, and a single start time would be given to all of
        // them, so a folder is refused as well.
        if (files.size() != 1 || QFileInfo(files.first()).isDir()) {
            err << "orvanedec-cli decode-audio: --start is the start of one recording: give one FILE\n";
            return 2;
        }
    }
    int jobCount = QThread::idealThreadCount();
    if (parser.isSet(jobs)) {
        bool number = false;
        jobCount = parser.value(jobs).toInt(&number);
        if (!number || jobCount < 1) {
            err << "orvanedec-cli decode-audio: --jobs " << parser.value(jobs) << " is not a number of 1 or more\n";
            return 2;
        }
    }
    if (printing)
        return PrintOne(files.first(), parser.isSet(json), parser.isSet(text), settings.given);

    settings.store = parser.isSet(db);
    settings.force = parser.isSet(force);
    history::Database database;
    QSet<QString> storedHashes;
    if (settings.store) {
        const history::Status opened = database.open(parser.value(db));
        if (!opened.ok()) {
            PrintError(opened.message);
            return 1;
        }
        if (!opened.message.isEmpty())
            PrintError(opened.message);
        history::Status status;
        // Loaded before the workers start, so that they need not touch the database. If it cannot
        // be read the run stops, as every recording would otherwise seem new.
        storedHashes = history::StoredContentHashes(database, &status);
        if (!status.ok()) {
            PrintError(status.message);
            return 1;
        }
    }
    // Set even without --db, where the set is empty and DecodeOne does not look at it.
    settings.storedHashes = &storedHashes;

    Walk walk;
    for (const QString& file : files)
        walk.add(file);
    const QList<Input>& inputs = walk.inputs;
    qint64 bytes = 0;
    for (const Input& input : inputs)
        bytes += input.bytes;

    // The decoders share nothing but the queue of files; the database has one
    // writer, this thread, which stores each recording as it comes.
    std::atomic<qsizetype> next { 0 };
    // Guards the queue of finished outcomes and nothing else. The index of the next file is
    // atomic, and inputs and settings are not changed while the workers run.
    std::mutex mutex;
    std::condition_variable ready;
    // Each outcome carries the index of its input, because recordings finish in another order than
    // they were given.
    std::deque<std::pair<qsizetype, Outcome>> finished;
    std::vector<std::thread> workers;
    // No more threads than files: 8 jobs for 3 files start 3. With no files at all one worker
    // starts and ends at once.
    const auto workerCount = std::clamp<qsizetype>(jobCount, 1, std::max<qsizetype>(inputs.size(), 1));
    for (qsizetype w = 0; w < workerCount; ++w)
        workers.emplace_back([&] {
            // next++ gives each index to one worker only, and a free worker takes the next file,
            // so long recordings do not hold up the others.
            for (qsizetype i = next++; i < inputs.size(); i = next++) {
                Outcome outcome = DecodeOne(inputs[i], settings);
                {
                    // Held only to append the outcome; decoding is done before the lock is taken.
                    const std::lock_guard lock(mutex);
                    finished.emplace_back(i, std::move(outcome));
                }
                ready.notify_one();
            }
        });

    QTextStream out(stdout);
    // One file without --db gives its frames or its message and no summary.
    const bool summarize = settings.store || inputs.size() > 1;
    std::optional<Progress> progress;
    if (settings.store)
        progress.emplace(out, inputs.size(), bytes);
    QElapsedTimer clock, writing;
    qint64 writingNs = 0; // the writer's share of the run: storing must keep up with the decoders
    clock.start();
    history::PassRecorder recorder(database);
    std::map<qsizetype, Outcome> waiting; // printed in the order given
    qsizetype printed = 0;
    qsizetype received = 0, decoded = 0, skipped = 0;
    int whole = 0, partial = 0, stored = 0, seenAgain = 0;
    double audio = 0.0;
    QStringList failures;
    // Every input, failed and skipped ones included, yields exactly one outcome, so counting them
    // up to the number of inputs ends the loop.
    while (received < inputs.size()) {
        std::deque<std::pair<qsizetype, Outcome>> batch;
        {
            std::unique_lock lock(mutex);
            // Wakes for a finished outcome, or after half a second without one, so that the bar is
            // still redrawn. The batch is then empty and the rest of the round does nothing.
            ready.wait_for(lock, std::chrono::milliseconds(500), [&] { return !finished.empty(); });
            // Takes the whole queue in one step and lets go of the lock, so that workers are not
            // held up while this thread writes to the database.
            batch.swap(finished);
        }
        if (progress)
            progress->tick();
        for (auto& [index, outcome] : batch) {
            ++received;
            const Input& input = inputs[index];
            audio += outcome.seconds;
            QStringList said; // this file's line, in parts
            bool failed = outcome.kind == Outcome::Kind::Failed;
            // storable and not the kind decides, so a damaged recording is stored too. Only then
            // does a rerun find its hash and skip it.
            if (settings.store && outcome.storable) {
                writing.start();
                const history::StoreResult result = recorder.record(PassOf(index, outcome, settings.force));
                writingNs += writing.nsecsElapsed();
                if (!result.status.ok()) {
                    failed = true;
                    outcome.kind = Outcome::Kind::Failed;
                    outcome.message = result.status.message;
                } else if (result.sameContentStored) {
                    outcome.kind = Outcome::Kind::Skipped; // stored by another run since this one began
                } else {
                    if (!result.status.message.isEmpty())
                        progress->say(QStringLiteral("orvanedec-cli: ") + result.status.message);
                    // Counts frames new to the history or changed in it; those that only raised an
                    // existing entry are counted apart as seen again.
                    stored += result.inserted + result.updated;
                    seenAgain += result.raised;
                    said << QStringLiteral("%1 and %2 partial, %3 stored, %4 seen again")
                                .arg(Frames(outcome.lines.size()))
                                .arg(outcome.partial)
                                .arg(result.inserted + result.updated)
                                .arg(result.raised);
                    said << QStringLiteral("start %1 %2")
                                .arg(UtcText(outcome.start.utcSeconds)
                                         .replace(QStringLiteral(".000Z"), QStringLiteral("Z")),
                                    QLatin1String(StartFromText(outcome.start.source)));
                    if (!outcome.observation.isEmpty())
                        said.back() += QStringLiteral(", observation ") + outcome.observation;
                }
            }
            // Covers both ways to be skipped: by the worker, which found the hash, and by the
            // recorder just above. Skipped recordings add nothing to the frame counts.
            if (outcome.kind == Outcome::Kind::Skipped) {
                ++skipped;
                said << QStringLiteral("stored before, skipped");
            } else {
                whole += static_cast<int>(outcome.lines.size());
                partial += outcome.partial;
            }
            if (failed) {
                // Named by its path, so that one of two files of a name can be found.
                const QString shown = Escaped(input.path);
                // Most of the messages made in DecodeOne name the path already; it is put in front
                // only where it is not there, as with an error from the database.
                failures << (outcome.message.contains(shown) ? outcome.message
                                                             : shown + QStringLiteral(": ") + outcome.message);
                said << (outcome.lines.isEmpty() || !settings.store
                                ? QStringLiteral("failed: ")
                                : QStringLiteral("the frames before the damage kept: "))
                        + outcome.message;
                // On a terminal fileDone() draws only the bar, so the failure is said here.
                // Elsewhere the file's own line carries it, and saying it here as well would show
                // it twice.
                if (progress && progress->terminal())
                    progress->say(QStringLiteral("orvanedec-cli: ") + failures.back());
            } else if (outcome.kind == Outcome::Kind::Decoded) {
                ++decoded;
            }
            if (progress)
                progress->fileDone(input.bytes, outcome.seconds,
                    Escaped(input.path) + QStringLiteral(": ") + said.join(QStringLiteral("; ")));
            else
                waiting.emplace(index, std::move(outcome));
        }
        // Without a database: each file's frames on stdout as soon as those before it are out.
        for (auto it = waiting.find(printed); it != waiting.end(); it = waiting.find(++printed)) {
            // With files 0 and 2 done, only 0 is printed and 2 waits; when 1 arrives, both follow
            // in one go. When storing, the map stays empty and this loop does not run.
            for (const QString& frame : it->second.lines)
                out << frame << '\n';
            out.flush();
            // Comes after the file's frames, and stdout is flushed first, so the message stands
            // behind them when both streams go to one terminal.
            if (it->second.kind == Outcome::Kind::Failed)
                err << it->second.message << Qt::endl;
            waiting.erase(it);
        }
    }
    // By now every outcome has been received, so the workers have no files left and this waits
    // only for them to return. A std::thread destroyed without a join would end the program.
    for (std::thread& worker : workers)
        worker.join();
    // Erases the bar so that the summary starts on a clean line.
    if (progress)
        progress->end();

    if (summarize) {
        // Time by the clock and not the sum over the workers, so the speed shows the gain from
        // decoding several files at once: 3600 s of audio in 20 s is 180x.
        const double time = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        QString summary
            = QStringLiteral("%1: %2 decoded, %3 stored before and skipped, %4 failed.\n")
                  .arg(inputs.size() == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(inputs.size()))
                  .arg(decoded)
                  .arg(skipped)
                  .arg(failures.size());
        summary += QStringLiteral("%1 whole frames and %2 partial").arg(whole).arg(partial);
        if (settings.store)
            summary += QStringLiteral(" (%1 stored, %2 seen again within 20 minutes)").arg(stored).arg(seenAgain);
        summary += QStringLiteral(", from %1 of audio in %2 s (%3x real time)")
                       .arg(Hours(audio))
                       .arg(time, 0, 'f', 1)
                       .arg(time > 0.0 ? audio / time : 0.0, 0, 'f', 0);
        if (settings.store)
            summary += QStringLiteral("; storing took %1 s").arg(static_cast<double>(writingNs) / 1e9, 0, 'f', 2);
        summary += QStringLiteral(".\n");
        if (!failures.isEmpty())
            summary += QStringLiteral("Failed:\n  ") + failures.join(QStringLiteral("\n  ")) + u'\n';
        // Without a database stdout holds the frames alone.
        QTextStream(settings.store ? stdout : stderr) << summary;
    }
    return failures.isEmpty() ? 0 : 1;
}

} // namespace orvanedec::cli

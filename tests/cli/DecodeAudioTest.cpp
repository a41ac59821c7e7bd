// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli decode-audio, run as a process on generated recordings.
#include "tests/support/BeaconAudio.h"
#include "tests/support/RecordingWriter.h"

#include "history/Database.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using orvanedec::testsupport::BeaconAudio;
using orvanedec::testsupport::BeaconAudioOptions;
using orvanedec::testsupport::beaconFrameText;

struct CliRun {
    int status = -1;
    QString out, err;
};

CliRun Cli(const QStringList& arguments, const QString& command = QStringLiteral("decode-audio"))
{
    QProcess process;
    process.start(QStringLiteral(ORVANEDEC_CLI), QStringList { command } + arguments);
    CliRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class DecodeAudioCli : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::vector<orvanedec::testsupport::KeyedText> schedule;

    QString record(const QString& name, const std::vector<std::string>& texts, bool tone = true,
        int format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16)
    {
        BeaconAudioOptions options;
        options.snrDb = 10.0;
        options.amplitude = 0.3;
        options.tone = tone;
        options.leadSeconds = 1.0;
        options.pauseSeconds = 3.0;
        options.tailSeconds = 2.0;
        BeaconAudio audio(options, texts);
        schedule = audio.schedule();
        const QString path = dir.filePath(name);
        EXPECT_EQ(orvanedec::testsupport::WriteRecording(path.toStdString(), audio, 48000, format), "");
        return path;
    }
};

const std::string FrameA = beaconFrameText(11, 8), FrameB = beaconFrameText(12, 8);

TEST_F(DecodeAudioCli, PrintsTheFramesAndNothingElse)
{
    const CliRun run = Cli({ record(QStringLiteral("pass.flac"), { FrameA, "TU 73", FrameB }) });
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.toStdString(), FrameA + "\n" + FrameB + "\n");
    EXPECT_EQ(run.err, QString());
}

TEST_F(DecodeAudioCli, TextGivesFramesAndFreeTextInOrder)
{
    const CliRun run
        = Cli({ QStringLiteral("--text"), record(QStringLiteral("pass.flac"), { "CQ DE JA1XYZ", FrameA, FrameB }) });
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.toStdString(), "CQ DE JA1XYZ\n" + FrameA + "\n" + FrameB + "\n");
}

TEST_F(DecodeAudioCli, JsonGivesTimesToneSpeedAndConfidence)
{
    const QString path = record(QStringLiteral("satnogs_7_2026-12-21T14-03-12.flac"), { FrameA });
    const CliRun run = Cli({ QStringLiteral("--json"), path });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QJsonParseError error;
    const QJsonObject document = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    EXPECT_EQ(document["startUtc"].toString(), QStringLiteral("2026-12-21T14:03:12.000Z"));
    EXPECT_EQ(document["startEstimated"].toBool(true), false);
    const QJsonArray frames = document["frames"].toArray();
    ASSERT_EQ(frames.size(), 1);
    const QJsonObject frame = frames[0].toObject();
    EXPECT_EQ(frame["text"].toString(), QString::fromStdString(FrameA));
    EXPECT_NEAR(frame["start"].toDouble(), schedule[0].start, 0.1);
    EXPECT_NEAR(frame["end"].toDouble(), schedule[0].end, 0.1);
    EXPECT_NEAR(frame["toneHz"].toDouble(), 700.0, 10.0);
    EXPECT_NEAR(frame["wpm"].toDouble(), 20.0, 1.0);
    EXPECT_FALSE(frame["partial"].toBool(true));
    const QJsonArray confidence = frame["confidence"].toArray();
    EXPECT_EQ(confidence.size(), QString::fromStdString(FrameA).remove(u' ').size());
    for (const QJsonValue c : confidence)
        EXPECT_TRUE(c.toDouble(-1) >= 0.0 && c.toDouble() <= 1.0);
    EXPECT_EQ(frame["utc"].toString().left(16), QStringLiteral("2026-12-21T14:03"));

    const CliRun given
        = Cli({ QStringLiteral("--json"), QStringLiteral("--start"), QStringLiteral("2027-01-02T03:04:05Z"), path });
    EXPECT_EQ(QJsonDocument::fromJson(given.out.toUtf8()).object()["startUtc"].toString(),
        QStringLiteral("2027-01-02T03:04:05.000Z"));
}

TEST_F(DecodeAudioCli, NothingFoundIsNoError)
{
    const CliRun run = Cli({ QStringLiteral("--json"), record(QStringLiteral("noise.flac"), { FrameA }, false) });
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QString());
}

TEST_F(DecodeAudioCli, ErrorsGoToStderrWithANonZeroStatus)
{
    QFile notes(dir.filePath(QStringLiteral("notes.wav")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("HI HI 4F 52\n");
    notes.close();
    struct Case {
        QStringList arguments;
        int status;
        const char* err;
    };
    const Case cases[] = {
        { { notes.fileName() }, 1,
            "notes.wav is not an audio file this program can read (WAV, FLAC, OGG Vorbis or Opus, MP3)\n" },
        { { dir.filePath(QStringLiteral("gone.wav")) }, 1, "Cannot open gone.wav: No such file or directory\n" },
        { { QStringLiteral("--start"), QStringLiteral("yesterday"), notes.fileName() }, 2,
            "orvanedec-cli decode-audio: --start yesterday is not a UTC time such as 2026-12-21T14:03:12Z\n" },
        { {}, 2, "orvanedec-cli decode-audio: give one FILE, and at most one of --json and --text\n" },
        { { QStringLiteral("--json"), QStringLiteral("--text"), notes.fileName() }, 2,
            "orvanedec-cli decode-audio: give one FILE, and at most one of --json and --text\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CliRun run = Cli(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, QString::fromUtf8(c.err));
        EXPECT_EQ(run.out, QString());
    }
}

TEST_F(DecodeAudioCli, HelpNamesEveryOption)
{
    const CliRun run = Cli({ QStringLiteral("--help") });
    EXPECT_EQ(run.status, 0);
    for (const char* option : { "--json", "--text", "--start", "FILE", "nothing else" })
        EXPECT_TRUE(run.out.contains(QLatin1String(option))) << option;
}

TEST(CliHelp, EverySubcommandsUsageNamesItAsItIsTyped)
{
    // Not the path the program was started by, and not without the subcommand.
    for (const char* subcommand : { "decode-audio", "import", "export", "decode-text", "share" }) {
        QProcess process;
        process.start(QStringLiteral(ORVANEDEC_CLI), { QLatin1String(subcommand), QStringLiteral("--help") });
        ASSERT_TRUE(process.waitForFinished(60000)) << subcommand;
        EXPECT_EQ(process.exitCode(), 0) << subcommand;
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(QStringLiteral("Usage: orvanedec-cli %1 [options]").arg(QLatin1String(subcommand))))
            << out.section(u'\n', 0, 0).toStdString();
    }
}

// An archive: recordings of two or three frames each, and beside them what
// an archive holds that is not one.
class ArchiveCli : public DecodeAudioCli {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("archive/2026-12")));
        archive = dir.filePath(QStringLiteral("archive"));
        db = dir.filePath(QStringLiteral("history.sqlite"));
        // Whole frames, written for the test rather than decoded, keep the
        // files apart: a frame of one never equals a frame of another.
        const std::vector<std::vector<std::string>> frames {
            { beaconFrameText(21), beaconFrameText(22) },
            { beaconFrameText(23), beaconFrameText(24), beaconFrameText(25) },
            { beaconFrameText(26), beaconFrameText(27) },
            { beaconFrameText(28), beaconFrameText(29) },
        };
        const QStringList names { QStringLiteral("archive/satnogs_1234567_2026-12-21T14-03-12.flac"),
            QStringLiteral("archive/2026-12/gqrx_20261221_160000_145950000.flac"),
            QStringLiteral("archive/2026-12/unstamped.flac"), QStringLiteral("archive/new\nline.flac") };
        for (std::size_t i = 0; i < frames.size(); ++i)
            recordings << record(names[static_cast<qsizetype>(i)], frames[i]);
    }

    qint64 Count(const QString& statement)
    {
        orvanedec::history::Database opened;
        EXPECT_TRUE(opened.open(db).ok());
        QSqlQuery query(opened.connection());
        EXPECT_TRUE(query.exec(statement) && query.next()) << statement.toStdString();
        return query.value(0).toLongLong();
    }

    // What every recording gives decoded alone.
    qint64 FramesAlone()
    {
        qint64 frames = 0;
        for (const QString& path : recordings)
            frames += Cli({ path }).out.count(u'\n');
        return frames;
    }

    QString archive, db;
    QStringList recordings;
};

TEST_F(ArchiveCli, ParallelRunStoresWhatSingleRunsFindAndARerunNothingTwice)
{
    const qint64 alone = FramesAlone();
    ASSERT_EQ(alone, 9);
    const CliRun run = Cli({ QStringLiteral("--db"), db, QStringLiteral("--jobs"), QStringLiteral("3"), archive });
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM frames")), alone);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM passes")), 4);
    EXPECT_TRUE(run.out.contains(QStringLiteral("4 files: 4 decoded, 0 stored before and skipped, 0 failed.\n")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("9 whole frames and 0 partial (9 stored, 0 seen again")));
    // One line per file; a newline in a name is shown escaped.
    EXPECT_TRUE(run.out.contains(QStringLiteral("new\\nline.flac: 2 frames"))) << run.out.toStdString();
    EXPECT_EQ(run.out.count(QStringLiteral("] ")), 4);

    // Times from the recording: the stamp in the name, else the file time, marked estimated.
    EXPECT_EQ(
        Count(QStringLiteral("SELECT count(*) FROM frames WHERE source = 'satnogs_1234567_2026-12-21T14-03-12.flac' "
                             "AND estimated = 0 AND received_ms BETWEEN 1797861792000 AND 1797861852000")),
        2);
    EXPECT_EQ(
        Count(QStringLiteral("SELECT count(*) FROM frames WHERE source = 'unstamped.flac' AND estimated = 1")), 2);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM passes WHERE observation = '1234567' "
                                   "AND source = 'satnogs_1234567_2026-12-21T14-03-12.flac'")),
        1);

    // The same content under another name is the same recording.
    ASSERT_TRUE(QFile::copy(recordings[0], dir.filePath(QStringLiteral("copy.flac"))));
    const CliRun again = Cli({ QStringLiteral("--db"), db, archive, dir.filePath(QStringLiteral("copy.flac")) });
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(again.out.contains(QStringLiteral("5 files: 0 decoded, 5 stored before and skipped, 0 failed.\n")))
        << again.out.toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM passes")), 4);

    // --force decodes again into the passes there are, adding nothing.
    const CliRun forced = Cli({ QStringLiteral("--db"), db, QStringLiteral("--force"), archive });
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM frames")), alone);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM passes")), 4);
    EXPECT_EQ(Count(QStringLiteral("SELECT max(seen) FROM frames")), 1);
}

TEST_F(ArchiveCli, BadFilesGetTheirLineAndTheRestIsStored)
{
    const QDir root(archive);
    WriteFile(root.filePath(QStringLiteral("notes.wav")), "HI HI 4F 52\n");
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("gone.flac")), root.filePath(QStringLiteral("dangling.wav"))));
    ASSERT_TRUE(QFile::link(archive, root.filePath(QStringLiteral("2026-12/loop"))));
    // A WAV whose header announces more than it holds.
    const QString cut = record(QStringLiteral("archive/cut.wav"), { beaconFrameText(30), beaconFrameText(31) }, true,
        SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    {
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(file.size() * 3 / 4));
    }
    const qint64 alone = FramesAlone();
    const CliRun run = Cli({ QStringLiteral("--db"), db, archive });
    EXPECT_EQ(run.status, 1);
    for (const char* failure : { "notes.wav is not an audio file", "Cannot open dangling.wav",
             "2026-12/loop leads back to", "cut.wav is damaged or cut short" })
        EXPECT_TRUE(run.out.contains(QLatin1String(failure))) << failure << '\n' << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(
        QStringLiteral("8 files: 4 decoded, 0 stored before and skipped, 4 failed.\nFailed:").left(50)))
        << run.out.toStdString();
    // The frames before the cut are kept too.
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM frames")), alone + 1);
    EXPECT_EQ(Count(QStringLiteral("PRAGMA integrity_check")), 0);
}

TEST_F(ArchiveCli, KilledAtAnyMomentLeavesWholeRecordingsAndARerunFinishes)
{
    const qint64 alone = FramesAlone();
    QProcess process;
    process.start(QStringLiteral(ORVANEDEC_CLI),
        { QStringLiteral("decode-audio"), QStringLiteral("--db"), db, QStringLiteral("--jobs"), QStringLiteral("1"),
            archive });
    // Killed once the first recording is stored, while the next is decoded.
    while (!process.canReadLine() && process.waitForReadyRead(60000)) { }
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    process.waitForFinished(60000);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check != 'ok'")), 0);
    const qint64 passes = Count(QStringLiteral("SELECT count(*) FROM passes"));
    EXPECT_GE(passes, 1);
    // Every pass stored holds all its recording's frames.
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM passes p WHERE (SELECT count(*) FROM pass_frames f WHERE "
                                   "f.pass_id = p.id) NOT IN (2, 3)")),
        0);
    const CliRun rerun = Cli({ QStringLiteral("--db"), db, archive });
    EXPECT_EQ(rerun.status, 0) << rerun.out.toStdString();
    EXPECT_TRUE(rerun.out.contains(QStringLiteral("%1 stored before and skipped").arg(passes)))
        << rerun.out.toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM frames")), alone);
}

TEST_F(ArchiveCli, DecodeTextOfDecodeAudiosOutputStoresEveryFrame)
{
    QProcess audio, text;
    audio.setStandardOutputProcess(&text);
    audio.start(QStringLiteral(ORVANEDEC_CLI), { QStringLiteral("decode-audio"), recordings[1] });
    text.start(QStringLiteral(ORVANEDEC_CLI),
        { QStringLiteral("decode-text"), QStringLiteral("--db"), db, QStringLiteral("--start"),
            QStringLiteral("2026-12-21T16:00:00Z"), QStringLiteral("-") });
    ASSERT_TRUE(audio.waitForFinished(60000) && text.waitForFinished(60000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_EQ(text.exitCode(), 0) << text.readAllStandardError().toStdString();
    EXPECT_TRUE(out.endsWith(QStringLiteral("Received 2026-12-21T16:00:00Z, given by --start.\n"
                                            "3 frames decoded: 3 stored, 0 seen again within 20 minutes.\n")))
        << out.toStdString();
    EXPECT_EQ(
        Count(QStringLiteral("SELECT count(*) FROM frames WHERE received_ms = 1797868800000 AND estimated = 0")), 3);
}

} // namespace

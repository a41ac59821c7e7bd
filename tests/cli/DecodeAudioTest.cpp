// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli decode-audio, run as a process on generated recordings.
#include "CliRun.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using orvanedec::testsupport::beaconFrameText;
using orvanedec::testsupport::Cli;

using orvanedec::testsupport::CliRun;
using orvanedec::testsupport::DecodeAudioCli;

// Runs decode-audio on recordings made for each test and checks output, error text and exit status
// together. The recordings come from record() in the fixture, whose schedule gives the true times
// to compare with. These two frames differ, so a test can tell which was found and in what order.
const std::string FrameA = beaconFrameText(11), FrameB = beaconFrameText(12);

// The free text keyed between the frames must not appear, so the output can be fed on as frames
// alone.
TEST_F(DecodeAudioCli, PrintsTheFramesAndNothingElse)
{
    const CliRun run = Cli({ record(QStringLiteral("pass.flac"), { FrameA, "TU 73", FrameB }) });
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.toStdString(), FrameA + "\n" + FrameB + "\n");
    EXPECT_EQ(run.err, QString());
}

// The same kind of recording with --text: the greeting now gets its own line, in the place where
// it was keyed.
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
    // The stamp 2026-12-21T14-03-12 in the file name supplies this time, so it is not an estimate.
    EXPECT_EQ(document["startUtc"].toString(), QStringLiteral("2026-12-21T14:03:12.000Z"));
    EXPECT_EQ(document["startEstimated"].toBool(true), false);
    const QJsonArray frames = document["frames"].toArray();
    ASSERT_EQ(frames.size(), 1);
    const QJsonObject frame = frames[0].toObject();
    EXPECT_EQ(frame["text"].toString(), QString::fromStdString(FrameA));
    // Times are in seconds from the start of the recording; schedule[0] is the only text keyed.
    EXPECT_NEAR(frame["start"].toDouble(), schedule[0].start, 0.1);
    EXPECT_NEAR(frame["end"].toDouble(), schedule[0].end, 0.1);
    EXPECT_NEAR(frame["toneHz"].toDouble(), 700.0, 10.0);
    EXPECT_NEAR(frame["wpm"].toDouble(), 20.0, 1.0);
    EXPECT_FALSE(frame["partial"].toBool(true));
    const QJsonArray confidence = frame["confidence"].toArray();
    // One value per character of the frame, spaces not counted.
    EXPECT_EQ(confidence.size(), QString::fromStdString(FrameA).remove(u' ').size());
    for (const QJsonValue c : confidence)
        EXPECT_TRUE(c.toDouble(-1) >= 0.0 && c.toDouble() <= 1.0);
    // Sixteen characters reach to the minute. The keying begins about one second after 14:03:12,
    // so the minute is still 14:03 and the exact second need not be known.
    EXPECT_EQ(frame["utc"].toString().left(16), QStringLiteral("2026-12-21T14:03"));

    // The file name still has its stamp, so this shows that --start wins over it.
    const CliRun given
        = Cli({ QStringLiteral("--json"), QStringLiteral("--start"), QStringLiteral("2027-01-02T03:04:05Z"), path });
    EXPECT_EQ(QJsonDocument::fromJson(given.out.toUtf8()).object()["startUtc"].toString(),
        QStringLiteral("2027-01-02T03:04:05.000Z"));
}

// The recording is made without the tone. The output must then be empty even with --json, not a
// document with an empty list, and the status stays 0.
TEST_F(DecodeAudioCli, NothingFoundIsNoError)
{
    const CliRun run = Cli({ QStringLiteral("--json"), record(QStringLiteral("noise.flac"), { FrameA }, false) });
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QString());
}

// Status 1 stands for a file that cannot be used, status 2 for a wrong command line. Error texts
// are compared whole, and files appear in them by name without their directory.
TEST_F(DecodeAudioCli, ErrorsGoToStderrWithANonZeroStatus)
{
    // Text under an audio name, so the refusal must come from the content and not from the
    // extension.
    QFile notes(dir.filePath(QStringLiteral("notes.wav")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("HI HI 4F 52\n");
    notes.close();
    struct Case {
        QStringList arguments;
        int status;
        const char* err;
    };
    // The cases with status 2 that name a file use the unreadable notes.wav, which shows that the
    // arguments are checked before the file is.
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
        // Nothing may reach standard output on failure, or a program reading it could take an
        // error for a frame.
        EXPECT_EQ(run.out, QString());
    }
}

TEST_F(DecodeAudioCli, HelpNamesEveryOption)
{
    const CliRun run = Cli({ QStringLiteral("--help") });
    EXPECT_EQ(run.status, 0);
    // The last entry is no option but a phrase that the help text must contain.
    for (const char* option : { "--json", "--text", "--start", "FILE", "nothing else" })
        EXPECT_TRUE(run.out.contains(QLatin1String(option))) << option;
}

// Frames that reached no file are no success: every output form checks its write.
TEST_F(DecodeAudioCli, AFailedWriteOfTheOutputExitsOne)
{
    // One recording serves all three output forms, as only the writing differs.
    const QString pass = record(QStringLiteral("pass.flac"), { FrameA });
    for (const QStringList& options :
        { QStringList {}, QStringList { QStringLiteral("--json") }, QStringList { QStringLiteral("--text") } }) {
        SCOPED_TRACE(options.join(u' ').toStdString());
        QProcess process;
        // On Linux /dev/full opens normally and then refuses each write as if the disk were full.
        // Cli() captures standard output itself, so the process is set up by hand here.
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(QStringLiteral(ORVANEDEC_CLI),
            QStringList { QStringLiteral("decode-audio") } + options + QStringList { pass });
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 1);
        // Only the beginning is compared, since the system's own reason follows it.
        EXPECT_TRUE(process.readAllStandardError().startsWith(
            "orvanedec-cli: decode-audio: standard output cannot be written: "));
    }
}

// A damaged MP3 (frame headers with garbage between them) makes the MP3
// library complain of every frame; the user gets one line.
TEST_F(DecodeAudioCli, ADamagedMp3GivesOneLine)
{
    QByteArray bytes;
    // A fixed seed and a simple generator give the same garbage in every run, so a failure can be
    // repeated. The multiplication wraps at 32 bits.
    quint32 noise = 12345;
    for (int frame = 0; frame < 200; ++frame) {
        bytes += QByteArray("\xff\xfb\x90\x64", 4);
        // With the 4 header bytes this makes 417 bytes per frame, 83,400 for all 200.
        for (int i = 0; i < 413; ++i) {
            noise = noise * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after few
            // steps.
            bytes += static_cast<char>(noise >> 24);
        }
    }
    QFile file(dir.filePath(QStringLiteral("garbage.mp3")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const CliRun run = Cli({ file.fileName() });
    EXPECT_EQ(run.status, 1);
    // One newline means one line in all, however many frames the library complains of. The message
    // is cut to 500 characters to keep a failure readable.
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.left(500).toStdString();
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("garbage.mp3 is damaged"))) << run.err.toStdString();
}

// Needs no recording, so it does without the fixture. For import the first line must begin "Usage:
// orvanedec-cli import [options]", although the process is started by its full path.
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

} // namespace

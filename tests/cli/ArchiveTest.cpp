// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli decode-audio storing archives of recordings into the history.
#include "CliRun.h"

#include "history/Database.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

#include <csignal>

namespace {

using orvanedec::testsupport::beaconFrameText;
using orvanedec::testsupport::Cli;
using orvanedec::testsupport::CliRun;
using orvanedec::testsupport::DecodeAudioCli;
using orvanedec::testsupport::WriteFile;

// An archive: recordings of one or two frames each, and beside them what
// an archive holds that is not one.
class ArchiveCli : public DecodeAudioCli {
protected:
    // Makes three recordings with 2, 2 and 1 frames, five in all, which is the number in Whole.
    // Both directories must exist before record() writes into them.
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("archive/2026-12")));
        archive = dir.filePath(QStringLiteral("archive"));
        db = dir.filePath(QStringLiteral("history.sqlite"));
        // Whole frames, written for the test rather than decoded, keep the
        // files apart: a frame of one never equals a frame of another.
        const std::vector<std::vector<std::string>> frames {
            { beaconFrameText(21), beaconFrameText(22) },
            { beaconFrameText(23), beaconFrameText(24) },
            { beaconFrameText(25) },
        };
        // One name carries a time stamp and an observation number, one has neither and lies a
        // directory deeper, and one contains a real newline to test how the output shows it.
        const QStringList names { QStringLiteral("archive/satnogs_1234567_2026-12-21T14-03-12.flac"),
            QStringLiteral("archive/2026-12/unstamped.flac"), QStringLiteral("archive/new\nline.flac") };
        // Set before the loop because record() reads it at each call; faster keying than the
        // fixture's 20 makes shorter recordings.
        wpm = 30.0;
        for (std::size_t i = 0; i < frames.size(); ++i)
            recordings << record(names[static_cast<qsizetype>(i)], frames[i]);
    }

    // Opens the database anew at each call, so it reads what the CLI process left in the file.
    // Only the first column of the first row is used, as a number; a statement that fails marks
    // the test failed and gives 0.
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
        // The plain output is one line per frame, so counting newlines counts frames.
        for (const QString& path : recordings)
            frames += Cli({ path }).out.count(u'\n');
        return frames;
    }

    static constexpr qint64 Whole = 5; // the frames keyed into the recordings
    // Both lie in the fixture's temporary directory, so no test sees another's history.
    QString archive, db;
    // Full paths in the order SetUp made them; tests rely on the first being the stamped one with
    // two frames.
    QStringList recordings;
};

// Takes one database through a first run, a rerun and a forced run. The order matters: each later
// count holds only because of what the runs before it stored.
TEST_F(ArchiveCli, ParallelRunStoresWhatSingleRunsFindAndARerunNothingTwice)
{
    // Decoded without a database first, to have a number that the parallel run must match.
    const qint64 alone = FramesAlone();
    ASSERT_EQ(alone, Whole);
    // Three jobs for three recordings, so that they can be decoded side by side while sharing one
    // database.
    const CliRun run = Cli({ QStringLiteral("--db"), db, QStringLiteral("--jobs"), QStringLiteral("3"), archive });
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM frames")), alone);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM passes")), 3);
    EXPECT_TRUE(run.out.contains(QStringLiteral("3 files: 3 decoded, 0 stored before and skipped, 0 failed.\n")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("5 whole frames and 0 partial (5 stored, 0 seen again")));
    // One line per file; a newline in a name is shown escaped.
    EXPECT_TRUE(run.out.contains(QStringLiteral("new\\nline.flac: 1 frame "))) << run.out.toStdString();
    // Each file's line carries one "] ", so three of them mean three lines, even with the newline
    // in one name.
    EXPECT_EQ(run.out.count(QStringLiteral("] ")), 3);

    // Times from the recording: the stamp in the name, else the file time, marked estimated.
    EXPECT_EQ(
        Count(QStringLiteral("SELECT count(*) FROM frames WHERE source = 'satnogs_1234567_2026-12-21T14-03-12.flac' "
                             "AND estimated = 0 AND received_ms BETWEEN 1797861792000 AND 1797861852000")),
        2);
    // This name has no stamp, so both of its frames must be marked as estimated.
    EXPECT_EQ(
        Count(QStringLiteral("SELECT count(*) FROM frames WHERE source = 'unstamped.flac' AND estimated = 1")), 2);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM passes WHERE observation = '1234567' "
                                   "AND source = 'satnogs_1234567_2026-12-21T14-03-12.flac'")),
        1);

    // The same content under another name is the same recording.
    ASSERT_TRUE(QFile::copy(recordings[0], dir.filePath(QStringLiteral("copy.flac"))));
    // Three files in the archive and the copy make four, all known by their content. The copy lies
    // outside the archive directory, so the forced run below does not meet it.
    const CliRun again = Cli({ QStringLiteral("--db"), db, archive, dir.filePath(QStringLiteral("copy.flac")) });
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(again.out.contains(QStringLiteral("4 files: 0 decoded, 4 stored before and skipped, 0 failed.\n")))
        << again.out.toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM passes")), 3);

    // --force decodes again into the passes there are, adding nothing.
    const CliRun forced = Cli({ QStringLiteral("--db"), db, QStringLiteral("--force"), archive });
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM frames")), alone);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM passes")), 3);
    // Decoding the same recording again must not count as hearing its frames a second time.
    EXPECT_EQ(Count(QStringLiteral("SELECT max(seen) FROM frames")), 1);
}

// Adds four bad entries to the three good recordings: text named as audio, a link to nothing, a
// link back to the archive, and a WAV cut short. Each must be reported by name without stopping
// the rest.
TEST_F(ArchiveCli, BadFilesGetTheirLineAndTheRestIsStored)
{
    const QDir root(archive);
    WriteFile(root.filePath(QStringLiteral("notes.wav")), "HI HI 4F 52\n");
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("gone.flac")), root.filePath(QStringLiteral("dangling.wav"))));
    // The link sits inside the tree it points to, so a walk that followed it blindly would not
    // end.
    ASSERT_TRUE(QFile::link(archive, root.filePath(QStringLiteral("2026-12/loop"))));
    // A WAV whose header announces more than it holds.
    const QString cut = record(QStringLiteral("archive/cut.wav"), { beaconFrameText(30), beaconFrameText(31) }, true,
        SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    {
        // Only the length changes, so the header still announces the full size. The block closes
        // the file before the CLI reads it.
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(file.size() * 3 / 4));
    }
    const CliRun run = Cli({ QStringLiteral("--db"), db, archive });
    // One failed file is enough for status 1, though the good recordings are stored all the same.
    EXPECT_EQ(run.status, 1);
    for (const char* failure : { "notes.wav is not an audio file", "Cannot open dangling.wav",
             "2026-12/loop leads back to", "cut.wav is damaged or cut short" })
        EXPECT_TRUE(run.out.contains(QLatin1String(failure))) << failure << '\n' << run.out.toStdString();
    // The first 50 characters reach just to the 4 of the failed files, so the comparison covers
    // all the counts: 3 decoded and 4 failed make 7.
    EXPECT_TRUE(
        run.out.contains(QStringLiteral("7 files: 3 decoded, 0 stored before and skipped, 4 failed.\n").left(50)))
        << run.out.toStdString();
    // The frames before the cut are kept too.
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM frames")), Whole + 1);
    EXPECT_EQ(Count(QStringLiteral("PRAGMA integrity_check")), 0);
}

// Checks that a recording goes into the history whole or not at all, by ending the process with a
// signal it cannot catch and then looking at what the database holds.
TEST_F(ArchiveCli, KilledAtAnyMomentLeavesWholeRecordingsAndARerunFinishes)
{
    QProcess process;
    // One job makes the recordings follow each other, so a first finished line can appear while
    // others are still to be done.
    process.start(QStringLiteral(ORVANEDEC_CLI),
        { QStringLiteral("decode-audio"), QStringLiteral("--db"), db, QStringLiteral("--jobs"), QStringLiteral("1"),
            archive });
    // Killed once the first recording is stored, while the next is decoded.
    while (!process.canReadLine() && process.waitForReadyRead(60000)) { }
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    // The process must be gone before Count opens the database it was writing to.
    process.waitForFinished(60000);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check != 'ok'")), 0);
    // How many passes were stored before the kill depends on timing, so the number is read and
    // used below rather than fixed.
    const qint64 passes = Count(QStringLiteral("SELECT count(*) FROM passes"));
    EXPECT_GE(passes, 1);
    // Every pass stored holds all its recording's frames.
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM passes p WHERE (SELECT count(*) FROM pass_frames f WHERE "
                                   "f.pass_id = p.id) NOT IN (1, 2)")),
        0);
    // The same command without --force: it has to skip the stored passes and decode only the
    // remaining recordings, ending with all five frames.
    const CliRun rerun = Cli({ QStringLiteral("--db"), db, archive });
    EXPECT_EQ(rerun.status, 0) << rerun.out.toStdString();
    EXPECT_TRUE(rerun.out.contains(QStringLiteral("%1 stored before and skipped").arg(passes)))
        << rerun.out.toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM frames")), Whole);
}

// Joins two CLI processes by a pipe, as a shell would, to check that the plain output of one
// subcommand is valid input for the other.
TEST_F(ArchiveCli, DecodeTextOfDecodeAudiosOutputStoresEveryFrame)
{
    QProcess audio, text;
    // The pipe has to be set up before either process starts.
    audio.setStandardOutputProcess(&text);
    audio.start(QStringLiteral(ORVANEDEC_CLI), { QStringLiteral("decode-audio"), recordings[0] });
    // The final "-" makes decode-text read standard input. The piped text carries no times, so
    // --start supplies the one to store.
    text.start(QStringLiteral(ORVANEDEC_CLI),
        { QStringLiteral("decode-text"), QStringLiteral("--db"), db, QStringLiteral("--start"),
            QStringLiteral("2026-12-21T16:00:00Z"), QStringLiteral("-") });
    ASSERT_TRUE(audio.waitForFinished(60000) && text.waitForFinished(60000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_EQ(text.exitCode(), 0) << text.readAllStandardError().toStdString();
    EXPECT_TRUE(out.endsWith(QStringLiteral("Received 2026-12-21T16:00:00Z, given by --start.\n"
                                            "2 frames decoded: 2 stored, 0 seen again within 20 minutes.\n")))
        << out.toStdString();
    // 1797868800000 is 2026-12-21T16:00:00Z in milliseconds. A time given by the user is not an
    // estimate, and both frames get the same one.
    EXPECT_EQ(
        Count(QStringLiteral("SELECT count(*) FROM frames WHERE received_ms = 1797868800000 AND estimated = 0")), 2);
}

} // namespace

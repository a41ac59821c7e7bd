// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli run as a process, and the recordings it is run on.
#pragma once

#include "tests/support/BeaconAudio.h"
#include "tests/support/RecordingWriter.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orvanedec::testsupport {

// Runs the CLI as a child process and makes the recordings it is given. Cli collects exit status,
// output and errors into this struct, where a status of -1 means that the process did not start,
// crashed or ran out of time. The DecodeAudioCli fixture writes its audio into a temporary
// directory of its own.
struct CliRun {
    int status = -1;
    QString out, err;
};

inline CliRun Cli(const QStringList& arguments, const QString& command = QStringLiteral("decode-audio"))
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

// ASSERT_TRUE leaves only this function, so the calling test goes on after a failed open.
inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class DecodeAudioCli : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Belongs to the latest record() call; the next one replaces it.
    std::vector<orvanedec::testsupport::KeyedText> schedule;

    double wpm = 20.0;

    // Directories in the name must exist already. The checks are EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    QString record(const QString& name, const std::vector<std::string>& texts, bool tone = true,
        int format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16)
    {
        BeaconAudioOptions options;
        options.wpm = wpm;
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

} // namespace orvanedec::testsupport

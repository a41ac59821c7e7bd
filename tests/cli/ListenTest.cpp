// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli listen, run as a process and fed over loopback UDP.
#include "tests/receive/UdpSender.h"
#include "tests/support/BeaconAudio.h"
#include "tests/support/Limits.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using orvanedec::testsupport::BeaconAudio;
using orvanedec::testsupport::BeaconAudioOptions;

// Starts the listen command as a child process and checks what it prints and how it ends. The
// first test reads the UDP port from the process's standard error, plays a synthetic beacon to
// that port, and stops the process with SIGTERM before comparing the printed frame and its time.
// The second gives wrong sets of arguments and expects exit code 2 with a message for each. The
// limit applies to each wait by itself.
constexpr int Waiting = orvanedec::testsupport::Limit(20000); // ms

TEST(ListenCli, PrintsEachFrameWithItsTimeAndEndsCleanlyOnSigterm)
{
    QTemporaryDir dir;
    QProcess cli;
    // Port 0 lets the system pick a free port, so runs side by side cannot collide; the line that
    // announces the port is the only way to learn it.
    cli.start(QStringLiteral(ORVANEDEC_CLI),
        { QStringLiteral("listen"), QStringLiteral("--udp"), QStringLiteral("0"), QStringLiteral("--db"),
            dir.filePath(QStringLiteral("history.sqlite")) });
    QString err;
    const QRegularExpression bound(QStringLiteral("listening on UDP 127\\.0\\.0\\.1:(\\d+) at 48000 Hz"));
    QRegularExpressionMatch match;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Output arrives in pieces that may break inside the line, so the match is tried on
            // all the text so far.
            err += QString::fromUtf8(cli.readAllStandardError());
            match = bound.match(err);
            return match.hasMatch();
        },
        Waiting))
        << err.toStdString();

    BeaconAudioOptions options;
    options.snrDb = 10.0;
    options.amplitude = 0.3;
    options.leadSeconds = 1.0;
    options.tailSeconds = 2.0;
    const std::string text = orvanedec::testsupport::beaconFrameText(4, 4);
    BeaconAudio audio(options, { text });
    const QDateTime captured = orvanedec::test::Play(audio.renderAll(), match.captured(1).toUShort());
    // The end of the audio is not the end of the stream: what the decoder
    // still holds comes out at SIGTERM.
    cli.terminate();
    ASSERT_TRUE(cli.waitForFinished(Waiting));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 0);
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    err += QString::fromUtf8(cli.readAllStandardError());

    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << out.toStdString();
    // The ISO time holds no space, so the first one ends it, while the frame text after it may
    // hold more.
    const qsizetype space = lines[0].indexOf(u' ');
    // Four groups of the beacon's 25, kept short so that the audio plays in seconds: a partial frame.
    EXPECT_EQ(lines[0].mid(space + 1), QString::fromStdString(text) + QStringLiteral("  [partial]"));
    const QDateTime at = QDateTime::fromString(lines[0].left(space), Qt::ISODateWithMs);
    // The printed time is that of the keying, not of the decoding: with a schedule start of 1.0 s
    // it lies 1000 ms after captured, give or take 100.
    const QDateTime keyed = captured.addMSecs(qRound64(audio.schedule()[0].start * 1000.0));
    EXPECT_LE(std::abs(at.msecsTo(keyed)), 100) << lines[0].toStdString();
    EXPECT_TRUE(err.endsWith(
        QStringLiteral("1 frame decoded, kept in %1\n").arg(dir.filePath(QStringLiteral("history.sqlite")))))
        << err.toStdString();
}

TEST(ListenCli, WrongArgumentsSayWhich)
{
    struct Case {
        QStringList arguments;
        const char* says;
    } const cases[] = {
        { {}, "give --udp PORT or --input DEVICE" },
        { { "--udp", "70000" }, "--udp takes a port from 0 to 65535" },
        { { "--udp", "7355", "--input", "default" }, "give --udp PORT or --input DEVICE, not both" },
        { { "--input", "default", "--rate", "8000" }, "--rate needs --udp" },
        { { "--udp", "7355", "--bind", "localhost:1" }, "--bind localhost:1 is not an IP address" },
        { { "--udp", "7355", "--rate", "100" }, "--rate 100 is not a rate from 8000 to 192000 Hz" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        QProcess cli;
        cli.start(QStringLiteral(ORVANEDEC_CLI), QStringList { QStringLiteral("listen") } + c.arguments);
        // No signal is sent here: a process that accepted the arguments and began to listen would
        // run into the limit and fail.
        ASSERT_TRUE(cli.waitForFinished(Waiting));
        EXPECT_EQ(cli.exitCode(), 2);
        EXPECT_TRUE(QString::fromUtf8(cli.readAllStandardError()).contains(QLatin1String(c.says)));
    }
}

} // namespace

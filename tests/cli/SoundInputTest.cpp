// SPDX-License-Identifier: GPL-3.0-or-later
// orvanedec-cli listen --input as a process, against a private PulseAudio
// server: the inputs named, the beacon played into the null sink decoded
// from its monitor, the input unplugged and plugged in again. Skipped,
// saying why, where no PulseAudio server can be started.
#include "tests/support/BeaconAudio.h"
#include "tests/support/Limits.h"
#include "tests/support/PulseServer.h"
#include "tests/support/RecordingWriter.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

namespace orvanedec {
namespace {

// Runs listen --input as a child process against a PulseAudio server that is started once and
// shared by the suite. When the server cannot start, its reason is kept and each test skips
// itself. One test checks the names of the inputs; the other plays a recording into the sink,
// waits for the decoded frame, takes the input away and brings it back while the process listens,
// then ends it with SIGTERM. Whatever a test changes on the server it has to restore, as the next
// one meets the same server.
constexpr int Waiting = testsupport::Limit(20000); // ms

class SoundInputCli : public ::testing::Test {
protected:
    // A failed start is recorded and not asserted, so that SetUp turns it into a skip. This relies
    // on why() giving some text after a failure: with an empty one the tests would run without a
    // server.
    static void SetUpTestSuite()
    {
        server_ = std::make_unique<testsupport::PulseServer>();
        if (!server_->start())
            why_ = server_->why();
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override
    {
        if (!why_.empty())
            GTEST_SKIP() << "skipped: " << why_;
    }

    // Returns as soon as the process is launched, so callers wait for its output or its end
    // themselves. The pointer remains owned by processes and must not be deleted; a process still
    // running when a test fails is killed by QProcess's destructor.
    QProcess* cli(const QStringList& arguments)
    {
        auto* process = new QProcess;
        processes.emplace_back(process);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Directs the PulseAudio client library to the private server in place of the user's own.
        env.insert(QStringLiteral("PULSE_SERVER"), server_->address());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        process->setProcessEnvironment(env);
        process->start(QStringLiteral(ORVANEDEC_CLI), QStringList { QStringLiteral("listen") } + arguments);
        return process;
    }

    QTemporaryDir dir;
    // Declared after dir and therefore destroyed before it: the processes are gone when the
    // directory they write to is removed.
    std::vector<std::unique_ptr<QProcess>> processes;

    static inline std::unique_ptr<testsupport::PulseServer> server_;
    static inline std::string why_;
};

TEST_F(SoundInputCli, NamesTheInputsAndRefusesOneThatIsNotThere)
{
    QProcess* list = cli({ QStringLiteral("--input"), QStringLiteral("list") });
    ASSERT_TRUE(list->waitForFinished(Waiting));
    EXPECT_EQ(list->exitCode(), 0);
    const QStringList names = QString::fromUtf8(list->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.first(), QStringLiteral("Beacon")) << names.join(u'|').toStdString(); // the default first

    QProcess* missing = cli({ QStringLiteral("--input"), QStringLiteral("No such input") });
    ASSERT_TRUE(missing->waitForFinished(Waiting));
    EXPECT_EQ(missing->exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(missing->readAllStandardError())
                    .contains(QStringLiteral("there is no sound input “No such input”")));
}

// The frame decoded from the input; the input unplugged and plugged in again
// is said both times, and listening goes on.
TEST_F(SoundInputCli, DecodesTheInputAndReopensItWhenItReturns)
{
    testsupport::BeaconAudioOptions options;
    options.snrDb = 10.0;
    options.amplitude = 0.3;
    options.leadSeconds = 2.0; // the stream's first moments may be lost while it starts
    options.tailSeconds = 1.5;
    const std::string frame = testsupport::beaconFrameText(5);
    testsupport::BeaconAudio audio(options, { frame });
    const QString path = dir.filePath(QStringLiteral("beacon.wav"));
    ASSERT_EQ(testsupport::WriteRecording(path.toStdString(), audio, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16), "");

    QProcess* process = cli({ QStringLiteral("--input"), QStringLiteral("Beacon"), QStringLiteral("--db"),
        dir.filePath(QStringLiteral("history.sqlite")) });
    QString out;
    QString err;
    // Waits for a text or for the end of the process, whichever comes first; the second contains
    // tells the two apart, so a process that dies fails at once instead of using up the limit. out
    // and err grow over all the calls, so a text that arrived during an earlier wait is still
    // found.
    const auto waitFor = [&](const QString& text, bool onStdout, int ms) {
        return QTest::qWaitFor(
                   [&] {
                       out += QString::fromUtf8(process->readAllStandardOutput());
                       err += QString::fromUtf8(process->readAllStandardError());
                       return (onStdout ? out : err).contains(text) || process->state() == QProcess::NotRunning;
                   },
                   ms)
            && (onStdout ? out : err).contains(text);
    };
    // Playing starts only after this line, or the beginning of the beacon could pass before the
    // input is open.
    ASSERT_TRUE(waitFor(QStringLiteral("listening on sound input “Beacon”"), false, Waiting)) << err.toStdString();

    QProcess player;
    player.start(QStringLiteral("paplay"),
        { QStringLiteral("--server=") + server_->address(), QStringLiteral("--device=beacon"), path });
    // The frame cannot be complete before it has been played, so the length of the audio is added
    // to the limit: 40 s of audio allow 40000 ms on top of Waiting.
    const int playMs = static_cast<int>(audio.seconds() * 1000);
    EXPECT_TRUE(waitFor(QString::fromStdString(frame), true, playMs + Waiting)) << err.toStdString();
    player.waitForFinished(playMs + Waiting);

    ASSERT_TRUE(server_->removeSource());
    EXPECT_TRUE(
        waitFor(QStringLiteral("The sound input “Beacon” is gone; listening goes on when it returns."), false, Waiting))
        << err.toStdString();
    ASSERT_TRUE(server_->addSource());
    // Restores the default as well as the source, since the test of the names expects the default
    // input, Beacon, to come first.
    ASSERT_TRUE(server_->control({ QStringLiteral("set-default-source"), QStringLiteral("beacon_in") }));
    EXPECT_TRUE(waitFor(QStringLiteral("The sound input “Beacon” is back after "), false, Waiting))
        << err.toStdString();
    EXPECT_EQ(process->state(), QProcess::Running);

    ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
    ASSERT_TRUE(process->waitForFinished(Waiting));
    EXPECT_EQ(process->exitCode(), 0);
    // The summary is written as the process ends, after the last waitFor has read, so the rest of
    // standard error is fetched here.
    err += QString::fromUtf8(process->readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("1 frame decoded, kept in "))) << err.toStdString();
}

} // namespace
} // namespace orvanedec

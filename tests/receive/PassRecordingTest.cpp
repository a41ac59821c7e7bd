// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/PassRecording.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace orvanedec::receive {
namespace {

// A recording that cannot be made says why and leaves nothing behind; and the
// descriptor the encoder was handed is closed once, by the encoder, so a file
// another thread opened in the meantime under the same number stays open.
TEST(PassRecording, ARateTheEncoderRefusesIsSaidAndClosesNoOtherFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray other = QFile::encodeName(dir.filePath(QStringLiteral("other.txt")));
    std::atomic<bool> done { false };
    std::atomic<int> closedUnderIt { 0 };
    // Two neighbours opening and closing a file as fast as they can: one of
    // them soon takes the number the encoder let go of.
    const auto neighbour = [&] {
        while (!done) {
            const int fd = ::open(other.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            for (int i = 0; i < 8 && fd >= 0; ++i) {
                if (::fcntl(fd, F_GETFD) < 0) {
                    ++closedUnderIt;
                    break;
                }
            }
            ::close(fd);
        }
    };
    std::thread first(neighbour);
    std::thread second(neighbour);
    const QDateTime start(QDate(2026, 12, 26), QTime(5, 0), Qt::UTC);
    QString error;
    for (int i = 0; i < 5000; ++i) {
        PassRecording recording;
        // FLAC takes rates up to 655350 Hz.
        if (recording.open(dir.path(), start, 1.0e6))
            break;
        error = recording.error();
    }
    done = true;
    first.join();
    second.join();
    EXPECT_TRUE(error.startsWith(QStringLiteral("The pass is not recorded: "))) << error.toStdString();
    EXPECT_EQ(closedUnderIt, 0);
    EXPECT_EQ(QDir(dir.path()).entryList({ QStringLiteral("*.flac") }, QDir::Files).size(), 0);
}

} // namespace
} // namespace orvanedec::receive

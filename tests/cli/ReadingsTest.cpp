// SPDX-License-Identifier: GPL-3.0-or-later
// The command line writes readings with their leading zero (0.7, -0.6), not
// as the seed's report files do (.7, -.6).
#include "support/CwLines.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(CliReadings, DecodeTextWritesTheLeadingZero)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile paste(dir.filePath(QStringLiteral("paste.txt")));
    ASSERT_TRUE(paste.open(QIODevice::WriteOnly));
    paste.write(QByteArray::fromStdString(orvanedec::test::CwLine(orvanedec::test::FrameFields(0)) + "\r\n"));
    paste.close();

    QProcess cli;
    cli.start(QStringLiteral(ORVANEDEC_CLI),
        { QStringLiteral("decode-text"), paste.fileName(), QStringLiteral("--db"),
            dir.filePath(QStringLiteral("history.sqlite")) });
    ASSERT_TRUE(cli.waitForFinished(30000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    // Frame 1's solar current and battery voltage read 0.0 and 0.2.
    EXPECT_TRUE(out.contains(QStringLiteral("Solar Current           0.0 [mA]"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Battery Voltage         0.2 [V]"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral(" .")));
}

} // namespace

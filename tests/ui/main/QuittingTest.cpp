// SPDX-License-Identifier: GPL-3.0-or-later
// Quitting leaves at once with the event loop's status once the windows are
// gone, rather than wait in Qt's teardown for host name lookups; it keeps the
// teardown when the clipboard holds the program's text, which the teardown
// hands on.
#include "ui/main/Quitting.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace orvanedec {
namespace {

TEST(Quitting, LeavesAtOnceWithTheStatusUnlessTheClipboardIsTheProgramsOwn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QGuiApplication::clipboard()->clear();
    ASSERT_FALSE(QGuiApplication::clipboard()->ownsClipboard());
    // A return would let the statement end, and the test fail: it must not return.
    EXPECT_EXIT(LeaveWithoutWaiting(3), testing::ExitedWithCode(3), "");

    // Where the platform keeps a clipboard of its own (not offscreen), the
    // program's text in it keeps the teardown that hands it on.
    QGuiApplication::clipboard()->setText(QStringLiteral("copied from the box"));
    if (QGuiApplication::clipboard()->ownsClipboard()) {
        EXPECT_EQ(LeaveWithoutWaiting(4), 4);
    }
}

} // namespace
} // namespace orvanedec

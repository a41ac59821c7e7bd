// SPDX-License-Identifier: GPL-3.0-or-later
// Databases in temporary folders, and frame lines the history tests share.
#pragma once

#include "history/Database.h"
#include "history/Store.h"

#include "support/CwLines.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

namespace orvanedec::test {

// The space-free line of frame n (see FrameFields).
inline QString SpaceFreeLine(int n)
{
    return QString::fromStdString(WithoutSpaces(CwLine(FrameFields(n))));
}

// Frames first to first + count - 1: (2, 2) gives frames 2 and 3. A count of 0 gives an empty
// list.
inline QStringList SpaceFreeLines(int first, int count)
{
    QStringList lines;
    for (int n = first; n < first + count; ++n)
        lines << SpaceFreeLine(n);
    return lines;
}

inline QDateTime Utc(const char* iso)
{
    // Text without an offset is parsed as local time. setTimeSpec then changes the label and keeps
    // the clock reading, so 11:00:00 becomes 11:00:00 UTC whatever the machine's zone.
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    return t;
}

// One value of a single-row statement run on db's own connection.
inline QVariant Scalar(history::Database& db, const QString& statement)
{
    QSqlQuery query(db.connection());
    // A failed statement and an empty result both give an invalid QVariant, which toLongLong and
    // toInt read as 0.
    if (!query.exec(statement) || !query.next())
        return {};
    return query.value(0);
}

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and its
// own database file.
class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("history.sqlite"));
        const history::Status status = db.open(path);
        ASSERT_TRUE(status.ok()) << status.message.toStdString();
    }

    history::PassFrames Paste(quint64 pass, bool newPass, const QStringList& lines, const QDateTime& when)
    {
        // Only fills in the struct; nothing is stored until a PassRecorder records it. The partial
        // flags are left for the caller to set.
        history::PassFrames frames;
        frames.pass = pass;
        frames.newPass = newPass;
        frames.decodedUtc = when;
        frames.lines = lines;
        return frames;
    }
    history::PassFrames Paste(quint64 pass, bool newPass, const QStringList& lines, const char* when)
    {
        return Paste(pass, newPass, lines, Utc(when));
    }

    qint64 Rows() { return Scalar(db, QStringLiteral("SELECT count(*) FROM frames")).toLongLong(); }

    // Declared before db, so it is destroyed after it: the database goes before its folder is
    // deleted.
    QTemporaryDir dir;
    QString path;
    history::Database db;
};

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    // Opened without the Text flag, so that CR and LF reach the file exactly as given.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace orvanedec::test

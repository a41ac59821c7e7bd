// SPDX-License-Identifier: GPL-3.0-or-later
// A history database that opens without complaint but whose tables are
// garbage: damage that only a store or a query that reads them finds.
#pragma once

#include "history/Database.h"
#include "history/Store.h"

#include "support/CwLines.h"

#include <QFile>
#include <QSqlQuery>

#include <vector>

namespace orvanedec::test {

// Stores three frames at path, then overwrites the root page of every table
// and index, keeping the header and the schema. The file's bytes as left;
// empty when that could not be done.
inline QByteArray WriteDamagedDatabase(const QString& path)
{
    std::vector<qint64> roots;
    qint64 pageSize = 0;
    {
        history::Database db;
        if (!db.open(path).ok())
            return {};
        history::PassRecorder recorder(db);
        history::PassFrames frames;
        frames.pass = 1;
        frames.newPass = true;
        frames.decodedUtc = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
        for (int n = 0; n < 3; ++n)
            frames.lines << QString::fromStdString(WithoutSpaces(CwLine(FrameFields(n))));
        if (!recorder.record(frames).status.ok())
            return {};
        QSqlQuery query(db.connection());
        query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        query.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE rootpage > 1"));
        while (query.next())
            roots.push_back(query.value(0).toLongLong());
        query.exec(QStringLiteral("PRAGMA page_size"));
        pageSize = query.next() ? query.value(0).toLongLong() : 0;
    }
    QFile file(path);
    if (roots.empty() || pageSize == 0 || !file.open(QIODevice::ReadWrite))
        return {};
    QByteArray bytes = file.readAll();
    for (qint64 root : roots)
        bytes.replace((root - 1) * pageSize, pageSize, QByteArray(pageSize, '\x5a'));
    file.seek(0);
    if (file.write(bytes) != bytes.size())
        return {};
    return bytes;
}

} // namespace orvanedec::test

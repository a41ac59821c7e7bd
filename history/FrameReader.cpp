// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/FrameReader.h"

#include "history/FrameRows.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace orvanedec::history {

namespace {

// Most texts here are ASCII: copied into the string's own storage, which
// stays allocated from one row to the next.
void Assign(QString& target, const unsigned char* bytes, int size)
{
    // A byte of 0x80 or more is part of a multi-byte UTF-8 character, so the whole text then goes
    // through the decoder. With size 0 no byte is touched, which lets bytes be null.
    for (int i = 0; i < size; ++i)
        if (bytes[i] >= 0x80) {
            target = QString::fromUtf8(reinterpret_cast<const char*>(bytes), size);
            return;
        }
    target.resize(size);
    QChar* out = target.data();
    for (int i = 0; i < size; ++i)
        out[i] = QLatin1Char(static_cast<char>(bytes[i]));
}

void AssignColumn(QString& target, sqlite3_stmt* statement, int column)
{
    // The text is asked for first because that call may convert the column to UTF-8, and the byte
    // count must be that of the converted text. A NULL column gives a null pointer and becomes an
    // empty string.
    const unsigned char* text = sqlite3_column_text(statement, column);
    Assign(target, text, text ? sqlite3_column_bytes(statement, column) : 0);
}

} // namespace

FrameReader::FrameReader(Database& db, const RowFilter& filter)
{
    // The connection's own handle, as the Qt SQLite driver hands it out.
    const QVariant handle = db.connection().driver()->handle();
    // The variant holds a pointer to the connection, so its data is a pointer to that pointer. The
    // type name is compared first, because the cast itself would accept any driver's handle.
    auto* connection = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        ? *static_cast<sqlite3* const*>(handle.data())
        : nullptr;
    if (!connection) {
        error_ = QStringLiteral("the database is not open");
        return;
    }
    // "WHERE 1" lets the filter's conditions, which each begin with AND, follow directly or be
    // absent. The id settles the order of frames received in the same millisecond.
    const QByteArray sql = QStringLiteral("SELECT %1 FROM frames WHERE 1%2 ORDER BY received_ms DESC, id DESC")
                               .arg(FrameColumns(), FilterCondition(filter))
                               .toUtf8();
    if (sqlite3_prepare_v2(connection, sql.constData(), static_cast<int>(sql.size()), &statement_, nullptr)
        != SQLITE_OK) {
        // statement_ stays null when preparing fails, so next() returns false at once and
        // finalizing it does nothing.
        error_ = QString::fromUtf8(sqlite3_errmsg(connection));
        return;
    }
    auto bind = [&](const char* name, qint64 value) {
        sqlite3_bind_int64(statement_, sqlite3_bind_parameter_index(statement_, name), value);
    };
    // These tests must agree with the conditions FilterCondition writes for the same filter. A
    // parameter left unbound counts as NULL, and a comparison with NULL matches no row.
    if (filter.fromUtc.isValid())
        bind(":from", filter.fromUtc.toMSecsSinceEpoch());
    if (filter.toUtc.isValid())
        bind(":to", filter.toUtc.toMSecsSinceEpoch());
    if (!filter.source.isEmpty()) {
        const QByteArray source = filter.source.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy; source is gone at the end of this
        // block, before the first step.
        sqlite3_bind_text(statement_, sqlite3_bind_parameter_index(statement_, ":source"), source.constData(),
            static_cast<int>(source.size()), SQLITE_TRANSIENT);
    }
}

FrameReader::~FrameReader()
{
    // The statement belongs to db's connection, so the reader must not outlive it.
    sqlite3_finalize(statement_);
}

bool FrameReader::next(StoredFrame& frame)
{
    if (!statement_)
        return false;
    const int step = sqlite3_step(statement_);
    // Only a failure fills error_, which is how a caller tells it from the end. Callers must stop
    // at the first false: another step after the end would start the query again.
    if (step != SQLITE_ROW) {
        if (step != SQLITE_DONE)
            error_ = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement_)));
        return false;
    }
    // The columns of FrameColumns(): id, time, estimated, source, line, the
    // raw fields as one text, the values, seen, partial.
    frame.id = sqlite3_column_int64(statement_, 0);
    frame.record.receivedUtc = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(statement_, 1), Qt::UTC);
    frame.record.estimatedTime = sqlite3_column_int(statement_, 2) != 0;
    AssignColumn(frame.record.source, statement_, 3);
    AssignColumn(frame.record.line, statement_, 4);
    const unsigned char* raw = sqlite3_column_text(statement_, 5);
    const int rawSize = raw ? sqlite3_column_bytes(statement_, 5) : 0;
    int start = 0;
    // Cuts at the commas and sets each field, so nothing stays from the row before. "0A,,1F" gives
    // "0A", an empty text and "1F"; start then lies past the end, and the remaining fields become
    // empty without a byte being read.
    for (QString& field : frame.record.raw) {
        int end = start;
        while (end < rawSize && raw[end] != ',')
            ++end;
        Assign(field, raw + start, end - start);
        start = end + 1;
    }
    // With eleven channels the values are columns 6 to 16, seen is 17 and partial 18.
    for (int c = 0; c < ChannelCount; ++c)
        frame.record.values[static_cast<std::size_t>(c)] = sqlite3_column_double(statement_, 6 + c);
    frame.seen = sqlite3_column_int(statement_, 6 + ChannelCount);
    frame.record.partial = sqlite3_column_int(statement_, 7 + ChannelCount) != 0;
    return true;
}

} // namespace orvanedec::history

// SPDX-License-Identifier: GPL-3.0-or-later
// CSV and JSON out, read back by Python's own csv and json modules.
#include "history/Export.h"

#include "HistoryTestSupport.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>

using namespace orvanedec;
using namespace orvanedec::test;

namespace {

// Reads the file with Python and prints it as JSON: a list of CSV records,
// or the JSON document itself.
QJsonDocument ReadWithPython(const QString& path, const char* format)
{
    // The newline='' argument hands line breaks to the csv module untouched, so a CR or LF inside
    // a quoted field comes back as it was written. With strict=True bad CSV raises an error, and
    // the script then ends with a nonzero exit code.
    const QString script = QStringLiteral(R"(
import csv, json, sys
path, kind = sys.argv[1], sys.argv[2]
with open(path, newline='', encoding='utf-8') as f:
    data = list(csv.reader(f, strict=True)) if kind == 'csv' else json.load(f)
json.dump(data, sys.stdout)
)");
    QProcess python;
    python.start(QStringLiteral("python3"), { QStringLiteral("-c"), script, path, QString::fromLatin1(format) });
    // Also taken when python3 cannot be started. The empty document returned then gives an empty
    // array, so the caller's ASSERT on the record count ends the test before an element is read.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << "python3 failed: " << python.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput());
}

class ExportTest : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        // Records three passes. Frames 1, 2 and 3 give a row each, and the rows read back at the
        // end are what the exports are compared with.
        history::PassRecorder recorder(db);
        // Text after the eleven fields is kept in the line: quotes, commas and
        // line breaks have to survive the trip.
        history::PassFrames awkward
            = Paste(1, true, { SpaceFreeLine(1) + QStringLiteral("\"x\",y\nz\r\"") }, "2026-12-21T10:00:00.125");
        awkward.source = QStringLiteral("pass \"one\", 7.ogg");
        ASSERT_EQ(recorder.record(awkward).inserted, 1);
        history::PassFrames plain = Paste(2, true, SpaceFreeLines(2, 2), "2026-12-21T11:00:00");
        // One flag per line, in the order of the lines: frame 2 is whole, frame 3 is the partial
        // one.
        plain.partial = { false, true }; // heard cut off
        ASSERT_EQ(recorder.record(plain).inserted, 2);
        // Frame 2 again, five minutes later under a new pass number. The size asserted below stays
        // at three, as the repeat makes no row of its own.
        recorder.record(Paste(3, true, SpaceFreeLines(2, 1), "2026-12-21T11:05:00"));
        frames = history::QueryRows(db, {}, 100).rows;
        ASSERT_EQ(frames.size(), 3);
    }

    // Writes the whole history to a file in the test's folder and returns its path. The checks are
    // EXPECTs because ASSERT needs a function that returns void. The QFile is closed when the
    // function returns, so the buffered end of the export is on disk before Python opens it.
    QString ExportTo(history::ExportFormat format, const char* name)
    {
        const QString file = dir.filePath(QString::fromLatin1(name));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        const auto result = history::ExportFrames(db, {}, format, out);
        EXPECT_TRUE(result.status.ok()) << result.status.message.toStdString();
        EXPECT_EQ(result.rows, frames.size());
        return file;
    }

    // The text each field must read back as.
    static QStringList Expected(const history::StoredFrame& frame)
    {
        // The order is that of the export's columns: time, estimated, source, seen, line, then the
        // raw fields. The numeric values and the partial flag follow in the file but are left out
        // here, since the tests compare them by type and not as text.
        QStringList fields { frame.record.receivedUtc.toString(Qt::ISODateWithMs),
            frame.record.estimatedTime ? QStringLiteral("true") : QStringLiteral("false"), frame.record.source,
            QString::number(frame.seen), frame.record.line };
        for (const QString& raw : frame.record.raw)
            fields << raw;
        return fields;
    }

    QList<history::StoredFrame> frames;
};

TEST_F(ExportTest, CsvReadsBackFieldForField)
{
    const QJsonArray records = ReadWithPython(ExportTo(history::ExportFormat::Csv, "frames.csv"), "csv").array();
    // One record more than there are frames, for the header. Frame i is therefore record i + 1.
    ASSERT_EQ(records.size(), frames.size() + 1);
    EXPECT_EQ(records[0].toVariant().toStringList(), history::ExportFieldNames());
    EXPECT_EQ(records[0].toArray()[0].toString(), QStringLiteral("received_utc"));
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const QStringList fields = records[i + 1].toVariant().toStringList();
        ASSERT_EQ(fields.size(), history::ExportFieldNames().size());
        const QStringList expected = Expected(frames[i]);
        // The leading columns must match as text, character for character. This is where the
        // quotes, comma and line breaks of frame 1 are checked.
        EXPECT_EQ(fields.mid(0, expected.size()), expected);
        // The values come right after the raw fields. They are compared exactly, without a
        // tolerance, so the export has to write enough digits for each double to be read back
        // unchanged.
        for (int c = 0; c < history::ChannelCount; ++c)
            EXPECT_EQ(fields[expected.size() + c].toDouble(), frames[i].record.values[static_cast<std::size_t>(c)]);
        EXPECT_EQ(fields.constLast(), frames[i].record.partial ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // Makes sure that the loop has met both states of the partial column: one frame has it set and
    // two do not.
    EXPECT_EQ(std::count_if(frames.begin(), frames.end(), [](const auto& f) { return f.record.partial; }), 1);
    // Rows run from the newest to the oldest, so the 10:00 frame is the last record. Milliseconds
    // are written even when they are zero, and the Z marks UTC.
    EXPECT_EQ(records[1].toArray()[0].toString(), QStringLiteral("2026-12-21T11:00:00.000Z"));
    EXPECT_EQ(records[3].toArray()[0].toString(), QStringLiteral("2026-12-21T10:00:00.125Z"));
}

TEST_F(ExportTest, JsonHoldsTheSameFields)
{
    const QJsonArray objects = ReadWithPython(ExportTo(history::ExportFormat::Json, "frames.json"), "json").array();
    ASSERT_EQ(objects.size(), frames.size());
    const QStringList& names = history::ExportFieldNames();
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const QJsonObject object = objects[i].toObject();
        // With the names looked up below, an equal count means that the object has no keys beyond
        // those of the CSV header.
        EXPECT_EQ(object.size(), names.size());
        const QStringList expected = Expected(frames[i]);
        EXPECT_EQ(object[names[0]].toString(), expected[0]);
        // Flags and numbers must have their JSON types here. toBool gives false and toInt gives 0
        // for a string, so a quoted "true" or "1" would not pass for the real thing.
        EXPECT_EQ(object[names[1]].toBool(), frames[i].record.estimatedTime);
        EXPECT_EQ(object[names[2]].toString(), expected[2]);
        EXPECT_EQ(object[names[3]].toInt(), frames[i].seen);
        EXPECT_EQ(object[names[4]].toString(), expected[4]);
        for (int c = 0; c < history::ChannelCount; ++c) {
            const auto index = static_cast<std::size_t>(c);
            // Five fields stand before the channels. The raw text of channel c is at 5 + c, and
            // its value lies ChannelCount places further on.
            EXPECT_EQ(object[names[5 + c]].toString(), frames[i].record.raw[index]);
            EXPECT_EQ(object[names[5 + history::ChannelCount + c]].toDouble(), frames[i].record.values[index]);
        }
        EXPECT_EQ(object[QStringLiteral("partial")].toBool(), frames[i].record.partial);
    }
}

TEST_F(ExportTest, ValuesKeepTheirPointUnderACommaLocale)
{
    // German writes 12.5 as 12,5. The default locale is process-wide, so it is put back right
    // after the export and before the first ASSERT, which could leave the test early and pass the
    // German locale on to later tests.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString file = ExportTo(history::ExportFormat::Csv, "komma.csv");
    QLocale::setDefault(QLocale::c());
    const QJsonArray records = ReadWithPython(file, "csv").array();
    ASSERT_EQ(records.size(), frames.size() + 1);
    const QStringList fields = records[1].toVariant().toStringList();
    // The column of channel 0's value; the other channels follow it in order.
    const qsizetype first = history::ExportFieldNames().indexOf(QStringLiteral("solar_current_mA"));
    for (int c = 0; c < history::ChannelCount; ++c) {
        // A value with a decimal comma would be quoted and still read back as one field, so the
        // column count alone would not show it.
        EXPECT_FALSE(fields[first + c].contains(u',')) << fields[first + c].toStdString();
        EXPECT_EQ(fields[first + c].toDouble(), frames[0].record.values[static_cast<std::size_t>(c)]);
    }
}

TEST_F(ExportTest, FieldsAreQuotedOnlyWhenTheyMustBe)
{
    // A comma, a quote, a LF or a CR brings quotes around the whole field, and a quote inside is
    // doubled: say "hi" turns into "say ""hi""". Empty text stays empty, without quotes.
    struct Case {
        const char* text;
        const char* field;
    } const cases[] = {
        { "plain", "plain" },
        { "", "" },
        { "a,b", "\"a,b\"" },
        { "say \"hi\"", "\"say \"\"hi\"\"\"" },
        { "two\nlines", "\"two\nlines\"" },
        { "cr\r", "\"cr\r\"" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(history::CsvField(QString::fromLatin1(c.text)), QString::fromLatin1(c.field)) << c.text;
}

TEST_F(ExportTest, CancelStopsAndAFailedWriteSaysSo)
{
    history::PassRecorder recorder(db);
    // Hands in 50 times 51 lines, an hour apart, so that the export is long enough to be stopped
    // before its last row. Pass numbers start at 10 to stay clear of the three from SetUp.
    for (int pass = 0; pass < 50; ++pass)
        recorder.record(Paste(static_cast<quint64>(10 + pass), true, SpaceFreeLines(0, 51),
            Utc("2026-12-22T00:00:00").addSecs(3600 * pass)));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    qint64 seenTotal = 0;
    // Returning false from the progress callback cancels the export. Its second argument is the
    // number of rows to export, not the number done, so it must equal Rows() although the export
    // stops early.
    const auto cancelled = history::ExportFrames(db, {}, history::ExportFormat::Csv, buffer, [&](qint64, qint64 total) {
        seenTotal = total;
        return false;
    });
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(seenTotal, Rows());
    EXPECT_LT(cancelled.rows, Rows());

    // On Linux each write to this device fails as if the disk were full. Unbuffered makes QFile
    // pass the writes straight on instead of holding them back, so the error reaches the export
    // while it runs. Elsewhere the test is skipped here, after the cancelling has been checked.
    QFile full(QStringLiteral("/dev/full"));
    if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        GTEST_SKIP() << "no /dev/full";
    const auto failed = history::ExportFrames(db, {}, history::ExportFormat::Json, full);
    EXPECT_FALSE(failed.status.ok());
    EXPECT_TRUE(failed.status.message.startsWith(QStringLiteral("The export could not be written")));
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/SidsForm.h"

#include "support/QtPrinters.h"

#include <QTimeZone>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace orvanedec::share;

namespace {

// The README's example frame, without its spaces.
const QString Line = QStringLiteral("HIHI4F5256414E452031003C017EC45E80F28E9C98939B968A1402");

QUrlQuery ReadBack(const QByteArray& body)
{
    // A form decoder reads '+' as a space; QUrlQuery does not, so turn it first.
    QByteArray text = body;
    // Replacing before any percent escape is decoded keeps a real plus sign apart: that one
    // arrives as %2B and turns back into '+' when the items are read.
    text.replace('+', ' ');
    return QUrlQuery(QString::fromLatin1(text));
}

TEST(SidsFormTest, KnownFrameReadsBackFieldByField)
{
    const Station station { QStringLiteral("JA1XYZ"), 35.6812, 139.7671, 99999 };
    const QDateTime received(QDate(2026, 12, 21), QTime(14, 3, 12, 45), Qt::UTC);
    const auto hex = FrameHex(Line);
    // A refused line gives no value, so the test has to stop before hex is dereferenced below.
    ASSERT_TRUE(hex);

    const QUrlQuery form = ReadBack(FormEncode(SidsFields(station, received, *hex)));

    const QList<QPair<QString, QString>> want {
        { "noradID", "99999" },
        { "source", "JA1XYZ" },
        { "timestamp", "2026-12-21T14:03:12.045Z" },
        { "frame", "4F5256414E452031003C017EC45E80F28E9C98939B968A1402" },
        { "locator", "longLat" },
        { "longitude", "139.7671E" },
        { "latitude", "35.6812N" },
        { "version", "orvanedec " ORVANEDEC_VERSION },
    };
    // Comparing the whole lists also pins the order of the fields and catches an extra or doubled
    // one.
    EXPECT_EQ(form.queryItems(QUrl::FullyDecoded), want);
}

TEST(SidsFormTest, TimestampIsUtcWhateverZoneTheMomentCarries)
{
    // 23:03:12 at nine hours ahead of UTC is 14:03:12. The moment has no milliseconds, yet the
    // text must still show .000.
    const QDateTime tokyo(QDate(2026, 12, 21), QTime(23, 3, 12), QTimeZone(9 * 3600));
    const auto fields = SidsFields({}, tokyo, "00");
    EXPECT_EQ(fields[2].second, "2026-12-21T14:03:12.000Z");
}

TEST(SidsFormTest, ReservedCharactersOfTheCallSignSurviveTheRoundTrip)
{
    // Unescaped, '&' would cut the field short, and the literal %20 would come back as a space
    // unless its own percent sign is escaped. The last one needs more than Latin-1 to survive.
    for (const QString callsign : { "DL1ABC/P", "A+B C&D=E", "JA1XYZ%20", "Ω7ÅÄ" }) {
        Station station;
        station.callsign = callsign;
        const QByteArray body = FormEncode(SidsFields(station, QDateTime::currentDateTimeUtc(), "AB"));
        EXPECT_FALSE(body.contains(' ')) << body.constData();
        EXPECT_EQ(ReadBack(body).queryItemValue("source", QUrl::FullyDecoded), callsign);
    }
}

TEST(SidsFormTest, DegreesCarryTheirHemisphere)
{
    struct Case {
        double degrees;
        const char* longitude;
        const char* latitude;
    };
    // -0.0 has its sign bit set but must count as east and north. -179.99999 rounds to 180.0000 at
    // four decimals and still keeps its W or S.
    const Case cases[] = {
        { 12.34564, "12.3456E", "12.3456N" },
        { -0.5, "0.5000W", "0.5000S" },
        { 0.0, "0.0000E", "0.0000N" },
        { -0.0, "0.0000E", "0.0000N" },
        { -179.99999, "180.0000W", "180.0000S" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LongitudeText(c.degrees), c.longitude) << c.degrees;
        EXPECT_EQ(LatitudeText(c.degrees), c.latitude) << c.degrees;
    }
}

TEST(SidsFormTest, FrameHexIsTheWholeBytesAfterTheStartMark)
{
    struct Case {
        const char* line;
        const char* hex; // nullptr: refused
        const char* error;
    };
    // The tab row has five characters after the mark, yet the error wanted is the one about
    // characters, so that check must come before the odd count. 0A1G has an even count, which
    // leaves the bad digit as its one fault. HI is shorter than the mark and counts as empty.
    const Case cases[] = {
        { "hihi0a1b2c", "0A1B2C", "" },
        { "XXXX0a1b", "0A1B", "" }, // a later line need not carry the mark
        { "HIHI0A1", nullptr, "the frame has an odd number of hexadecimal digits" },
        { "HIHI0A1G", nullptr, "the frame holds characters that are not hexadecimal" },
        { "HIHI0A\t1B", nullptr, "the frame holds characters that are not hexadecimal" },
        { "HIHI", nullptr, "the frame holds no bytes" },
        { "HI", nullptr, "the frame holds no bytes" },
    };
    for (const Case& c : cases) {
        QString error;
        const auto hex = FrameHex(QString::fromUtf8(c.line), &error);
        if (c.hex) {
            ASSERT_TRUE(hex) << c.line;
            EXPECT_EQ(*hex, c.hex);
        } else {
            EXPECT_FALSE(hex) << c.line;
            EXPECT_EQ(error, c.error) << c.line;
        }
    }
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Channels.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvanedec {

// clang-format off
const std::array<ChannelSpec, FrameTable::ChannelCount> Channels = {{
    { 0, "Solar Current        ", " [mA]",  9.804,        0.0,      false, 2000, true  },
    { 1, "Battery Current      ", " [mA]", -19.6,         2000.0,   true,  2000, true  },
    { 2, "Battery Voltage      ", " [V]",   0.10761,      0.0,      false, 20,   false },
    { 3, "Middle Voltage       ", " [V]",   0.04817,      0.0,      false, 20,   false },
    { 4, "Bus Voltage          ", " [V]",   0.09804,      0.0,      false, 20,   false },
    { 5, "DUD Tx Power         ", " [mW]",  6.4997,      -98.0863,  false, 1000, false },
    { 6, "Structure1 Temp      ", " [C]",  -0.388375,     81.883,   false, 50,   true  },
    { 7, "Structure2 Temp      ", " [C]",  -0.388375,     81.883,   false, 50,   true  },
    { 8, "Structure3 Temp      ", " [C]",  -0.388375,     81.883,   false, 50,   true  },
    { 9, "Structure4 Temp      ", " [C]",  -0.388375,     81.883,   false, 50,   true  },
    {10, "Battery Cell Temp    ", " [C]",  -0.388375,     81.883,   false, 50,   true  },
}};
// clang-format on

namespace {

// Returns 0 to 15, or -1 for a character that is no hex digit, which ChannelValue takes as the end
// of the number.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The integer digits and one decimal digit of |value| after rounding, as a
// decimal string (the last character is the decimal digit).
std::string roundedTenths(double magnitude)
{
    // 15 significant digits: d.dddddddddddddde[+-]x
    char buffer[64];
    // Rounding to 15 digits first hides binary representation error: 0.15 is stored slightly below
    // its decimal value, but prints as 1.50000000000000e-01 and so rounds up to 0.2.
    std::snprintf(buffer, sizeof buffer, "%.14e", magnitude);
    std::string digits;
    const char* p = buffer;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits.push_back(*p);
    const int exponent = std::atoi(p + 1);

    // The digits stand for 0.d1d2...d15 x 10^(exponent + 1); keep those down to tenths.
    const int keep = exponent + 2;
    // A magnitude below 0.01 has no digit near enough to round up to a tenth. Zero itself prints
    // with exponent 0 and does not come this way.
    if (keep < 0)
        return "0";
    // For 12.34 the exponent is 1 and keep is 3, giving "123", which stands for 12.3. Numbers with
    // more places than the 15 digits cover are filled up with zeros.
    std::string kept = keep <= static_cast<int>(digits.size())
        ? digits.substr(0, static_cast<std::size_t>(keep))
        : digits + std::string(static_cast<std::size_t>(keep) - digits.size(), '0');
    const bool roundUp = keep < static_cast<int>(digits.size()) && digits[static_cast<std::size_t>(keep)] >= '5';
    // keep is 0 from 0.01 up to 0.1. The "0" gives the rounding a digit to raise: 0.05 becomes
    // "1", that is 0.1.
    if (kept.empty())
        kept.push_back('0');
    if (roundUp) {
        // The carry runs left through the nines and may add a digit: 9.96 is kept as "99", turns
        // into "00" and ends as "100", which is 10.0.
        int i = static_cast<int>(kept.size()) - 1;
        for (; i >= 0 && kept[static_cast<std::size_t>(i)] == '9'; --i)
            kept[static_cast<std::size_t>(i)] = '0';
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[static_cast<std::size_t>(i)];
    }
    return kept;
}

// The number at the start of a reading, the way the reading was written.
double leadingNumber(std::string_view text, std::string_view separator)
{
    // The number is rebuilt with '.' whatever the separator was, since from_chars accepts no other
    // decimal point.
    std::string number;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        number.push_back(text[i++]);
    auto copyDigits = [&] {
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            number.push_back(text[i]);
    };
    copyDigits();
    if (!separator.empty() && text.substr(i, separator.size()) == separator) {
        i += separator.size();
        number.push_back('.');
        copyDigits();
    }
    // from_chars rejects a leading plus sign.
    if (!number.empty() && number.front() == '+')
        number.erase(0, 1);
    // Stays 0 when the text holds no number, for example a lone "-".
    double value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    return value;
}

} // namespace

double ChannelValue(int channel, const RawField& field)
{
    // at() throws std::out_of_range for a channel outside the table; a negative one turns into a
    // huge index and throws too.
    const ChannelSpec& row = Channels.at(static_cast<std::size_t>(channel));
    std::int16_t r = 0;
    // At most two digits are read, so r stays within 0 to 255. A bad character ends the number but
    // keeps what came before: "4G" reads as 4.
    for (std::size_t i = 0; i < field.size() && i < 2; ++i) {
        const int digit = hexDigitValue(field[i]);
        if (digit < 0)
            break;
        r = static_cast<std::int16_t>(r * 16 + digit);
    }
    // For channel 1 the field "80" is 128, and -19.6 * 128 + 2000 = -508.8, which the absolute
    // flag turns into 508.8.
    const double value = row.scale * r + row.offset;
    return row.absolute ? std::fabs(value) : value;
}

std::string FormatReading(double value, std::string_view decimalSeparator)
{
    // Infinities and NaN have no digits for roundedTenths to work on, so they are written as zero.
    if (!std::isfinite(value))
        value = 0;
    // The magnitude is rounded and the sign added afterwards, so halves move away from zero on
    // both sides.
    const std::string tenths = roundedTenths(std::fabs(value));
    std::string integerPart = tenths.substr(0, tenths.size() - 1);
    // With nothing but zeros the search returns npos and the whole integer part goes, which leaves
    // ".0" or ".6".
    integerPart.erase(0, integerPart.find_first_not_of('0'));
    // Tested after rounding, so that -0.04 is written ".0" and not "-.0".
    const bool zero = integerPart.empty() && tenths.back() == '0';

    std::string reading = value < 0 && !zero ? "-" : "";
    reading += integerPart;
    reading += decimalSeparator;
    reading += tenths.back();
    return reading;
}

std::string FormatReadingWithZero(double value, std::string_view decimalSeparator)
{
    std::string reading = FormatReading(value, decimalSeparator);
    // The zero belongs behind a minus sign: "-.6" becomes "-0.6", while "12.3" has no separator at
    // that position and stays unchanged.
    const std::size_t digits = reading.starts_with('-') ? 1 : 0;
    if (reading.compare(digits, decimalSeparator.size(), decimalSeparator) == 0)
        reading.insert(digits, 1, '0');
    return reading;
}

double BarLength(int channel, std::string_view reading, double trackWidth, std::string_view decimalSeparator)
{
    const ChannelSpec& row = Channels.at(static_cast<std::size_t>(channel));
    double v = leadingNumber(reading, decimalSeparator);
    if (row.barUsesMagnitude)
        v = std::fabs(v);
    // Channel 6 with the reading "-12.5" and a track of 200 gives 12.5 / 50 * 200 = 50. The result
    // is not limited to the track: a reading above barFullScale gives a longer bar, and a negative
    // one without barUsesMagnitude a negative length.
    return v / row.barFullScale * trackWidth;
}

} // namespace orvanedec

// SPDX-License-Identifier: GPL-3.0-or-later
#include "orbit/Tle.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace orvanedec::orbit {

namespace {

constexpr std::size_t LineLength = 69;

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A field by its 1-based columns, as element sets are documented.
std::string_view Columns(std::string_view line, int first, int last)
{
    return line.substr(std::size_t(first - 1), std::size_t(last - first + 1));
}

// The whole field has to be used up, so "12x" is refused. A leading plus is removed because
// from_chars does not accept one, and isfinite rejects the words "inf" and "nan", which it does
// accept.
bool ParseNumber(std::string_view field, double* value)
{
    field = Trim(field);
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    if (field.empty())
        return false;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), *value);
    return ec == std::errc() && end == field.data() + field.size() && std::isfinite(*value);
}

bool ParseInteger(std::string_view field, int* value)
{
    field = Trim(field);
    if (field.empty())
        return false;
    // from_chars stores the leading digits even when other characters follow, so *value may have
    // changed although the result is false.
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), *value);
    return ec == std::errc() && end == field.data() + field.size();
}

bool AllDigits(std::string_view field)
{
    for (const char c : field) {
        if (c < '0' || c > '9')
            return false;
    }
    // An empty field counts as not numeric, which keeps std::stoi and std::stod from being called
    // on nothing.
    return !field.empty();
}

// "-11606-4" is -0.11606e-4: a sign, five digits after an implied point, and a
// signed power of ten.
bool ParseImpliedExponent(std::string_view field, double* value)
{
    if (field.size() != 8)
        return false;
    const char sign = field[0];
    const std::string_view mantissa = field.substr(1, 5);
    const char exponentSign = field[6];
    const char exponent = field[7];
    if ((sign != ' ' && sign != '+' && sign != '-')
        || (exponentSign != '+' && exponentSign != '-' && exponentSign != ' ') || exponent < '0' || exponent > '9')
        return false;
    // Leading blanks stand for zeros in some generators' output.
    std::string digits(mantissa);
    for (char& c : digits) {
        if (c == ' ')
            c = '0';
    }
    if (!AllDigits(digits))
        return false;
    // The five digits are read as a whole number and scaled: "11606" becomes 0.11606. A blank
    // exponent sign counts as plus.
    const double m = std::stod(digits) * 1e-5;
    const int e = (exponentSign == '-' ? -1 : 1) * (exponent - '0');
    *value = (sign == '-' ? -m : m) * std::pow(10.0, e);
    return true;
}

// Alpha-5: a letter (I and O left out) for the hundred-thousands, then four digits.
bool ParseCatalogNumber(std::string_view field, int* value)
{
    if (field.size() != 5)
        return false;
    std::string_view rest = field;
    int high = 0;
    const char first = field[0];
    if (first >= 'A' && first <= 'Z') {
        if (first == 'I' || first == 'O')
            return false;
        // A is 10, and each skipped letter lowers those after it by one: H is 17, J is 18, P is 23
        // and Z is 33. "A0001" therefore gives 10 * 10000 + 1 = 100001.
        high = first - 'A' + 10 - (first > 'I' ? 1 : 0) - (first > 'O' ? 1 : 0);
        rest = field.substr(1);
    }
    // Blanks before a short number are dropped, so "   25" reads as 25, while a blank between
    // digits is refused.
    std::string digits(Trim(rest));
    if (!AllDigits(digits))
        return false;
    *value = high * 10000 + std::stoi(digits);
    return true;
}

double DaysFromCivil(int year, int month, int day)
{
    // Howard Hinnant's days_from_civil: days since 1970-01-01.
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yoe = year - era * 400;
    // Years are counted from March, so that a leap day falls at the end. For 2000-01-01 the year
    // becomes 1999, with era 4, yoe 399 and doy 306; doe is 146037 and the result 10957.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return double(era) * 146097 + doe - 719468;
}

std::string At(int line, int column, const std::string& what)
{
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
}

// One row of the table of angles in ParseTle: 1-based inclusive columns, the wording for messages,
// and where the number goes.
struct Field {
    int first;
    int last;
    const char* name;
    double* value;
};

} // namespace

// Digits count as their value, a minus sign as 1 and everything else as 0, modulo 10. Only the
// first 68 characters are summed, because the 69th is the checksum itself.
int TleChecksum(std::string_view line)
{
    int sum = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(68, line.size()); ++i) {
        if (line[i] >= '0' && line[i] <= '9')
            sum += line[i] - '0';
        else if (line[i] == '-')
            sum += 1;
    }
    return sum % 10;
}

// Fills a local Tle and moves it to *tle as the last step, so a failure leaves the caller's record
// as it was. The error pointer may be null.
bool ParseTle(std::string_view name, std::string_view line1, std::string_view line2, Tle* tle, std::string* error)
{
    auto fail = [&](const std::string& message) {
        if (error)
            *error = message;
        return false;
    };
    line1 = Trim(line1);
    line2 = Trim(line2);
    const std::string_view lines[2] = { line1, line2 };
    for (int n = 1; n <= 2; ++n) {
        const std::string_view line = lines[n - 1];
        // This comes before any indexing: the columns read below all lie within 69 characters, and
        // substr would throw if it started past the end of a shorter line.
        if (line.size() != LineLength) {
            return fail("line " + std::to_string(n) + " has " + std::to_string(line.size())
                + " characters; an element set's line has 69");
        }
        if (line[0] != char('0' + n) || line[1] != ' ')
            return fail(At(n, 1, std::string("the line should begin with \"") + char('0' + n) + " \""));
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (static_cast<unsigned char>(line[i]) < 0x20 || static_cast<unsigned char>(line[i]) > 0x7e)
                return fail(At(n, int(i) + 1, "a character that has no place in an element set"));
        }
        const char check = line[68];
        if (check < '0' || check > '9')
            return fail(At(n, 69, "the checksum is not a digit"));
        // Checked before the fields, so a mistyped digit is reported as a bad checksum rather than
        // as an odd value.
        const int computed = TleChecksum(line);
        if (computed != check - '0') {
            return fail("line " + std::to_string(n) + ": bad checksum (the line says " + check
                + ", its characters give " + std::to_string(computed) + ")");
        }
    }

    Tle t;
    t.name = std::string(Trim(name));
    if (t.name.size() >= 2 && t.name[0] == '0' && t.name[1] == ' ')
        t.name = std::string(Trim(std::string_view(t.name).substr(2)));
    t.line1 = std::string(line1);
    t.line2 = std::string(line2);
    int catalog2 = 0;
    if (!ParseCatalogNumber(Columns(line1, 3, 7), &t.catalogNumber))
        return fail(At(1, 3, "the catalogue number is not a number"));
    if (!ParseCatalogNumber(Columns(line2, 3, 7), &catalog2))
        return fail(At(2, 3, "the catalogue number is not a number"));
    if (catalog2 != t.catalogNumber) {
        return fail("the two lines are of different satellites (" + std::to_string(t.catalogNumber) + " and "
            + std::to_string(catalog2) + ")");
    }
    t.designator = std::string(Trim(Columns(line1, 10, 17)));

    const std::string_view yearField = Columns(line1, 19, 20);
    if (!AllDigits(yearField))
        return fail(At(1, 19, "the epoch's year is not two digits"));
    const int twoDigitYear = (yearField[0] - '0') * 10 + (yearField[1] - '0');
    // Two digits cover 1957 to 2056: 57 means 1957 and 56 means 2056.
    const int year = twoDigitYear < 57 ? 2000 + twoDigitYear : 1900 + twoDigitYear;
    double day = 0;
    if (!ParseNumber(Columns(line1, 21, 32), &day))
        return fail(At(1, 21, "the epoch's day of the year is not a number"));
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The day is a fraction counted from 1, so the last day of a common year runs from 365 up to
    // just under 366.
    if (day < 1 || day >= (leap ? 367 : 366))
        return fail(At(1, 21, "the epoch's day of the year is outside the year"));
    // Day 1.0 is midnight at the start of 1 January, hence the minus one; 1.5 is noon on that day.
    t.epochUnix = (DaysFromCivil(year, 1, 1) + day - 1) * 86400.0;

    if (!ParseNumber(Columns(line1, 34, 43), &t.meanMotionDot))
        return fail(At(1, 34, "the first derivative of the mean motion is not a number"));
    if (!ParseImpliedExponent(Columns(line1, 45, 52), &t.meanMotionDdot))
        return fail(At(1, 45, "the second derivative of the mean motion is not in the form \" 12345-6\""));
    if (!ParseImpliedExponent(Columns(line1, 54, 61), &t.bstar))
        return fail(At(1, 54, "the drag term is not in the form \" 12345-6\""));
    if (!ParseInteger(Columns(line1, 65, 68), &t.elementSet))
        t.elementSet = 0; // often left blank; nothing depends on it

    const Field angles[] = {
        { 9, 16, "the inclination", &t.inclinationDeg },
        { 18, 25, "the right ascension of the node", &t.raanDeg },
        { 35, 42, "the argument of perigee", &t.argPerigeeDeg },
        { 44, 51, "the mean anomaly", &t.meanAnomalyDeg },
    };
    for (const Field& f : angles) {
        if (!ParseNumber(Columns(line2, f.first, f.last), f.value))
            return fail(At(2, f.first, std::string(f.name) + " is not a number"));
        // Exactly 360 is let through. The inclination passes this wider test as well and is
        // narrowed to 180 after the loop.
        if (*f.value < 0 || *f.value > 360)
            return fail(At(2, f.first, std::string(f.name) + " is outside 0..360 degrees"));
    }
    if (t.inclinationDeg > 180)
        return fail(At(2, 9, "the inclination is outside 0..180 degrees"));
    std::string eccentricity(Columns(line2, 27, 33));
    for (char& c : eccentricity) {
        if (c == ' ')
            c = '0';
    }
    if (!AllDigits(eccentricity))
        return fail(At(2, 27, "the eccentricity is not seven digits"));
    // The decimal point is implied before the seven digits: "0006703" is 0.0006703. The largest
    // possible value is 0.9999999, so the result stays below 1.
    t.eccentricity = std::stod(eccentricity) * 1e-7;
    if (!ParseNumber(Columns(line2, 53, 63), &t.meanMotion) || t.meanMotion <= 0)
        return fail(At(2, 53, "the mean motion is not a positive number"));
    // Reset on failure because ParseInteger may already have stored part of the field.
    if (!ParseInteger(Columns(line2, 64, 68), &t.revolution))
        t.revolution = 0;
    *tle = std::move(t);
    return true;
}

TleSet ParseTleText(std::string_view text)
{
    // Drops a UTF-8 byte order mark, which would otherwise stick to the first line and hide its
    // leading "1 ".
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // Holds a view into the caller's text, not a copy. Blank lines are left out but still counted,
    // so the numbers match those an editor shows.
    struct Line {
        int number;
        std::string_view text;
    };
    std::vector<Line> lines;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        ++number;
        if (!line.empty())
            lines.push_back({ number, line });
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }

    auto isLine = [](std::string_view line, char n) { return line.size() >= 2 && line[0] == n && line[1] == ' '; };
    TleSet set;
    std::size_t i = 0;
    while (i < lines.size()) {
        std::string_view name;
        std::size_t first = i;
        if (!isLine(lines[i].text, '1')) {
            if (isLine(lines[i].text, '2')) {
                set.problems.push_back({ lines[i].number, "a line 2 without its line 1" });
                ++i;
                continue;
            }
            name = lines[i].text;
            first = i + 1;
        }
        if (first >= lines.size() || !isLine(lines[first].text, '1')) {
            set.problems.push_back({ lines[i].number,
                first >= lines.size() ? "a title without its element lines"
                                      : "a line that is no part of an element set" });
            ++i;
            continue;
        }
        if (first + 1 >= lines.size() || !isLine(lines[first + 1].text, '2')) {
            set.problems.push_back({ lines[first].number, "a line 1 without its line 2" });
            i = first + 1;
            continue;
        }
        Tle tle;
        std::string error;
        if (ParseTle(name, lines[first].text, lines[first + 1].text, &tle, &error))
            set.tles.push_back(std::move(tle));
        else
            set.problems.push_back({ lines[i].number, error });
        // Both element lines are consumed even when ParseTle refused them, so one bad set gives
        // one problem, numbered by its title if it has one.
        i = first + 2;
    }
    return set;
}

std::string FormatUtc(double unixSeconds)
{
    if (!std::isfinite(unixSeconds))
        return "(no time)";
    // Rounds to the nearest second before splitting into fields, so 59.6 seconds carries into the
    // next minute instead of printing as 60.
    const std::time_t seconds = std::time_t(std::floor(unixSeconds + 0.5));
    std::tm tm {};
    // gmtime_r returns null when the year does not fit its field. It fills the local tm, unlike
    // gmtime with its shared buffer.
    if (!gmtime_r(&seconds, &tm))
        return "(no time)";
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
        tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

} // namespace orvanedec::orbit

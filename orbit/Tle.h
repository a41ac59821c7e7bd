// SPDX-License-Identifier: GPL-3.0-or-later
// Two-line element sets: the two-line and three-line (named) forms, one or
// several satellites per text, every line's checksum checked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvanedec::orbit {

struct Tle {
    std::string name; // the title line of the three-line form; empty otherwise
    std::string line1;
    std::string line2;
    int catalogNumber = 0; // Alpha-5 numbers ("A0001") count on from 100000
    std::string designator; // international designator, as written
    double epochUnix = 0; // seconds since 1970 UTC
    double meanMotionDot = 0; // revolutions per day², the first derivative / 2 as written
    double meanMotionDdot = 0; // revolutions per day³, the second derivative / 6
    double bstar = 0; // per Earth radius
    double inclinationDeg = 0;
    double raanDeg = 0;
    double eccentricity = 0;
    double argPerigeeDeg = 0;
    double meanAnomalyDeg = 0;
    double meanMotion = 0; // revolutions per day
    int elementSet = 0;
    int revolution = 0;
};

struct TleProblem {
    int line = 0; // 1-based line of the text
    std::string message;
};

struct TleSet {
    std::vector<Tle> tles;
    std::vector<TleProblem> problems; // one per element set that was refused
};

// One element set from its two lines (and the title line, if any); on a
// problem, the message says which line and column is wrong and why.
bool ParseTle(std::string_view name, std::string_view line1, std::string_view line2, Tle* tle, std::string* error);

// Every element set in a file or a paste: blank lines, CR LF line ends and a
// byte-order mark are allowed; a bad set is reported and the others are kept.
TleSet ParseTleText(std::string_view text);

// The checksum digit of a line's first 68 characters: digits add their
// value, a minus sign adds one.
int TleChecksum(std::string_view line);

// "2026-12-25 19:56:48 UTC", for messages and listings.
std::string FormatUtc(double unixSeconds);

} // namespace orvanedec::orbit

// SPDX-License-Identifier: GPL-3.0-or-later
// python3-sgp4 run at test time as the independent reference, and the element
// sets the orbit tests share.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace orvanedec::orbit::test {

struct ElementSet {
    const char* what;
    const char* line1;
    const char* line2;
};

// A low-drag and a high-drag LEO, a perigee under 220 km (the model's
// simplified drag), a near-circular and an eccentric orbit.
inline constexpr ElementSet Sets[] = {
    { "low-drag LEO", "1 90001U 26001A   26350.25000000  .00000089  00000-0  61234-4 0  9999",
        "2 90001  98.7412 321.4521 0013872 104.2231 256.0412 14.12531477123455" },
    { "high-drag LEO", "1 90002U 26001A   26355.50000000  .00021473  00000-0  38211-3 0  9991",
        "2 90002  51.6391 112.8840 0006703  30.5360 329.6288 15.50103472456781" },
    { "low perigee", "1 90003U 26001A   26356.75000000  .00131000  12345-5  21000-3 0  9996",
        "2 90003  65.1011  45.0000 0009100 270.0000  90.0000 16.28000000  1014" },
    { "near-circular", "1 90004U 26001A   26352.12345678  .00000012  00000-0  10000-4 0  9994",
        "2 90004  86.4002 200.1234 0000050  88.1200 272.0000 13.70000000 50008" },
    { "eccentric", "1 90005U 26001A   26351.00000000  .00000500  00000-0  12000-4 0  9992",
        "2 90005  28.5000  10.0000 4500000 178.0000   5.0000  6.60000000  3007" },
};

// So much drag that the model gives up within days.
inline constexpr ElementSet Decaying { "decaying",
    "1 90006U 26001A   26357.00000000  .09000000  31400-2  45000-1 0  9996",
    "2 90006  51.6000  10.0000 0012000  10.0000   5.0000 16.20000000   772" };

// A 12-hour orbit, outside the near-Earth model.
inline constexpr ElementSet DeepSpace { "deep space",
    "1 90007U 26001A   26350.00000000  .00000100  00000-0  10000-4 0  9997",
    "2 90007  63.4000  10.0000 7200000 270.0000   5.0000  2.00600000   777" };

// The oracle's answer to a query, or nothing (with the reason) when
// /usr/bin/python3 is absent or fails; the tests skip only in the first case.
bool OracleAvailable();
std::optional<QJsonDocument> AskOracle(const QJsonObject& query, QString* error);

} // namespace orvanedec::orbit::test

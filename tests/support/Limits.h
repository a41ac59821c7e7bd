// SPDX-License-Identifier: GPL-3.0-or-later
// How long a test waits for something that must come: a limit that means
// "it never came", not a timing. A sanitized build runs several times
// slower, more so on a loaded machine, so its limits grow by the factor the
// build sets, as its CTest time limits do.
#pragma once

#ifndef ORVANEDEC_TEST_LIMIT_SCALE
#define ORVANEDEC_TEST_LIMIT_SCALE 1
#endif

namespace orvanedec::testsupport {

constexpr int Limit(int ms)
{
    return ms * ORVANEDEC_TEST_LIMIT_SCALE;
}

} // namespace orvanedec::testsupport

// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a typed locator: a locator that is accepted names a
// square whose centre lies in it and on the globe.
#include "share/Maidenhead.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto position = orvanedec::share::LocatorToPosition(text);
    if (!position)
        return 0;
    check(orvanedec::share::IsValidPosition(*position));
    const auto locator = orvanedec::share::PositionToLocator(*position);
    check(locator.has_value());
    const qsizetype shared = std::min<qsizetype>(text.size(), 6);
    check(locator->left(shared).compare(text.left(shared), Qt::CaseInsensitive) == 0);
    return 0;
}

// UTF-8 to code points and back, so that field positions count characters
// as a user sees them rather than bytes.
#pragma once

#include <string>
#include <string_view>

namespace orvanedec {

// Malformed bytes become U+FFFD, one per byte, so arbitrary input is safe.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);

} // namespace orvanedec

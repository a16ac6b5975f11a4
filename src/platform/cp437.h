// Code page 437, the PC's character set, as Unicode: the glyph the display
// adapter shows for each of the 256 byte values, including the symbols of
// the control bytes 01h-1Fh and 7Fh. Byte 00h shows as a blank.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace morval {

// The glyph of a byte as a Unicode code point.
char32_t cp437ToUnicode(std::uint8_t byte);

// The same glyph encoded as UTF-8 (one to three bytes).
std::string_view cp437ToUtf8(std::uint8_t byte);

// The byte whose glyph is this code point, or nothing when code page 437
// has no such glyph. A few look-alikes are accepted too (Greek small beta
// for the sharp s at E1h, the micro and ohm signs' Greek twins).
std::optional<std::uint8_t> unicodeToCp437(char32_t codePoint);

}  // namespace morval

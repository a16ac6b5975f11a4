// Code page 437, the PC's character set, as Unicode: the glyph the display
// adapter shows for each of the 256 byte values, including the symbols of
// the control bytes 01h-1Fh and 7Fh. Byte 00h shows as a blank.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// A text of code page 437 bytes as UTF-8: the bytes 80h-FFh become their
// glyphs; the bytes below 80h are left as they are, so CR LF and the other
// control bytes still act as they do in a file.
std::string cp437TextToUtf8(std::string_view bytes);

// The way back: UTF-8 text as code page 437 bytes, or nothing when it is
// not UTF-8 or holds a character code page 437 has no byte for.
std::optional<std::string> utf8TextToCp437(std::string_view utf8);

// One code point as UTF-8 (one to four bytes).
std::string encodeUtf8(char32_t codePoint);

// How many bytes follow a lead byte of UTF-8; -1 for a byte that leads
// nothing (a continuation byte, an overlong C0h/C1h, beyond U+10FFFF).
int utf8FollowingBytes(std::uint8_t lead);

// The code points of a well-formed UTF-8 text (no overlong forms, no
// surrogates), or nothing.
std::optional<std::u32string> decodeUtf8(std::string_view bytes);

// A plain ASCII stand-in for a glyph that a character set lacks: the box
// drawing lines as "+", "-" and "|", the guillemets as "<<" and ">>" (or
// "<" and ">" where one cell must hold it), the shades and blocks as "#",
// the accented letters as their letter; "?" for the rest.
std::string_view asciiStandIn(std::uint8_t byte, bool oneCell = false);

}  // namespace morval

// Windows speaks UTF-16; the program speaks code page 437. Names, the
// command line and the environment cross between the two here: bytes below
// 80h are ASCII either way, the others are the code page's glyphs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morval {

// Code page 437 bytes as UTF-16.
std::wstring wideOfDos(std::string_view bytes);

// UTF-16 as code page 437 bytes; nothing when a character has no byte
// there (such a host name cannot be a DOS name).
std::optional<std::string> dosOfWide(std::wstring_view wide);

// The same, with "?" for each character the code page lacks: for texts
// that are shown or passed on, never for names looked up.
std::string dosOfWideOrMarked(std::wstring_view wide);

// UTF-16 as UTF-8, for messages on standard error.
std::string utf8OfWide(std::wstring_view wide);

// UTF-8 as UTF-16, for a console; a byte that is not UTF-8 is U+FFFD.
std::wstring wideOfUtf8(std::string_view utf8);

// Whether two names are the same as Windows compares them (letter case aside).
bool sameNameIgnoringCase(std::wstring_view a, std::wstring_view b);

// The value of NAME=value with the name in any letter case, as Windows
// looks names up; nothing when unset.
std::optional<std::wstring> windowsSetting(const std::vector<std::wstring>& environment,
                                           std::wstring_view name);

}  // namespace morval

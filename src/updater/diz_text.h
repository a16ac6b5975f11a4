// The text of an archive's description file (FILE_ID.DIZ, DESC.SDI) made
// into the lines of a list entry: code page 437 as it comes, without its
// control characters and ANSI escapes, without blank lines at its ends,
// each of its lines wrapped at blanks into the room the list gives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morval {

struct DescriptionRoom {
  std::size_t firstWidth = 48;  // columns 33-80 of the entry line
  std::size_t nextWidth = 46;   // what a continuation line leaves after its prefix
  std::size_t mostLines = 10;   // the entry line and its continuation lines together
};

// The description's lines, the first for the entry line; none for a text
// that holds nothing to show. Every line fits its room and holds no byte
// below 20h nor 7Fh.
std::vector<std::string> descriptionLines(std::string_view bytes, const DescriptionRoom& room);

}  // namespace morval

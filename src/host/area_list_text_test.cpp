/*
 * Runs areaListAsUtf8 over a table of byte strings, one for each way of reading and for the broken
 * UTF-16 forms, and compares the UTF-8 that comes back.
 */
#include "host/area_list_text.h"

#include <gtest/gtest.h>

#include <string>

namespace morval {
namespace {

// The legacy reading the tests give: each byte in brackets, so a case
// shows whether it was taken.
std::string bracketed(std::string_view bytes) { return "[" + std::string(bytes) + "]"; }

TEST(AreaListTextTest, EachFileIsReadInTheEncodingItsBytesShow) {
  using namespace std::string_literals;
  // The cases with zero bytes need the "s" suffix, since a plain literal would end at its first
  // NUL. Some literals are split because a hex escape takes every hex digit after it: "\xDC"
  // followed directly by "A" would be one escape.
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"ASCII", "C:\\BBS\\A\r\n", "C:\\BBS\\A\r\n"},
      {"UTF-8", "C:\\K\xc3\x84SE\r\n", "C:\\K\xc3\x84SE\r\n"},
      {"UTF-8 with its mark",
       "\xEF\xBB\xBF"
       "C:\\K\xc3\x84SE",
       "C:\\K\xc3\x84SE"},
      {"UTF-16 LE",
       "\xFF\xFE"
       "K\0\xC4\0\r\0\n\0"s,
       "K\xc3\x84\r\n"},
      {"UTF-16 BE",
       "\xFE\xFF"
       "\0K\0\xC4"s,
       "K\xc3\x84"},
      {"UTF-16 pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xf0\x9f\x98\x80"},
      {"UTF-16 lone surrogate",
       "\xFF\xFE\x00\xDC"
       "A\0"s,
       "\xef\xbf\xbd"
       "A"},
      {"UTF-16 odd byte",
       "\xFF\xFE"
       "A\0B"s,
       "A\xef\xbf\xbd"},
      {"code page", "C:\\K\x8eSE\r\n", "[C:\\K\x8eSE\r\n]"},
      {"a UTF-8 mark inside is not one", "A\xEF\xBB\xBF", "A\xEF\xBB\xBF"},
  };
  for (const Case& c : cases) EXPECT_EQ(areaListAsUtf8(c.bytes, bracketed), c.text) << c.name;
}

}  // namespace
}  // namespace morval

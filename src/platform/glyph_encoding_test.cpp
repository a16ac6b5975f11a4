#include "platform/glyph_encoding.h"

#include <gtest/gtest.h>

namespace morval {
namespace {

// A set with the Latin-1 letters and the guillemets, but no box drawing.
std::optional<std::string> latin1(std::string_view utf8) {
  if (utf8.size() == 1) return std::string(utf8);
  if (utf8.size() == 2 && static_cast<unsigned char>(utf8[0]) <= 0xC3) {
    auto high = static_cast<unsigned char>(utf8[0]);
    auto low = static_cast<unsigned char>(utf8[1]);
    return std::string(1, static_cast<char>((high & 0x03) << 6 | (low & 0x3F)));
  }
  return std::nullopt;
}

TEST(GlyphEncodingTest, LinesKeepTheirLineEndsAndControlBytesInEverySet) {
  const std::string line =
      "\xBA  \xAF"
      "Dir\x07\xAE\r\n";
  EXPECT_EQ(GlyphEncoding::cp437Bytes().text(line), line);
  EXPECT_EQ(GlyphEncoding::utf8().text(line), "\u2551  \u00BBDir\x07\u00AB\r\n");
  EXPECT_EQ(GlyphEncoding::converted(latin1).text(line),
            "|  \xBB"
            "Dir\x07\xAB\r\n");
}

TEST(GlyphEncodingTest, AGlyphTheSetLacksGetsAStandInOfOneCellOnTheScreen) {
  GlyphEncoding ascii =
      GlyphEncoding::converted([](std::string_view utf8) -> std::optional<std::string> {
        if (utf8.size() == 1) return std::string(utf8);
        return std::nullopt;
      });
  EXPECT_EQ(ascii.text("\xC9\xCD\xBB\xAE\xAF\x82\xB1?"), "+-+<<>>e#?");
  EXPECT_EQ(ascii.cell(0xAF), ">");
  EXPECT_EQ(ascii.cell(0xBA), "|");
  EXPECT_EQ(GlyphEncoding::utf8().cell(0xBA), "\u2551");
  EXPECT_EQ(GlyphEncoding::converted(latin1).cell(0xAF), "\xBB");
}

}  // namespace
}  // namespace morval

/*
 * Pins chosen bytes to their UTF-8 glyphs, then takes 01h-FFh to Unicode and back, so both
 * directions must agree.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace morval {
namespace {

TEST(Cp437Test, GlyphsOfTheBannerTheControlBytesAndTheEnds) {
  EXPECT_EQ(cp437ToUtf8(0xC9), "\u2554");  // ╔
  EXPECT_EQ(cp437ToUtf8(0xCD), "\u2550");  // ═
  EXPECT_EQ(cp437ToUtf8(0xBB), "\u2557");  // ╗
  EXPECT_EQ(cp437ToUtf8(0xBA), "\u2551");  // ║
  EXPECT_EQ(cp437ToUtf8(0xC8), "\u255A");  // ╚
  EXPECT_EQ(cp437ToUtf8(0xBC), "\u255D");  // ╝
  EXPECT_EQ(cp437ToUtf8(0x01), "\u263A");  // ☺
  EXPECT_EQ(cp437ToUtf8(0x0D), "\u266A");  // ♪
  EXPECT_EQ(cp437ToUtf8(0x1F), "\u25BC");  // ▼
  EXPECT_EQ(cp437ToUtf8(0x7F), "\u2302");  // ⌂
  EXPECT_EQ(cp437ToUtf8(0x00), " ");
  EXPECT_EQ(cp437ToUtf8('A'), "A");
  EXPECT_EQ(cp437ToUtf8(0x82), "\u00E9");  // é
  EXPECT_EQ(cp437ToUtf8(0xE1), "\u00DF");  // ß
  // The no-break space, not U+0020, which would map back to 20h instead of FFh.
  EXPECT_EQ(cp437ToUtf8(0xFF), "\u00A0");
}

// A slip in the table shows as two bytes with one glyph.
TEST(Cp437Test, EveryByteButTheEmptyCellHasAGlyphOfItsOwn) {
  // The counter is an int: a std::uint8_t would wrap from 255 to 0 and never reach 256.
  for (int b = 1; b < 256; ++b) {
    auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(unicodeToCp437(cp437ToUnicode(byte)), byte) << std::hex << b;
  }
  // 00h shows a blank too, but the way back gives 20h, so the loop starts at 1.
  EXPECT_EQ(unicodeToCp437(U' '), 0x20);
  EXPECT_EQ(unicodeToCp437(U'\u03B2'), 0xE1);  // β typed for ß
  EXPECT_FALSE(unicodeToCp437(U'\u20AC'));     // €
}

}  // namespace
}  // namespace morval

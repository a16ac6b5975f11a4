#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morval {
namespace {

// Every key the bytes give, as a terminal would send them in one burst,
// with the pause after them that settles a trailing ESC.
std::vector<std::uint16_t> keysOf(const std::string& bytes, bool pauseAfter = true) {
  KeyDecoder decoder;
  for (char c : bytes) decoder.feed(static_cast<std::uint8_t>(c));
  if (pauseAfter && decoder.waitingForMore()) decoder.timeOut();
  std::vector<std::uint16_t> keys;
  while (auto key = decoder.nextKey()) {
    keys.push_back(*key);
    decoder.dropKey();
  }
  return keys;
}

struct Case {
  const char* name;
  std::string bytes;
  std::uint16_t key;
};

TEST(KeyDecoderTest, SequencesOfCommonTerminalsGiveTheBiosKeyWords) {
  const Case cases[] = {
      {"Enter", "\r", 0x1C0D},
      {"Esc then a pause", "\x1b", 0x011B},
      {"Backspace as DEL", "\x7f", 0x0E08},
      {"Tab", "\t", 0x0F09},
      {"Ctrl+C", "\x03", 0x2E03},
      {"letter", "a", 0x1E61},
      {"capital", "Q", 0x1051},
      {"blank", " ", 0x3920},
      {"F1 xterm", "\x1bOP", 0x3B00},
      {"F1 VT220", "\x1b[11~", 0x3B00},
      {"F1 Linux console", "\x1b[[A", 0x3B00},
      {"F4 xterm", "\x1bOS", 0x3E00},
      {"F5", "\x1b[15~", 0x3F00},
      {"F10", "\x1b[21~", 0x4400},
      {"F11", "\x1b[23~", 0x8500},
      {"F12", "\x1b[24~", 0x8600},
      {"Shift+F1", "\x1b[1;2P", 0x5400},
      {"Ctrl+F1", "\x1b[1;5P", 0x5E00},
      {"Alt+F1", "\x1b[1;3P", 0x6800},
      {"Ctrl+F5", "\x1b[15;5~", 0x6200},
      {"Alt+F10", "\x1b[21;3~", 0x7100},
      {"Shift+F12", "\x1b[24;2~", 0x8800},
      {"Ctrl+F11", "\x1b[23;5~", 0x8900},
      {"Alt+F12", "\x1b[24;3~", 0x8C00},
      {"Ctrl+Alt+F1: Alt wins", "\x1b[1;7P", 0x6800},
      {"Ctrl+Alt+Left: Alt wins", "\x1b[1;7D", 0x9B00},
      {"Shift+F3 Linux console", "\x1b[25~", 0x5600},
      {"Ctrl+F2 rxvt", "\x1b[12^", 0x5F00},
      {"Shift+Tab", "\x1b[Z", 0x0F00},
      {"Up", "\x1b[A", 0x4800},
      {"Down application mode", "\x1bOB", 0x5000},
      {"Left", "\x1b[D", 0x4B00},
      {"Right", "\x1b[C", 0x4D00},
      {"Shift+Right is Right", "\x1b[1;2C", 0x4D00},
      {"Ctrl+Right", "\x1b[1;5C", 0x7400},
      {"Ctrl+Left", "\x1b[1;5D", 0x7300},
      {"Ctrl+Left rxvt", "\x1bOd", 0x7300},
      {"Home CSI H", "\x1b[H", 0x4700},
      {"Home CSI 1~", "\x1b[1~", 0x4700},
      {"Home SS3 H", "\x1bOH", 0x4700},
      {"Home rxvt", "\x1b[7~", 0x4700},
      {"End CSI F", "\x1b[F", 0x4F00},
      {"End CSI 4~", "\x1b[4~", 0x4F00},
      {"End SS3 F", "\x1bOF", 0x4F00},
      {"Ctrl+Home", "\x1b[1;5H", 0x7700},
      {"Ctrl+End", "\x1b[1;5F", 0x7500},
      {"PgUp", "\x1b[5~", 0x4900},
      {"PgDn", "\x1b[6~", 0x5100},
      {"Ctrl+PgUp", "\x1b[5;5~", 0x8400},
      {"Ctrl+PgDn", "\x1b[6;5~", 0x7600},
      {"Ins", "\x1b[2~", 0x5200},
      {"Del", "\x1b[3~", 0x5300},
      {"keypad Enter", "\x1bOM", 0x1C0D},
      {"Alt+x", "\x1bx", 0x2D00},
      {"Alt+X", "\x1bX", 0x2D00},
      {"Alt+O after a pause", "\x1bO", 0x1800},
      {"Alt+1",
       "\x1b"
       "1",
       0x7800},
      {"Alt+0",
       "\x1b"
       "0",
       0x8100},
      {"Alt+=", "\x1b=", 0x8300},
      {"e acute in UTF-8", "\xc3\xa9", 0x0082},
      {"box corner in UTF-8", "\xe2\x95\x94", 0x00C9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keysOf(c.bytes), std::vector<std::uint16_t>{c.key}) << c.name;
}

TEST(KeyDecoderTest, WhatThePcHasNoKeyForIsDroppedWithoutStrayCharacters) {
  const char* dropped[] = {
      "\x1b[200~",     // bracketed paste start
      "\x1b[<0;3;4M",  // mouse report
      "\x1b[?1;2c",    // device attributes reply
      "\x1b[99~",      // no such key
      "\x1b;",         // Alt with a key the PC has no Alt word for
      "\xe2\x82\xac",  // the euro sign: no glyph
      "\xff",          // no UTF-8 at all
      "\xe0\x83\xa9",  // e acute in an overlong form
      "\xed\xa0\x80",  // a surrogate half
      "\xc3",          // cut short, then the pause
      "\x1b[1;5",      // cut short, then the pause
  };
  for (const char* bytes : dropped) EXPECT_TRUE(keysOf(bytes).empty()) << bytes;
}

TEST(KeyDecoderTest, EscapeWaitsForThePauseOrTheNextBytes) {
  KeyDecoder decoder;
  decoder.feed(0x1B);
  EXPECT_TRUE(decoder.waitingForMore());
  EXPECT_FALSE(decoder.nextKey());
  decoder.feed('[');
  decoder.feed('A');
  EXPECT_FALSE(decoder.waitingForMore());
  EXPECT_EQ(decoder.nextKey(), 0x4800);

  // Esc pressed twice, then Up: the first ESC cannot begin a sequence.
  EXPECT_EQ(keysOf("\x1b\x1b\x1b[A"), (std::vector<std::uint16_t>{0x011B, 0x011B, 0x4800}));
  // A burst keeps its order, and a sequence broken off by a control byte
  // gives way to the byte.
  EXPECT_EQ(keysOf("a\x1bOPb\x1b[1\r"),
            (std::vector<std::uint16_t>{0x1E61, 0x3B00, 0x3062, 0x1C0D}));
  EXPECT_EQ(keysOf("\xc3"
                   "a"),
            std::vector<std::uint16_t>{0x1E61});
}

TEST(KeyDecoderTest, ALateCursorReportIsNotReadAsAKey) {
  KeyDecoder decoder;
  decoder.expectCursorReport();
  for (char c : std::string("\x1b[1;1R\x1b[1;2R")) decoder.feed(static_cast<std::uint8_t>(c));
  ASSERT_EQ(decoder.nextKey(), 0x5600);  // only the first one was the report: Shift+F3 follows
  decoder.dropKey();
  EXPECT_FALSE(decoder.nextKey());
}

}  // namespace
}  // namespace morval

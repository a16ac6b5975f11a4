// Turns the bytes a terminal sends for key presses into the key words the
// PC keyboard BIOS would give for the same keys (scan code in the high
// byte, character code in the low byte): F1 is 3B00h, Enter 1C0Dh, Esc
// 011Bh, Ctrl+Right 7400h, Alt+X 2D00h.
//
// Understood: plain bytes (ASCII with its US-layout scan code, control
// bytes as the PC's Ctrl keys, DEL as Backspace), UTF-8 for the code page
// 437 glyphs from 80h up (char code with scan code 0, as the PC's Alt+keypad
// entry gives them), ESC + key for Alt, and the sequences that xterm, VT220,
// rxvt and the Linux console send for the function, cursor and editing keys,
// with the xterm modifier parameter (CSI 1;5C is Ctrl+Right). The F13-F20
// codes CSI 25~ to CSI 34~ are read as Shift+F3 to Shift+F10, as the Linux
// console sends them. Anything else, and a key the PC has no word for, is
// dropped, never passed on as stray characters.
//
// A lone ESC is ambiguous until the next bytes come or do not: the owner
// feeds what arrives, and when waitingForMore() and nothing came within a
// short time, calls timeOut().
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace morval {

class KeyDecoder {
 public:
  void feed(std::uint8_t byte);
  // The bytes held are the start of a sequence that more bytes may finish.
  bool waitingForMore() const { return !held_.empty(); }
  // Nothing more came in time: a lone ESC is the Esc key, ESC + one byte
  // that began a sequence is Alt with that key, anything longer is dropped.
  void timeOut();

  // The first key decoded and not yet taken.
  std::optional<std::uint16_t> nextKey() const;
  void dropKey();
  // Drops every key decoded and every byte held.
  void clear();

  // The terminal may still answer a cursor position query (CSI row;col R):
  // the next such answer is dropped instead of read as Shift+F3 and the like.
  void expectCursorReport() { cursorReportExpected_ = true; }

 private:
  void decodeHeld();
  std::size_t decodeEscape(bool& complete);
  std::size_t decodeCharacter(bool& complete);

  std::string held_;
  std::deque<std::uint16_t> keys_;
  bool cursorReportExpected_ = false;
};

}  // namespace morval

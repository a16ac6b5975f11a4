// The PC's text display as the video BIOS (interrupt 10h) and the BIOS data
// area present it: the adapter, the BIOS video mode, the video segment with
// its pages of character and attribute bytes, the cursor words and shape,
// the equipment byte and the border colour. The console writes into it; a
// renderer shows its displayed page on a real terminal.
#pragma once

#include <array>
#include <cstdint>

namespace morval {

enum class Adapter { Mda, Hercules, Cga, Ega64, Ega, Mcga, Vga };

class PcVideo {
 public:
  static constexpr int kSegmentBytes = 0x8000;  // 32 KB of text video memory
  static constexpr std::uint16_t kHiddenCursor = 0x2707;

  // A display in the given BIOS mode with the given number of rows (25, or
  // 43 and 50 on EGA and VGA); memory blank (blanks in attribute 07h).
  explicit PcVideo(Adapter adapter = Adapter::Vga, std::uint8_t mode = 3, int rows = 25);

  Adapter adapter() const { return adapter_; }
  bool isMonochromeAdapter() const { return adapter_ == Adapter::Mda || adapter_ == Adapter::Hercules; }
  std::uint8_t mode() const { return mode_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // B000h in mode 7, B800h otherwise.
  std::uint16_t segmentAddress() const { return mode_ == 7 ? 0xB000 : 0xB800; }
  // Function 1130h answers only on EGA, MCGA and VGA.
  bool reportsRows() const;

  // The video segment: page p starts p * page size bytes in; a cell is the
  // character byte followed by the attribute byte.
  std::uint8_t* memory() { return memory_.data(); }
  const std::uint8_t* memory() const { return memory_.data(); }

  // Function 00h: set a mode; blanks the video memory, puts every page's
  // cursor at 0,0, makes page 0 active and displayed; 25 rows.
  void setMode(std::uint8_t mode);
  // Function 05h.
  void setActivePage(std::uint8_t page);
  std::uint8_t activePage() const { return activePage_; }
  std::uint8_t displayedPage() const { return activePage_; }

  // Function 02h / 03h and the BIOS data word at 0040:0050h + 2 * page:
  // row in the high byte, column in the low byte, both 0-based.
  std::uint16_t cursorWord(std::uint8_t page) const { return cursor_[page & 7]; }
  void setCursorWord(std::uint8_t page, std::uint16_t word);
  // Function 01h: start line in the high byte, end line in the low byte;
  // 2707h (start line with bit 5 set) hides the cursor.
  std::uint16_t cursorShape() const { return cursorShape_; }
  void setCursorShape(std::uint16_t shape);
  bool cursorHidden() const { return (cursorShape_ & 0x2000) != 0; }

  // Function 06h on the active page: scroll the window (0-based, inclusive)
  // up by the given lines, blanking the rows that come in with the
  // attribute; 0 lines blanks the whole window.
  void scrollUp(int lines, std::uint8_t attribute, int top, int left, int bottom, int right);
  // Function 0Eh on the active page: write a byte as a teletype would (BEL,
  // BS, CR, LF act; the screen scrolls at its bottom), at the page's cursor.
  void teletype(std::uint8_t byte);

  // Function 0Bh.
  void setBorder(std::uint8_t colour);
  std::uint8_t border() const { return border_; }
  // The BIOS equipment byte at 0040:0010h (bits 4-5: initial video mode).
  std::uint8_t equipmentByte() const { return equipment_; }
  void setEquipmentByte(std::uint8_t value);

  // Grows by one on every change of memory, mode, page, cursor or border,
  // so that a renderer can tell when to look again.
  std::uint64_t changes() const { return changes_; }
  // Writers that poke memory() directly say so here.
  void noteMemoryWritten() { ++changes_; }

 private:
  Adapter adapter_;
  std::uint8_t mode_;
  int columns_;
  int rows_;
  std::uint8_t activePage_ = 0;
  std::array<std::uint16_t, 8> cursor_{};
  std::uint16_t cursorShape_ = 0x0607;
  std::uint8_t border_ = 0;
  std::uint8_t equipment_ = 0x20;
  std::uint64_t changes_ = 0;
  std::array<std::uint8_t, kSegmentBytes> memory_{};
};

}  // namespace morval

// The PC's text display as the video BIOS (interrupt 10h) and the BIOS data
// area present it: the adapter, the BIOS video mode, the video segment with
// its pages of character and attribute bytes, the cursor words and shape,
// the equipment byte and the border colour. The console writes into it; a
// renderer shows its displayed page on a real terminal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morval {

enum class Adapter { Mda, Hercules, Cga, Ega64, Ega, Mcga, Vga };

class PcVideo {
 public:
  static constexpr int kSegmentBytes = 0x8000;  // 32 KB of text video memory
  static constexpr std::uint16_t kHiddenCursor = 0x2707;

  // A display in the given BIOS mode with the given number of rows (25, or
  // 43 and 50 on EGA and VGA; taken as at most 50); memory blank (blanks in
  // attribute 07h).
  // Modes other than the text modes 0-3 and 7 are accepted as a mode a
  // program left behind; they are laid out like a text mode of their width.
  explicit PcVideo(Adapter adapter = Adapter::Vga, std::uint8_t mode = 3, int rows = 25);

  Adapter adapter() const { return adapter_; }
  bool isMonochromeAdapter() const {
    return adapter_ == Adapter::Mda || adapter_ == Adapter::Hercules;
  }
  std::uint8_t mode() const { return mode_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // B000h in mode 7, B800h otherwise.
  std::uint16_t segmentAddress() const { return mode_ == 7 ? 0xB000 : 0xB800; }
  // Function 1130h answers only on EGA, MCGA and VGA.
  bool reportsRows() const;

  // The text modes this model knows: 0-3 (colour) and 7 (monochrome).
  static bool isTextMode(std::uint8_t mode);
  // Whether an adapter offers a text mode with that many rows: mode 7 on
  // MDA, Hercules, EGA and VGA, modes 0-3 on the others; 25 rows, 43 on EGA
  // and VGA, 50 on VGA, in modes 0-3.
  static bool hasTextMode(Adapter adapter, std::uint8_t mode, int rows);
  // 40 for modes 0, 1 and the 40-column graphics modes, 80 otherwise.
  static int columnsOf(std::uint8_t mode);
  // Bytes of one page (the BIOS word at 0040:004Ch): 2048 or 4096 for 25
  // rows, the cells plus 256 for 43 and 50 rows.
  static int pageBytesOf(int columns, int rows);
  // The highest page a text mode offers on an adapter; 0 where the mode
  // has only one page or is not a text mode of that adapter.
  static int lastPageOf(Adapter adapter, std::uint8_t mode, int rows);
  int pageBytes() const { return pageBytesOf(columns_, rows_); }
  int lastPage() const { return lastPageOf(adapter_, mode_, rows_); }

  // The video segment: page p starts p * page size bytes in; a cell is the
  // character byte followed by the attribute byte.
  std::uint8_t* memory() { return memory_.data(); }
  const std::uint8_t* memory() const { return memory_.data(); }
  // Offset of a cell (0-based row and column) of a page in memory().
  int cellOffset(int page, int row, int column) const;
  // The cell's bytes; 0 outside the segment.
  std::uint8_t charAt(int page, int row, int column) const;
  std::uint8_t attributeAt(int page, int row, int column) const;
  // The characters of one row of a page (for tests and diagnostics).
  std::string rowText(int page, int row) const;

  // Function 00h: set a mode; blanks the video memory, puts every page's
  // cursor at 0,0, shows page 0; 25 rows.
  void setMode(std::uint8_t mode);
  // How many times a mode was set: a renderer learns that the screen it
  // was given has been wiped.
  std::uint32_t modeSets() const { return modeSets_; }
  // Function 05h: the page shown, which is also the one the teletype and
  // the scroll below act on.
  void setDisplayedPage(std::uint8_t page);
  std::uint8_t displayedPage() const { return displayedPage_; }

  // Function 02h / 03h and the BIOS data word at 0040:0050h + 2 * page:
  // row in the high byte, column in the low byte, both 0-based.
  std::uint16_t cursorWord(std::uint8_t page) const { return cursor_[page & 7]; }
  void setCursorWord(std::uint8_t page, std::uint16_t word);
  // Function 01h: start line in the high byte, end line in the low byte;
  // 2707h (start line with bit 5 set) hides the cursor.
  std::uint16_t cursorShape() const { return cursorShape_; }
  void setCursorShape(std::uint16_t shape);
  bool cursorHidden() const { return (cursorShape_ & 0x2000) != 0; }

  // Function 06h on the displayed page: scroll the window (0-based, inclusive)
  // up by the given lines, blanking the rows that come in with the
  // attribute; 0 lines blanks the whole window.
  void scrollUp(int lines, std::uint8_t attribute, int top, int left, int bottom, int right);
  // Function 0Eh on the displayed page: write a byte as a teletype would (BEL,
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
  void blankMemory();
  void newLine();

  Adapter adapter_;
  std::uint8_t mode_;
  int columns_;
  int rows_;
  std::uint8_t displayedPage_ = 0;
  std::array<std::uint16_t, 8> cursor_{};
  std::uint16_t cursorShape_ = 0x0607;
  std::uint8_t border_ = 0;
  std::uint8_t equipment_ = 0x20;
  std::uint64_t changes_ = 0;
  std::uint32_t modeSets_ = 0;
  std::array<std::uint8_t, kSegmentBytes> memory_{};
};

// The display a host models, chosen with MORVAL_VIDEO.
struct VideoSetting {
  Adapter adapter = Adapter::Vga;
  std::uint8_t mode = 3;
  int rows = 25;
};

// Reads a MORVAL_VIDEO value: an adapter name, "mda", "hercules", "cga",
// "ega64" (EGA with 64 KB), "ega", "mcga" or "vga" (any letter case),
// followed by options each after a ":": "25", "43" or "50" rows, and
// "mode0" to "mode3" or "mode7" for the BIOS mode. Without options the mode
// is 7 on MDA and Hercules, 3 elsewhere, with 25 rows: "vga:mode2",
// "ega:43", "vga:mode1:50". The adapter must offer the mode and rows
// (hasTextMode). The empty value gives the default, VGA in mode 3 with 25 rows;
// anything else is refused (nothing).
std::optional<VideoSetting> parseVideoSetting(std::string_view value);

}  // namespace morval

// The PC's screen drawn on a real terminal (POSIX).
//
// Sizes. The model's text mode (80 x 25 unless it says otherwise) keeps its
// size whatever the terminal's. On a larger terminal the model takes its
// columns from the left and a band of its rows that starts at the command's
// next row where it fits; the rest stays blank. On a smaller one, only the
// columns that fit are drawn (never past the right edge, so nothing wraps),
// and the rows shown follow the model's cursor, so the last lines printed
// stay in view. A terminal that changes size mid-run is drawn again.
//
// Drawing. Code page 437 bytes are written as UTF-8 (the terminal is taken
// to use UTF-8); the attribute byte gives the 16 foreground colours (SGR
// 30-37, 90-97), the 8 background colours (SGR 40-47) and blink (SGR 5),
// read as colour attributes in every mode. Only cells that changed since
// the last show() are written. The cursor is hidden while the model's cursor
// shape hides it, else shown at the displayed page's cursor word. After the
// run went on from a stop, the whole screen is drawn afresh, since the
// shell drew on the terminal meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/glyph_encoding.h"
#include "platform/screen_renderer.h"

namespace morval {

class PcVideo;

struct TerminalSize {
  int rows = 25;
  int columns = 80;
  bool operator==(const TerminalSize&) const = default;
};

// A terminal cell, 0-based.
struct TerminalCell {
  int row = 0;
  int column = 0;
};

// The size of the terminal on a descriptor; 25 x 80 when it does not say.
TerminalSize terminalSizeOf(int fd);

// The bytes that put the terminal's cursor on a cell.
std::string cursorMoveTo(TerminalCell cell);

// Draws the model's displayed page through a writer, so that a test can
// collect the bytes a terminal would get.
class TerminalScreen : public ScreenRenderer {
 public:
  using Writer = std::function<void(std::string_view bytes)>;
  using SizeSource = std::function<TerminalSize()>;

  TerminalScreen(Writer write, SizeSource size);

  // The terminal row on which the model's row 0 appears.
  void setRowOffset(int offset) { rowOffset_ = offset; }
  // How the glyphs are written (UTF-8 unless set).
  void setEncoding(const GlyphEncoding& encoding) { encoding_ = encoding; }
  // Whether cells are drawn in their colours (else as a monochrome display
  // shows them: bright bold, a lit background reversed).
  void setColour(bool colour) { colour_ = colour; }
  void show(const PcVideo& video) override;
  // Where a model cell appears, kept on the terminal.
  TerminalCell placeOf(int modelRow, int modelColumn) const;
  // Whether a model row is on the terminal at all.
  bool showsRow(int modelRow) const;
  // The rows of the displayed page that hold text, drawn from column 1 to
  // their last character, each on the row where the screen showed it, with
  // the blank cells left alone: for the main screen, where they are what
  // the user had there.
  std::string rowsWithText(const PcVideo& video) const;

 private:
  std::string changedCells(const std::uint8_t* page, int modelRows, int modelColumns,
                           TerminalSize size);

  Writer write_;
  SizeSource size_;
  GlyphEncoding encoding_ = GlyphEncoding::utf8();
  bool colour_ = true;
  int rowOffset_ = 0;
  TerminalSize drawnSize_{0, 0};
  int drawnRows_ = 0;
  int drawnColumns_ = 0;
  std::vector<int> drawn_;  // character | attribute << 8 per model cell; -1 not known
  int attribute_ = -1;      // the terminal's colours; -1 its defaults
  int cursorRow_ = -1;      // where the terminal's cursor is; -1 not known
  int cursorColumn_ = -1;
  int cursorShown_ = -1;   // -1 not known
  int seenContinued_ = 0;  // the stops the run went on from, as last drawn
};

}  // namespace morval

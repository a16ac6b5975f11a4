/*
 * Turns the PC's text page into the escape sequences and glyphs that bring a terminal from what it
 * last showed to what the page holds now. TerminalScreen::show settles which model rows fit,
 * gathers the changed cells, then places or hides the cursor and hands everything to the writer in
 * one call. It relies on a record of the cells, colour and cursor position last sent, and a change
 * of size or offset, or a run continued after a stop, voids that record. rowsWithText stands apart
 * from it and returns a page's text for the caller to write.
 */
#include "platform/terminal_screen-posix.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <string>

#include "platform/pc_video.h"
#include "platform/terminal_hold-posix.h"

namespace morval {

namespace {

// Takes 0-based positions and sends them 1-based: moveTo(3, 5) gives row 4, column 6.
std::string moveTo(int row, int column) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// PC colour numbers run blue, green, red; the terminal's red, green, blue.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Without colour (NO_COLOR) a cell keeps what a monochrome display shows of
// it: bright text bold, a lit background reversed.
std::string monochrome(std::uint8_t attribute) {
  std::string sgr = "\x1b[0";
  if (attribute & 0x08) sgr += ";1";
  if (attribute & 0x80) sgr += ";5";
  if (attribute & 0x70) sgr += ";7";
  return sgr + "m";
}

// Attribute 8Ch gives 0;5;91;40: blink from bit 7, foreground 12 as 90 + kAnsiColour[4],
// background 0 as 40. The leading 0 ends the blink or reverse of the cell before.
std::string colours(std::uint8_t attribute, bool colour = true) {
  if (!colour) return monochrome(attribute);
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  std::string sgr = "\x1b[0;";
  if (attribute & 0x80) sgr += "5;";
  sgr += std::to_string(foreground < 8 ? 30 + kAnsiColour[foreground]
                                       : 90 + kAnsiColour[foreground - 8]);
  sgr += ";" + std::to_string(40 + kAnsiColour[background]) + "m";
  return sgr;
}

// The model row on terminal row 0 moves only as far as it must: on a
// terminal with fewer rows than the model the cursor's row stays in view.
int fitRowOffset(int offset, int terminalRows, int modelRows, int cursorRow) {
  // With room to spare the whole model stays visible: offset 10 holds on 40 rows for a 25-row
  // model, but becomes 5 on 30 rows.
  if (terminalRows >= modelRows) return std::clamp(offset, 0, terminalRows - modelRows);
  // On 10 rows with the cursor on model row 21, offset 0 becomes 9 - 21 = -12, so model rows 12 to
  // 21 are shown.
  if (cursorRow + offset > terminalRows - 1) offset = terminalRows - 1 - cursorRow;
  if (cursorRow + offset < 0) offset = -cursorRow;
  return std::clamp(offset, terminalRows - modelRows, 0);
}

// Glyphs whose width some terminals and fonts get wrong (the symbols of
// the control bytes): the cursor is placed anew after them.
bool widthUncertain(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

TerminalSize terminalSizeOf(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return {};
  return {ws.ws_row, ws.ws_col};
}

std::string cursorMoveTo(TerminalCell cell) { return moveTo(cell.row, cell.column); }

TerminalScreen::TerminalScreen(Writer write, SizeSource size)
    : write_(std::move(write)), size_(std::move(size)) {}

void TerminalScreen::show(const PcVideo& video) {
  TerminalSize size = size_();
  int rows = video.rows();
  int columns = video.columns();
  int page = video.displayedPage();
  // A page that would reach past the end of video memory is replaced by page 0, which keeps the
  // cell reads inside the segment.
  if ((page + 1) * video.pageBytes() > PcVideo::kSegmentBytes) page = 0;
  std::uint16_t cursor = video.cursorWord(static_cast<std::uint8_t>(page));

  int offset = fitRowOffset(rowOffset_, size.rows, rows, cursor >> 8);
  if (int continued = continuedRuns(); seenContinued_ != continued) {
    seenContinued_ = continued;
    // An empty record forces the full redraw below.
    drawn_.clear();
  }
  std::string cells;
  if (size != drawnSize_ || rows != drawnRows_ || columns != drawnColumns_ ||
      offset != rowOffset_ || drawn_.empty()) {
    cells = "\x1b[0m\x1b[2J";
    // No cell word is negative, so -1 differs from whatever the page holds and each visible cell
    // is sent.
    drawn_.assign(static_cast<std::size_t>(rows * columns), -1);
    attribute_ = cursorRow_ = cursorColumn_ = -1;
    drawnSize_ = size;
    drawnRows_ = rows;
    drawnColumns_ = columns;
    // Must be set before changedCells and placeOf, which both map rows through it.
    rowOffset_ = offset;
  }
  cells += changedCells(video.memory() + page * video.pageBytes(), rows, columns, size);

  std::string out;
  if (!cells.empty() && cursorShown_ != 0) {
    out += "\x1b[?25l";  // no cursor flying across the screen while cells are drawn
    cursorShown_ = 0;
  }
  out += cells;
  if (!video.cursorHidden()) {
    // Compared with where drawing left the terminal's cursor, so a move is sent only when the two
    // differ.
    TerminalCell at = placeOf(cursor >> 8, cursor & 0xFF);
    if (at.row != cursorRow_ || at.column != cursorColumn_) {
      out += moveTo(at.row, at.column);
      cursorRow_ = at.row;
      cursorColumn_ = at.column;
    }
    if (cursorShown_ != 1) out += "\x1b[?25h";
    cursorShown_ = 1;
  } else if (cursorShown_ != 0) {
    out += "\x1b[?25l";
    cursorShown_ = 0;
  }
  if (!out.empty()) write_(out);
}

std::string TerminalScreen::changedCells(const std::uint8_t* page, int modelRows, int modelColumns,
                                         TerminalSize size) {
  std::string out;
  int firstRow = std::max(0, -rowOffset_);
  int endRow = std::min(modelRows, size.rows - rowOffset_);
  int endColumn = std::min(modelColumns, size.columns);
  for (int row = firstRow; row < endRow; ++row) {
    for (int column = 0; column < endColumn; ++column) {
      int index = row * modelColumns + column;
      // Character in the low byte, attribute in the high one: 'x' in 1Eh is 1E78h.
      int cell = page[2 * index] | page[2 * index + 1] << 8;
      if (drawn_[index] == cell) continue;
      drawn_[index] = cell;
      int terminalRow = row + rowOffset_;
      // Neighbouring changed cells follow each other without a move, since the glyph before
      // already advanced the cursor.
      if (terminalRow != cursorRow_ || column != cursorColumn_) out += moveTo(terminalRow, column);
      auto attribute = static_cast<std::uint8_t>(cell >> 8);
      if (attribute != attribute_) out += colours(attribute, colour_);
      attribute_ = attribute;
      auto character = static_cast<std::uint8_t>(cell & 0xFF);
      out += encoding_.cell(character);
      cursorRow_ = terminalRow;
      cursorColumn_ = column + 1;
      // After the last column the terminal waits to wrap; its cursor is
      // not where the next cell is.
      if (widthUncertain(character) || column + 1 >= size.columns) cursorRow_ = -1;
    }
  }
  return out;
}

// Positions outside the terminal land on its nearest edge: with offset -12 on 10 x 40, model cell
// (21, 70) becomes (9, 39).
TerminalCell TerminalScreen::placeOf(int modelRow, int modelColumn) const {
  TerminalSize size = size_();
  return {std::clamp(modelRow + rowOffset_, 0, size.rows - 1),
          std::clamp(modelColumn, 0, size.columns - 1)};
}

bool TerminalScreen::showsRow(int modelRow) const {
  int row = modelRow + rowOffset_;
  return row >= 0 && row < size_().rows;
}

std::string TerminalScreen::rowsWithText(const PcVideo& video) const {
  const std::uint8_t* page = video.memory() + video.displayedPage() * video.pageBytes();
  int width = std::min(video.columns(), size_().columns);
  std::string out;
  for (int row = 0; row < video.rows(); ++row) {
    const std::uint8_t* cells = page + 2 * row * video.columns();
    // Trailing spaces are dropped whatever their attribute, and a row of nothing else is skipped,
    // leaving what the terminal has there.
    int end = width;
    while (end > 0 && cells[2 * (end - 1)] == ' ') --end;
    if (end == 0 || !showsRow(row)) continue;
    TerminalCell at = placeOf(row, 0);
    out += moveTo(at.row, 0);
    int attribute = -1;
    for (int column = 0; column < end; ++column) {
      if (cells[2 * column + 1] != attribute) out += colours(cells[2 * column + 1], colour_);
      attribute = cells[2 * column + 1];
      out += encoding_.cell(cells[2 * column]);
      // No cursor position is tracked here, so the move is sent at once.
      if (widthUncertain(cells[2 * column])) out += moveTo(at.row, column + 1);
    }
  }
  if (!out.empty()) out += "\x1b[0m";
  return out;
}

}  // namespace morval

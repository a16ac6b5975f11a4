#include "platform/vt_screen.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/pc_video.h"

namespace morval {

namespace {

// PC colour numbers run blue, green, red; the terminal's red, green, blue.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The model row on screen row 0 moves only as far as it must: on a screen
// with fewer rows than the model the cursor's row stays in view.
int fitRowOffset(int offset, int screenRows, int modelRows, int cursorRow) {
  if (screenRows >= modelRows) return std::clamp(offset, 0, screenRows - modelRows);
  if (cursorRow + offset > screenRows - 1) offset = screenRows - 1 - cursorRow;
  if (cursorRow + offset < 0) offset = -cursorRow;
  return std::clamp(offset, screenRows - modelRows, 0);
}

// Glyphs whose width some fonts get wrong (the symbols of the control
// bytes): the cursor is placed anew after them.
bool widthUncertain(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

std::string vtMoveTo(int row, int column) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

std::string vtColours(std::uint8_t attribute) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  std::string sgr = "\x1b[0;";
  if (attribute & 0x80) sgr += "5;";
  sgr += std::to_string(foreground < 8 ? 30 + kAnsiColour[foreground]
                                       : 90 + kAnsiColour[foreground - 8]);
  sgr += ";" + std::to_string(40 + kAnsiColour[background]) + "m";
  return sgr;
}

VtScreen::VtScreen(Writer write, SizeSource size)
    : write_(std::move(write)), size_(std::move(size)) {}

void VtScreen::show(const PcVideo& video) {
  VtSize size = size_();
  int rows = video.rows();
  int columns = video.columns();
  int page = video.displayedPage();
  if ((page + 1) * video.pageBytes() > PcVideo::kSegmentBytes) page = 0;
  std::uint16_t cursor = video.cursorWord(static_cast<std::uint8_t>(page));

  int offset = fitRowOffset(rowOffset_, size.rows, rows, cursor >> 8);
  std::string cells;
  if (size != drawnSize_ || rows != drawnRows_ || columns != drawnColumns_ ||
      offset != rowOffset_ || drawn_.empty()) {
    cells = "\x1b[0m\x1b[2J";
    drawn_.assign(static_cast<std::size_t>(rows * columns), -1);
    attribute_ = cursorRow_ = cursorColumn_ = -1;
    drawnSize_ = size;
    drawnRows_ = rows;
    drawnColumns_ = columns;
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
    VtCell at = placeOf(cursor >> 8, cursor & 0xFF);
    if (at.row != cursorRow_ || at.column != cursorColumn_) {
      out += vtMoveTo(at.row, at.column);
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

std::string VtScreen::changedCells(const std::uint8_t* page, int modelRows, int modelColumns,
                                   VtSize size) {
  std::string out;
  int firstRow = std::max(0, -rowOffset_);
  int endRow = std::min(modelRows, size.rows - rowOffset_);
  int endColumn = std::min(modelColumns, size.columns);
  for (int row = firstRow; row < endRow; ++row) {
    for (int column = 0; column < endColumn; ++column) {
      int index = row * modelColumns + column;
      int cell = page[2 * index] | page[2 * index + 1] << 8;
      if (drawn_[index] == cell) continue;
      drawn_[index] = cell;
      int screenRow = row + rowOffset_;
      if (screenRow != cursorRow_ || column != cursorColumn_) out += vtMoveTo(screenRow, column);
      auto attribute = static_cast<std::uint8_t>(cell >> 8);
      if (attribute != attribute_) out += vtColours(attribute);
      attribute_ = attribute;
      auto character = static_cast<std::uint8_t>(cell & 0xFF);
      out += cp437ToUtf8(character);
      cursorRow_ = screenRow;
      cursorColumn_ = column + 1;
      // After the last column the screen waits to wrap; its cursor is not
      // where the next cell is.
      if (widthUncertain(character) || column + 1 >= size.columns) cursorRow_ = -1;
    }
  }
  return out;
}

VtCell VtScreen::placeOf(int modelRow, int modelColumn) const {
  VtSize size = size_();
  return {std::clamp(modelRow + rowOffset_, 0, size.rows - 1),
          std::clamp(modelColumn, 0, size.columns - 1)};
}

}  // namespace morval

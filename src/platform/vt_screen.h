// The display model drawn with virtual-terminal (VT/xterm) sequences
// through a writer, for a host whose screen takes them (the Windows
// console with virtual-terminal processing). Code page 437 bytes become
// UTF-8; the attribute byte gives the 16 foreground colours (SGR 30-37,
// 90-97), the 8 background colours (SGR 40-47) and blink (SGR 5). Only cells
// that changed since the last show() are written; the model's rows start at
// a row offset and are cut to the screen's size, following the cursor on a
// screen with fewer rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen_renderer.h"

namespace morval {

struct VtSize {
  int rows = 25;
  int columns = 80;
  bool operator==(const VtSize&) const = default;
};

// A screen cell, 0-based.
struct VtCell {
  int row = 0;
  int column = 0;
};

// CSI row;column H for a 0-based cell.
std::string vtMoveTo(int row, int column);
// The SGR sequence of a PC attribute byte.
std::string vtColours(std::uint8_t attribute);

class VtScreen : public ScreenRenderer {
 public:
  using Writer = std::function<void(std::string_view bytes)>;
  using SizeSource = std::function<VtSize()>;

  VtScreen(Writer write, SizeSource size);

  // The screen row on which the model's row 0 appears.
  void setRowOffset(int offset) { rowOffset_ = offset; }
  void show(const PcVideo& video) override;
  // Where a model cell appears, kept on the screen.
  VtCell placeOf(int modelRow, int modelColumn) const;

 private:
  std::string changedCells(const std::uint8_t* page, int modelRows, int modelColumns, VtSize size);

  Writer write_;
  SizeSource size_;
  int rowOffset_ = 0;
  VtSize drawnSize_{0, 0};
  int drawnRows_ = 0;
  int drawnColumns_ = 0;
  std::vector<int> drawn_;  // character | attribute << 8 per model cell; -1 not known
  int attribute_ = -1;
  int cursorRow_ = -1;
  int cursorColumn_ = -1;
  int cursorShown_ = -1;
};

}  // namespace morval

#include "platform/pc_video.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace morval {

namespace {

constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kNormalAttribute = 0x07;

// What function 00h leaves as the cursor: lines 6-7 of an 8-line colour
// cell, lines 11-12 of a 14-line monochrome one.
std::uint16_t defaultShape(std::uint8_t mode) { return mode == 7 ? 0x0B0C : 0x0607; }

// Bits 4-5 of the equipment byte: 11b a monochrome display, 10b 80 x 25
// colour.
std::uint8_t defaultEquipment(std::uint8_t mode) { return mode == 7 ? 0x30 : 0x20; }

bool isEga(Adapter adapter) { return adapter == Adapter::Ega || adapter == Adapter::Ega64; }

}  // namespace

PcVideo::PcVideo(Adapter adapter, std::uint8_t mode, int rows)
    : adapter_(adapter),
      mode_(mode),
      columns_(columnsOf(mode)),
      rows_(std::clamp(rows, 1, 50)),
      cursorShape_(defaultShape(mode)),
      equipment_(defaultEquipment(mode)) {
  blankMemory();
}

bool PcVideo::reportsRows() const {
  return isEga(adapter_) || adapter_ == Adapter::Mcga || adapter_ == Adapter::Vga;
}

bool PcVideo::isTextMode(std::uint8_t mode) { return mode <= 3 || mode == 7; }

bool PcVideo::hasTextMode(Adapter adapter, std::uint8_t mode, int rows) {
  bool mono = adapter == Adapter::Mda || adapter == Adapter::Hercules;
  if (mode == 7) return rows == 25 && (mono || isEga(adapter) || adapter == Adapter::Vga);
  if (mode > 3 || mono) return false;
  if (rows == 25) return true;
  if (rows == 43) return isEga(adapter) || adapter == Adapter::Vga;
  return rows == 50 && adapter == Adapter::Vga;
}

int PcVideo::columnsOf(std::uint8_t mode) {
  switch (mode) {
    case 0x00:
    case 0x01:
    case 0x04:
    case 0x05:
    case 0x0D:
    case 0x13:
      return 40;
    default:
      return 80;
  }
}

int PcVideo::pageBytesOf(int columns, int rows) {
  if (rows == 25) return columns == 40 ? 2048 : 4096;
  return columns * rows * 2 + 256;
}

int PcVideo::lastPageOf(Adapter adapter, std::uint8_t mode, int rows) {
  bool small = adapter == Adapter::Ega64;
  if (mode == 7) {
    if (adapter == Adapter::Mda || adapter == Adapter::Hercules) return 0;
    return small ? 3 : 7;
  }
  if (mode <= 1) {
    if (rows == 25) return 7;
    if (rows == 43) return small ? 3 : 7;
    return 3;
  }
  if (mode <= 3) {
    if (rows == 25) return adapter == Adapter::Cga || small ? 3 : 7;
    return small ? 1 : 3;
  }
  return 0;
}

int PcVideo::cellOffset(int page, int row, int column) const {
  return page * pageBytes() + (row * columns_ + column) * 2;
}

std::uint8_t PcVideo::charAt(int page, int row, int column) const {
  int offset = cellOffset(page, row, column);
  return offset >= 0 && offset + 1 < kSegmentBytes ? memory_[offset] : 0;
}

std::uint8_t PcVideo::attributeAt(int page, int row, int column) const {
  int offset = cellOffset(page, row, column);
  return offset >= 0 && offset + 1 < kSegmentBytes ? memory_[offset + 1] : 0;
}

std::string PcVideo::rowText(int page, int row) const {
  std::string line;
  for (int column = 0; column < columns_; ++column)
    line.push_back(static_cast<char>(charAt(page, row, column)));
  return line;
}

void PcVideo::blankMemory() {
  for (int offset = 0; offset < kSegmentBytes; offset += 2) {
    memory_[offset] = kBlank;
    memory_[offset + 1] = kNormalAttribute;
  }
}

void PcVideo::setMode(std::uint8_t mode) {
  mode_ = mode;
  columns_ = columnsOf(mode);
  rows_ = 25;
  displayedPage_ = 0;
  cursor_.fill(0);
  cursorShape_ = defaultShape(mode);
  blankMemory();
  ++modeSets_;
  ++changes_;
}

// A page the mode does not offer is not taken: the pages stay inside the
// video segment.
void PcVideo::setDisplayedPage(std::uint8_t page) {
  page = static_cast<std::uint8_t>(std::min<int>(page, lastPage()));
  if (page == displayedPage_) return;
  displayedPage_ = page;
  ++changes_;
}

void PcVideo::setCursorWord(std::uint8_t page, std::uint16_t word) {
  if (cursor_[page & 7] == word) return;
  cursor_[page & 7] = word;
  ++changes_;
}

void PcVideo::setCursorShape(std::uint16_t shape) {
  if (cursorShape_ == shape) return;
  cursorShape_ = shape;
  ++changes_;
}

void PcVideo::scrollUp(int lines, std::uint8_t attribute, int top, int left, int bottom,
                       int right) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, columns_ - 1);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  int rowBytes = (right - left + 1) * 2;
  for (int row = top; row + lines <= bottom; ++row)
    std::memmove(&memory_[cellOffset(displayedPage_, row, left)],
                 &memory_[cellOffset(displayedPage_, row + lines, left)], rowBytes);
  for (int row = bottom - lines + 1; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      int offset = cellOffset(displayedPage_, row, column);
      memory_[offset] = kBlank;
      memory_[offset + 1] = attribute;
    }
  }
  ++changes_;
}

// The row that comes in at the bottom takes the attribute of the cell the
// cursor is on, as the BIOS does.
void PcVideo::newLine() {
  std::uint16_t word = cursor_[displayedPage_];
  int row = word >> 8;
  if (row + 1 < rows_) {
    cursor_[displayedPage_] = static_cast<std::uint16_t>((row + 1) << 8 | (word & 0xFF));
    return;
  }
  scrollUp(1, attributeAt(displayedPage_, rows_ - 1, word & 0xFF), 0, 0, rows_ - 1, columns_ - 1);
}

void PcVideo::teletype(std::uint8_t byte) {
  std::uint16_t& word = cursor_[displayedPage_];
  int row = std::min(word >> 8, rows_ - 1);
  int column = std::min(word & 0xFF, columns_ - 1);
  word = static_cast<std::uint16_t>(row << 8 | column);
  switch (byte) {
    case 0x07:
      return;  // the beep moves nothing
    case 0x08:
      if (column > 0) word = static_cast<std::uint16_t>(row << 8 | (column - 1));
      break;
    case 0x0D:
      word = static_cast<std::uint16_t>(row << 8);
      break;
    case 0x0A:
      newLine();
      break;
    default:
      memory_[cellOffset(displayedPage_, row, column)] = byte;
      if (column + 1 < columns_) {
        word = static_cast<std::uint16_t>(row << 8 | (column + 1));
      } else {
        word = static_cast<std::uint16_t>(row << 8);
        newLine();
      }
  }
  ++changes_;
}

void PcVideo::setBorder(std::uint8_t colour) {
  if (border_ == colour) return;
  border_ = colour;
  ++changes_;
}

void PcVideo::setEquipmentByte(std::uint8_t value) { equipment_ = value; }

namespace {

std::optional<Adapter> adapterNamed(std::string_view name) {
  static constexpr std::pair<std::string_view, Adapter> kNames[] = {
      {"mda", Adapter::Mda},     {"hercules", Adapter::Hercules}, {"cga", Adapter::Cga},
      {"ega64", Adapter::Ega64}, {"ega", Adapter::Ega},           {"mcga", Adapter::Mcga},
      {"vga", Adapter::Vga}};
  for (const auto& [known, adapter] : kNames)
    if (known == name) return adapter;
  return std::nullopt;
}

// One ":"-separated option: a row count or a BIOS text mode.
bool applyOption(std::string_view option, VideoSetting& setting) {
  if (option == "25" || option == "43" || option == "50") {
    setting.rows = option == "25" ? 25 : option == "43" ? 43 : 50;
    return true;
  }
  if (option.size() == 5 && option.substr(0, 4) == "mode") {
    char digit = option[4];
    if (digit < '0' || digit > '7' || !PcVideo::isTextMode(static_cast<std::uint8_t>(digit - '0')))
      return false;
    setting.mode = static_cast<std::uint8_t>(digit - '0');
    return true;
  }
  return false;
}

}  // namespace

std::optional<VideoSetting> parseVideoSetting(std::string_view value) {
  std::string lower(value);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.empty()) return VideoSetting{};

  std::string_view rest(lower);
  std::size_t colon = rest.find(':');
  std::optional<Adapter> adapter = adapterNamed(rest.substr(0, colon));
  if (!adapter) return std::nullopt;
  VideoSetting setting{*adapter, 3, 25};
  if (*adapter == Adapter::Mda || *adapter == Adapter::Hercules) setting.mode = 7;
  while (colon != std::string_view::npos) {
    rest = rest.substr(colon + 1);
    colon = rest.find(':');
    if (!applyOption(rest.substr(0, colon), setting)) return std::nullopt;
  }
  if (!PcVideo::hasTextMode(setting.adapter, setting.mode, setting.rows)) return std::nullopt;
  return setting;
}

}  // namespace morval

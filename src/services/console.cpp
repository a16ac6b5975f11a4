#include "services/console.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/bios_keyboard.h"
#include "platform/dos_files.h"
#include "platform/dos_system.h"
#include "platform/pc_video.h"
#include "platform/screen_renderer.h"
#include "services/error_trap.h"
#include "services/runtime.h"

namespace morval {

namespace {

ConsoleState& console() { return runtime().console; }

constexpr std::uint8_t kNormalAttribute = colors::kBlack << 4 | colors::kGrey;
// The cursor shown while a command runs: one scan line at the bottom of the
// character cell.
constexpr std::uint16_t kColourCursor = 0x0707;
constexpr std::uint16_t kMonoCursor = 0x0C0C;

PcVideo& video() { return platform().video; }
DosSystem& dosSystem() { return platform().system; }
void showScreen() { platform().screen.show(platform().video); }

// A file, or a character device that is neither console input nor output
// (NUL, a serial port, a printer).
bool isRedirected(std::uint16_t deviceInfo) {
  if ((deviceInfo & dos::kDeviceIsCharacter) == 0) return true;
  return (deviceInfo & (dos::kDeviceConsoleIn | dos::kDeviceConsoleOut)) == 0;
}

// ---- Modes and pages

bool isColourEnabled(std::uint8_t mode) { return mode == 1 || mode == 3 || mode == 7; }

// The colour-enabled text mode of a width; a monochrome card has only one.
std::uint8_t colourTextMode(int columns) {
  if (video().isMonochromeAdapter()) return 7;
  return columns == 40 ? 1 : 3;
}

void takeMode(std::uint8_t mode, int rows) {
  Adapter adapter = video().adapter();
  console().biosMode = mode;
  console().colourEnabled = isColourEnabled(mode);
  console().rows = rows;
  console().columns = PcVideo::columnsOf(mode);
  console().lastPage = PcVideo::lastPageOf(adapter, mode, rows);
  console().pageBytes = PcVideo::pageBytesOf(console().columns, rows);
  console().windowTop = 1;
  console().windowBottom = rows - 1;
}

// What is on the screen is left alone: a mode the console cannot write in
// is replaced only when the screen is first used.
void readVideoState() {
  PcVideo& screen = video();
  int rows = screen.reportsRows() ? screen.rows() : 25;
  if (PcVideo::hasTextMode(screen.adapter(), screen.mode(), rows)) {
    takeMode(screen.mode(), rows);
    return;
  }
  console().modeSetPending = true;
  takeMode(colourTextMode(screen.columns()), 25);
}

// Line output never reaches the last row, so a cursor found there starts
// one row up, and the window makes room for it at first use.
void readCursor() {
  int row = 1;
  int column = 1;
  if (!console().modeSetPending) {
    std::uint16_t word = video().cursorWord(video().displayedPage());
    row = std::clamp((word >> 8) + 1, 1, console().rows);
    column = std::clamp((word & 0xFF) + 1, 1, console().columns);
  }
  if (row >= console().rows) {
    row = console().rows - 1;
    console().scrollPending = true;
  }
  console().cursorRow = row;
  console().cursorColumn = column;
}

void keepInitialState() {
  PcVideo& screen = video();
  ConsoleStart& start = console().initial;
  start.biosMode = screen.mode();
  start.colourEnabled = isColourEnabled(screen.mode());
  start.rows = screen.reportsRows() ? screen.rows() : 25;
  start.columns = screen.columns();
  start.page = screen.displayedPage();
  start.cursorShape = screen.cursorShape();
  start.equipment = screen.equipmentByte();
}

// ---- The cursor and the window

// The cursor word of a full row points at its last column.
std::uint16_t cursorWordOf(int row, int column) {
  column = std::min(column, console().columns);
  return static_cast<std::uint16_t>((row - 1) << 8 | (column - 1));
}

void placeBiosCursor() {
  video().setCursorWord(static_cast<std::uint8_t>(console().activePage),
                        cursorWordOf(console().cursorRow, console().cursorColumn));
}

void scrollWindow(int lines) {
  video().scrollUp(lines, console().attribute, console().windowTop - 1, 0,
                   console().windowBottom - 1, console().columns - 1);
}

void endLine() {
  console().cursorColumn = 1;
  if (console().cursorRow >= console().windowBottom) {
    scrollWindow(1);
    console().cursorRow = console().windowBottom;
  } else {
    ++console().cursorRow;
  }
  placeBiosCursor();
}

// The first operation that touches the screen completes the start-up.
void beginScreenUse() {
  if (console().screenUsed) return;
  console().screenUsed = true;
  if (console().modeSetPending) {
    video().setMode(console().biosMode);
    console().modeSetPending = false;
  }
  video().setDisplayedPage(static_cast<std::uint8_t>(console().visualPage));
  if (console().scrollPending) {
    scrollWindow(1);
    console().scrollPending = false;
  }
}

void hideCursorForOutput() {
  if (console().outputStarted) return;
  console().outputStarted = true;
  video().setCursorShape(PcVideo::kHiddenCursor);
}

// ---- Writing characters

void writeCell(std::uint8_t byte) {
  PcVideo& screen = video();
  int offset =
      screen.cellOffset(console().activePage, console().cursorRow - 1, console().cursorColumn - 1);
  screen.memory()[offset] = byte;
  screen.memory()[offset + 1] = console().attribute;
}

// A full row wraps only when the next visible character comes.
void writeGlyph(std::uint8_t byte) {
  if (console().cursorColumn > console().columns) endLine();
  writeCell(byte);
  ++console().cursorColumn;
}

void cursorRight() {
  if (console().cursorColumn < console().columns) {
    ++console().cursorColumn;
  } else if (console().cursorRow < console().windowBottom) {
    ++console().cursorRow;
    console().cursorColumn = 1;
  } else {
    console().cursorColumn = console().columns;
  }
}

void cursorLeft() {
  if (console().cursorColumn > 1) {
    console().cursorColumn = std::min(console().cursorColumn - 1, console().columns);
  } else if (console().cursorRow > console().windowTop) {
    --console().cursorRow;
    console().cursorColumn = console().columns;
  }
}

void writeByte(std::uint8_t byte) {
  switch (byte) {
    case 0x07:
      dosSystem().directConsoleOutput(0x07);
      break;
    case 0x09:
      do writeGlyph(' ');
      while ((console().cursorColumn - 1) % 8 != 0);
      break;
    case 0x0A:
    case 0x0D:
      endLine();
      break;
    case 0x0B:
      console().cursorRow = console().windowTop;
      console().cursorColumn = 1;
      break;
    case 0x0C:
      scrollWindow(0);
      console().cursorRow = console().windowTop;
      console().cursorColumn = 1;
      break;
    case 0x1C:
      cursorRight();
      break;
    case 0x1D:
      cursorLeft();
      break;
    case 0x1E:
      if (console().cursorRow > console().windowTop) --console().cursorRow;
      break;
    case 0x1F:
      if (console().cursorRow < console().windowBottom) ++console().cursorRow;
      break;
    default:
      writeGlyph(byte);
  }
}

bool holdsControlBytes(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The whole text goes into video memory in one pass; only the BIOS cursor
// word follows it, the hidden hardware cursor is left where it is.
void writeWhole(std::string_view bytes) {
  for (char c : bytes) {
    writeCell(static_cast<std::uint8_t>(c));
    ++console().cursorColumn;
  }
  placeBiosCursor();
}

int roomOnRow() { return console().columns - (console().cursorColumn - 1); }

// Every line ends with CR LF, so each one starts at column 1 and the fit
// check never ends a line early; nothing wraps.
void printToStandardOutput(const text& line) {
  std::string bytes;
  bytes.reserve(line.bytes().size() + 2);
  bytes.append(line.bytes());
  bytes.append("\r\n");
  dosSystem().writeStandardOutput(bytes);
}

// ---- Keys

bool isExtendedScanCode(std::uint8_t scan) {
  auto within = [scan](int low, int high) { return scan >= low && scan <= high; };
  switch (scan) {
    case 0x03:  // Ctrl+2
    case 0x0F:  // Shift+Tab
    case 0x47:  // Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del
    case 0x48:
    case 0x49:
    case 0x4B:
    case 0x4D:
    case 0x4F:
    case 0x50:
    case 0x51:
    case 0x52:
    case 0x53:
      return true;
    default:
      break;
  }
  return within(0x10, 0x19) || within(0x1E, 0x26) || within(0x2C, 0x32) ||  // Alt+letters
         within(0x3B, 0x44) ||                                              // F1-F10
         within(0x54, 0x8C);  // shifted function keys, Ctrl and Alt forms, F11, F12
}

// A BIOS key word (scan code high, character code low) as the key the
// caller sees, or nothing for a key that is dropped.
std::optional<text> translateKey(std::uint16_t word) {
  auto code = static_cast<std::uint8_t>(word & 0xFF);
  auto scan = static_cast<std::uint8_t>(word >> 8);
  bool marksExtended = console().enhancedKeyboard && (code == 0xE0 || code == 0xF0);
  if (code != 0 && !marksExtended) {
    if (code == 0xFD) return std::nullopt;
    return text::result(std::string(1, static_cast<char>(code)));
  }
  if (!isExtendedScanCode(scan)) return std::nullopt;  // also 0/0, Ctrl+Break
  return text::result(std::string{'\0', static_cast<char>(scan)});
}

text readRedirectedKey() {
  std::optional<std::uint8_t> byte = dosSystem().readStandardInput();
  if (!byte) endProgram();
  return text::result(std::string(1, static_cast<char>(*byte)));
}

// ---- The end

bool monitorHasBorder() {
  switch (video().adapter()) {
    case Adapter::Mda:
    case Adapter::Hercules:
    case Adapter::Cga:
      return true;
    case Adapter::Ega:
    case Adapter::Ega64:
      return video().mode() == 7;  // a monochrome monitor
    default:
      return false;
  }
}

bool modeDiffersFromStart() {
  const ConsoleStart& start = console().initial;
  return console().biosMode != start.biosMode || console().colourEnabled != start.colourEnabled ||
         console().rows != start.rows || console().columns != start.columns;
}

void giveScreenBack() {
  PcVideo& screen = video();
  const ConsoleStart& start = console().initial;
  bool equipmentChanged = false;
  if (screen.adapter() != Adapter::Vga) {
    equipmentChanged = screen.equipmentByte() != start.equipment;
    screen.setEquipmentByte(start.equipment);
  }
  if (equipmentChanged || modeDiffersFromStart()) {
    screen.setMode(start.biosMode);
    takeMode(start.biosMode, 25);
    console().cursorRow = console().windowTop;
    console().cursorColumn = 1;
  }
  placeBiosCursor();
  screen.setDisplayedPage(static_cast<std::uint8_t>(start.page));
  screen.setCursorShape(start.cursorShape);
  console().outputStarted = false;
}

}  // namespace

void openConsole() {
  console() = ConsoleState{};
  console().stdoutRedirected = isRedirected(dosSystem().standardDeviceInfo(1));
  console().stdinRedirected = isRedirected(dosSystem().standardDeviceInfo(0));
  noteRedirection(console().stdinRedirected, console().stdoutRedirected);
  console().breakSetting = dosSystem().breakChecking();
  dosSystem().setBreakChecking(0);
  console().enhancedKeyboard = platform().keyboard.enhanced();
  readVideoState();
  readCursor();
  keepInitialState();
}

void closeConsole() {
  if (console().screenUsed) {
    giveScreenBack();
    showScreen();
  }
  dosSystem().setBreakChecking(console().breakSetting);
}

void selectTextMode() {
  beginScreenUse();
  if (!console().colourEnabled) {
    std::uint8_t mode = colourTextMode(console().columns);
    video().setMode(mode);
    takeMode(mode, 25);
    console().attribute = kNormalAttribute;
    console().cursorRow = 1;
    console().cursorColumn = 1;
  }
  showScreen();
}

void copyPage(int source, int target) {
  auto exists = [](int page) { return page >= 0 && page <= 255 && page <= console().lastPage; };
  if (!exists(source) || !exists(target)) raiseError(errors::kIllegalFunctionCall);
  if (source == target) return;
  beginScreenUse();
  // The last page of an 80 x 50 mode ends with the segment; its unused
  // tail is not copied.
  int from = source * console().pageBytes;
  int to = target * console().pageBytes;
  int count = std::min(console().pageBytes, PcVideo::kSegmentBytes - std::max(from, to));
  std::uint8_t* memory = video().memory();
  std::memmove(memory + to, memory + from, static_cast<std::size_t>(count));
  video().noteMemoryWritten();
  showScreen();
}

void saveScreen() {
  selectTextMode();
  copyPage(0, 2);
}

void restoreScreen() { copyPage(2, 0); }

void setColors(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
    raiseError(errors::kIllegalFunctionCall);
  console().foreground = foreground;
  console().background = background;
  int blink = foreground >= 16 ? 0x80 : 0;
  console().attribute =
      static_cast<std::uint8_t>((background & 7) << 4 | (foreground & 15) | blink);
  if (monitorHasBorder()) {
    video().setBorder(background >= 8 ? 0x10 : 0x00);
    showScreen();
  }
}

void printLine(const text& line) {
  if (console().stdoutRedirected) {
    printToStandardOutput(line);
    return;
  }
  beginScreenUse();
  hideCursorForOutput();
  std::string_view bytes = line.bytes();
  int length = line.length();
  if (length > roomOnRow() && console().cursorColumn != 1) endLine();
  if (length <= roomOnRow() && !holdsControlBytes(bytes)) {
    writeWhole(bytes);
  } else {
    for (char c : bytes) writeByte(static_cast<std::uint8_t>(c));
  }
  endLine();
  video().noteMemoryWritten();
  showScreen();
}

text pollKey() {
  if (console().stdinRedirected) return readRedirectedKey();
  BiosKeyboard& keyboard = platform().keyboard;
  while (!console().pendingKey) {
    if (!keyboard.peekKey()) {
      // A terminal that went away ends the input, as a redirected one ends.
      if (keyboard.ended()) endProgram();
      showScreen();
      return text::result(std::string());
    }
    console().pendingKey = translateKey(keyboard.readKey());
  }
  text key = std::move(*console().pendingKey);
  console().pendingKey.reset();
  return key;
}

// The user's break setting is in force while the command runs, and the
// cursor shows where its output will start.
void consoleBeforeCommand() {
  dosSystem().setBreakChecking(console().breakSetting);
  if (!console().screenUsed) return;
  placeBiosCursor();
  video().setCursorShape(console().biosMode == 7 ? kMonoCursor : kColourCursor);
  showScreen();
}

// Output goes on where the command left the cursor, inside the window.
void consoleAfterCommand() {
  console().breakSetting = dosSystem().breakChecking();
  dosSystem().setBreakChecking(0);
  if (!console().screenUsed) return;
  std::uint16_t word = video().cursorWord(static_cast<std::uint8_t>(console().activePage));
  console().cursorRow = std::clamp((word >> 8) + 1, 1, console().rows);
  console().cursorColumn = std::clamp((word & 0xFF) + 1, 1, console().columns);
  if (console().cursorRow > console().windowBottom) endLine();
  if (console().outputStarted) video().setCursorShape(PcVideo::kHiddenCursor);
  showScreen();
}

const ConsoleState& consoleState() { return console(); }

}  // namespace morval

#include "platform/console_host-win32.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "platform/cp437.h"
#include "platform/pc_keys.h"
#include "platform/pc_video.h"

namespace morval {

namespace {

constexpr DWORD kIdleWaitMs = 10;
constexpr wchar_t kLeaveAlternateScreen[] = L"\x1b[0m\x1b[?25h\x1b[?1049l\x1b[0m";
constexpr wchar_t kEnterAlternateScreen[] = L"\x1b[?1049h\x1b[0m\x1b[?25l\x1b[H\x1b[2J";

void writeConsole(HANDLE output, std::wstring_view text) {
  while (!text.empty()) {
    DWORD n = 0;
    if (!WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0)
      return;  // a console that is gone takes nothing more
    text.remove_prefix(n);
  }
}

// A cell or a size of the console's window, 0-based.
struct WindowCell {
  int row = 0;
  int column = 0;
};
struct WindowSize {
  int rows = 25;
  int columns = 80;
};

std::wstring moveTo(int row, int column) {
  return L"\x1b[" + std::to_wstring(row + 1) + L";" + std::to_wstring(column + 1) + L"H";
}

struct WindowInfo {
  WindowSize size;
  WindowCell cursor;  // in the window
  COORD origin{};     // the window's top left cell in the screen buffer
};

std::optional<WindowInfo> windowOf(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) return std::nullopt;
  WindowInfo window;
  window.origin = {info.srWindow.Left, info.srWindow.Top};
  window.size = {info.srWindow.Bottom - info.srWindow.Top + 1,
                 info.srWindow.Right - info.srWindow.Left + 1};
  window.cursor = {info.dwCursorPosition.Y - info.srWindow.Top,
                   info.dwCursorPosition.X - info.srWindow.Left};
  if (window.size.rows <= 0 || window.size.columns <= 0) return std::nullopt;
  return window;
}

// A cell of the PC's screen as the console shows it. The console's
// attribute bits are the PC's; bit 7 is a bright background there, not
// blink.
CHAR_INFO consoleCellOf(const std::uint8_t* cell) {
  CHAR_INFO out{};
  out.Char.UnicodeChar = cell[0] == 0 ? L' ' : static_cast<wchar_t>(cp437ToUnicode(cell[0]));
  out.Attributes = cell[1] & 0x7F;
  return out;
}

// What gives the console back: plain data, set before the control
// handler is installed, read by it on its own thread.
struct Restore {
  std::atomic<bool> active{false};
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  bool haveInputMode = false;
  DWORD inputMode = 0;
  bool haveOutputMode = false;
  DWORD outputMode = 0;
  bool alternateScreen = false;             // virtual-terminal drawing is up
  HANDLE ownBuffer = INVALID_HANDLE_VALUE;  // the console-API drawing's buffer
};
Restore restore;
bool atexitHooked = false;

void giveConsoleBack() {
  if (!restore.active.exchange(false)) return;
  if (restore.alternateScreen) writeConsole(restore.output, kLeaveAlternateScreen);
  if (restore.ownBuffer != INVALID_HANDLE_VALUE) {
    SetConsoleActiveScreenBuffer(restore.output);
    CloseHandle(restore.ownBuffer);
  }
  if (restore.haveOutputMode) SetConsoleMode(restore.output, restore.outputMode);
  if (restore.haveInputMode) SetConsoleMode(restore.input, restore.inputMode);
}

// Ctrl-C is a key: it arrives as one with processed input off, and where
// the console makes it an event all the same (wine on a terminal), the
// event is taken as that key. The other events end the program, with the
// user's screen given back first.
constexpr std::uint16_t kCtrlCKey = 0x2E03;
std::atomic<bool> ctrlCEvent{false};

BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event == CTRL_C_EVENT) {
    ctrlCEvent = true;
    return TRUE;
  }
  giveConsoleBack();
  return FALSE;
}

}  // namespace

// The displayed page written cell by cell with the console API, its row 0
// at a row of the console's window. The screen shown is the alternate
// screen (virtual-terminal processing) or a buffer of the program's own.
class ApiScreen : public ScreenRenderer {
 public:
  ApiScreen(HANDLE buffer, int rowOffset) : buffer_(buffer), rowOffset_(rowOffset) {}

  void show(const PcVideo& video) override {
    if (video.changes() == shown_) return;
    shown_ = video.changes();
    std::optional<WindowInfo> window = windowOf(buffer_);
    if (!window) return;
    int page = video.displayedPage();
    if ((page + 1) * video.pageBytes() > PcVideo::kSegmentBytes) page = 0;
    int rows = std::min(video.rows(), window->size.rows - rowOffset_);
    int columns = std::min(video.columns(), window->size.columns);
    if (rows <= 0 || columns <= 0) return;
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(rows * columns));
    const std::uint8_t* memory = video.memory() + page * video.pageBytes();
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column)
        cells[static_cast<std::size_t>(row * columns + column)] =
            consoleCellOf(memory + 2 * (row * video.columns() + column));
    }
    SHORT top = static_cast<SHORT>(window->origin.Y + rowOffset_);
    SHORT left = window->origin.X;
    SMALL_RECT region{left, top, static_cast<SHORT>(left + columns - 1),
                      static_cast<SHORT>(top + rows - 1)};
    WriteConsoleOutputW(buffer_, cells.data(),
                        COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)}, COORD{0, 0},
                        &region);
    std::uint16_t cursor = video.cursorWord(static_cast<std::uint8_t>(page));
    WindowCell at = placeIn(window->size, cursor >> 8, cursor & 0xFF);
    SetConsoleCursorPosition(buffer_, COORD{static_cast<SHORT>(left + at.column),
                                            static_cast<SHORT>(window->origin.Y + at.row)});
    CONSOLE_CURSOR_INFO shape{25, video.cursorHidden() ? FALSE : TRUE};
    SetConsoleCursorInfo(buffer_, &shape);
  }

  // Where a model cell appears in the window, kept inside it.
  WindowCell placeOf(int modelRow, int modelColumn) const {
    return placeIn(windowOf(buffer_).value_or(WindowInfo{}).size, modelRow, modelColumn);
  }

 private:
  WindowCell placeIn(WindowSize size, int modelRow, int modelColumn) const {
    return {std::clamp(modelRow + rowOffset_, 0, size.rows - 1),
            std::clamp(modelColumn, 0, size.columns - 1)};
  }

  HANDLE buffer_;
  int rowOffset_;
  std::uint64_t shown_ = ~std::uint64_t{0};
};

namespace {

// What the transcript writes again on the user's screen: the bytes the
// PC's teletype acts on (BEL, BS, LF, CR) act; the others are glyphs.
std::wstring transcriptText(std::string_view bytes) {
  std::wstring out;
  for (char c : bytes) {
    auto b = static_cast<std::uint8_t>(c);
    bool acts = b == 0x07 || b == 0x08 || b == 0x0A || b == 0x0D;
    out += acts ? static_cast<wchar_t>(b) : static_cast<wchar_t>(cp437ToUnicode(b));
  }
  return out;
}

bool isModifierOnly(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::uint16_t> biosKeyOf(const KEY_EVENT_RECORD& event) {
  if (!event.bKeyDown || isModifierOnly(event.wVirtualKeyCode)) return std::nullopt;
  auto scan = static_cast<std::uint8_t>(event.wVirtualScanCode & 0xFF);
  DWORD state = event.dwControlKeyState;
  bool alt = state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
  bool ctrl = state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
  bool shift = state & SHIFT_PRESSED;
  wchar_t character = event.uChar.UnicodeChar;
  WORD key = event.wVirtualKeyCode;

  // AltGr is Ctrl+Alt with a character: the character is the key.
  if (character != 0 && (!alt || ctrl)) {
    std::optional<std::uint8_t> byte =
        character < 0x80 ? static_cast<std::uint8_t>(character) : unicodeToCp437(character);
    if (!byte) return std::nullopt;
    return static_cast<std::uint16_t>(scan << 8 | *byte);
  }
  if (key >= VK_F1 && key <= VK_F12) return functionKeyWord(key - VK_F1 + 1, {shift, alt, ctrl});
  if (ctrl && !alt) {
    if (std::optional<EditingKey> editing = editingKeyOfScan(scan))
      return editingKeyWord(*editing, {.ctrl = true});
  }
  if (scan == 0) return std::nullopt;
  return static_cast<std::uint16_t>(scan << 8);  // Alt+key, a cursor key
}

// --- The keyboard ---------------------------------------------------------------

std::optional<std::uint16_t> ConsoleKeyboard::peekKey() {
  if (ctrlCEvent.exchange(false)) keys_.push_back(kCtrlCKey);
  if (keys_.empty()) readEvents(kIdleWaitMs);
  if (keys_.empty()) return std::nullopt;
  return keys_.front();
}

std::uint16_t ConsoleKeyboard::readKey() {
  if (keys_.empty()) return 0;
  std::uint16_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void ConsoleKeyboard::dropTypedAheadAndWait() {
  keys_.clear();
  FlushConsoleInputBuffer(input_);
  while (keys_.empty())
    if (!readEvents(INFINITE)) return;
  keys_.pop_front();
}

// Reads the events waiting, waiting up to waitMs for the first; false when
// the console is gone.
bool ConsoleKeyboard::readEvents(DWORD waitMs) {
  DWORD ready = WaitForSingleObject(input_, waitMs);
  if (ready == WAIT_TIMEOUT) return true;
  if (ready != WAIT_OBJECT_0) return false;
  INPUT_RECORD events[32];
  DWORD count = 0;
  if (!ReadConsoleInputW(input_, events, 32, &count)) return false;
  for (DWORD i = 0; i < count; ++i) {
    if (events[i].EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& event = events[i].Event.KeyEvent;
    if (std::optional<std::uint16_t> key = biosKeyOf(event))
      for (WORD n = 0; n < std::max<WORD>(event.wRepeatCount, 1); ++n) keys_.push_back(*key);
  }
  return true;
}

// --- The session ----------------------------------------------------------------

std::unique_ptr<ConsoleSession> openConsoleSession(PcVideo& video) {
  if (restore.active) return nullptr;
  DWORD mode;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
      !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
    return nullptr;
  std::unique_ptr<ConsoleSession> session(new ConsoleSession(video));
  session->start();
  return session;
}

ConsoleSession::ConsoleSession(PcVideo& video)
    : video_(video),
      input_(GetStdHandle(STD_INPUT_HANDLE)),
      output_(GetStdHandle(STD_OUTPUT_HANDLE)) {}

void ConsoleSession::start() {
  restore.input = input_;
  restore.output = output_;
  restore.haveInputMode = GetConsoleMode(input_, &restore.inputMode) != 0;
  restore.haveOutputMode = GetConsoleMode(output_, &restore.outputMode) != 0;
  restore.alternateScreen = false;
  restore.ownBuffer = INVALID_HANDLE_VALUE;
  restore.active = true;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  if (!atexitHooked) atexitHooked = std::atexit(giveConsoleBack) == 0;

  if (restore.haveInputMode) {
    // Keys as typed: no line editing, no echo, Ctrl-C no signal.
    SetConsoleMode(input_, ENABLE_EXTENDED_FLAGS | (restore.inputMode & ENABLE_QUICK_EDIT_MODE));
    takeKeyboard(std::make_unique<ConsoleKeyboard>(input_));
  } else {
    takeNoKeys();
  }
  if (!restore.haveOutputMode) {
    screen_ = std::make_unique<NoScreen>();
    return;
  }

  DWORD vtMode = restore.outputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                 DISABLE_NEWLINE_AUTO_RETURN;
  std::optional<WindowInfo> window = windowOf(output_);
  if (window && SetConsoleMode(output_, vtMode)) {
    // The run's first line comes on the command's next row.
    WindowCell start{std::clamp(window->cursor.row, 0, window->size.rows - 1),
                     std::clamp(window->cursor.column, 0, video_.columns() - 1)};
    int offset = std::min(start.row, std::max(0, window->size.rows - video_.rows()));
    int modelRow = std::min(start.row - offset, video_.rows() - 1);
    video_.setCursorWord(video_.displayedPage(),
                         static_cast<std::uint16_t>(modelRow << 8 | start.column));
    restore.alternateScreen = true;
    writeConsole(output_, kEnterAlternateScreen);
    auto screen = std::make_unique<ApiScreen>(output_, offset);
    apiScreen_ = screen.get();
    screen_ = std::move(screen);
    return;
  }
  HANDLE buffer =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (buffer == INVALID_HANDLE_VALUE || !SetConsoleActiveScreenBuffer(buffer)) {
    if (buffer != INVALID_HANDLE_VALUE) CloseHandle(buffer);
    screen_ = std::make_unique<NoScreen>();
    return;
  }
  restore.ownBuffer = buffer;
  SetConsoleScreenBufferSize(
      buffer, COORD{static_cast<SHORT>(video_.columns()), static_cast<SHORT>(video_.rows())});
  auto screen = std::make_unique<ApiScreen>(buffer, 0);
  apiScreen_ = screen.get();
  screen_ = std::move(screen);
}

ConsoleSession::~ConsoleSession() {
  bool drawn =
      restore.active && (restore.alternateScreen || restore.ownBuffer != INVALID_HANDLE_VALUE);
  WindowCell end{0, 0};
  if (apiScreen_ != nullptr) {
    std::uint16_t cursor = video_.cursorWord(video_.displayedPage());
    end = transcript_.empty() ? apiScreen_->placeOf(cursor >> 8, cursor & 0xFF)
                              : WindowCell{transcriptRow_, transcriptColumn_};
  }
  bool vt = restore.alternateScreen;
  giveConsoleBack();
  SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  if (!drawn) return;
  // The user's screen is back: the cursor goes where the run's last line
  // ended, and a report the run left is written again there.
  if (vt) {
    DWORD mode = 0;
    if (GetConsoleMode(output_, &mode))
      SetConsoleMode(output_, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    // What the run left on the PC's screen (it ended before putting the
    // user's screen back) stays there to be read.
    if (transcript_.empty()) leaveRowsWithText();
    writeConsole(output_, moveTo(end.row, end.column));
    if (restore.haveOutputMode) SetConsoleMode(output_, restore.outputMode);
  }
  writeConsole(output_, transcriptText(transcript_));
}

// The rows of the displayed page that hold text are written on the user's
// screen, each on the row where the screen showed it, from column 1 to its
// last character; the blank cells are left alone: on the user's screen
// they are what the user had there.
void ConsoleSession::leaveRowsWithText() const {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output_, &info)) return;
  const std::uint8_t* page = video_.memory() + video_.displayedPage() * video_.pageBytes();
  int width = std::min(video_.columns(), info.srWindow.Right - info.srWindow.Left + 1);
  for (int row = 0; row < video_.rows(); ++row) {
    const std::uint8_t* cells = page + 2 * row * video_.columns();
    int end = width;
    while (end > 0 && (cells[2 * (end - 1)] == ' ' || cells[2 * (end - 1)] == 0)) --end;
    if (end == 0) continue;
    std::vector<CHAR_INFO> line(static_cast<std::size_t>(end));
    for (int column = 0; column < end; ++column) line[column] = consoleCellOf(cells + 2 * column);
    SHORT y = static_cast<SHORT>(info.srWindow.Top + apiScreen_->placeOf(row, 0).row);
    SMALL_RECT region{info.srWindow.Left, y, static_cast<SHORT>(info.srWindow.Left + end - 1), y};
    WriteConsoleOutputW(output_, line.data(), COORD{static_cast<SHORT>(end), 1}, COORD{0, 0},
                        &region);
  }
}

void ConsoleSession::writeDirect(std::uint8_t byte) {
  if (!restore.haveOutputMode) {
    DWORD n = 0;
    WriteFile(output_, &byte, 1, &n, nullptr);
    return;
  }
  // A beep shows nothing: it rings now and is no part of a report to
  // write again at the end.
  if (byte == 0x07) {
    writeConsole(output_, L"\a");
    return;
  }
  if (transcript_.empty() && apiScreen_ != nullptr) {
    std::uint16_t cursor = video_.cursorWord(video_.displayedPage());
    WindowCell at = apiScreen_->placeOf(cursor >> 8, cursor & 0xFF);
    transcriptRow_ = at.row;
    transcriptColumn_ = at.column;
  }
  transcript_ += static_cast<char>(byte);
  video_.teletype(byte);
  screen_->show(video_);
}

}  // namespace morval

// The console: a PC text screen written line by line at a software cursor
// in a current colour, page copies to save and restore the user's screen,
// and a keyboard poll that never waits.
//
// Lines go into the active page's video memory of platform().video; the
// print window is rows 1 to rows - 1, so line output never scrolls or
// reaches the last screen row. A redirected standard output gets the
// lines' bytes with CR LF instead; a redirected standard input gives the
// keys, and its end ends the program, as does a keyboard that ended (its
// terminal went away) once its last key is taken. The only error raised
// is 5.
#pragma once

#include <cstdint>
#include <optional>

#include "services/text.h"

namespace morval {

// What the display and keyboard were like when the console opened, for the
// shutdown step.
struct ConsoleStart {
  std::uint8_t biosMode = 3;
  bool colourEnabled = true;
  int rows = 25;
  int columns = 80;
  int page = 0;
  std::uint16_t cursorShape = 0x0607;
  std::uint8_t equipment = 0x20;
};

struct ConsoleState {
  int rows = 25;
  int columns = 80;
  std::uint8_t biosMode = 3;
  bool colourEnabled = true;
  int activePage = 0;  // the page the console writes to
  int visualPage = 0;  // the page shown
  int lastPage = 7;
  int windowTop = 1;  // the print window: rows windowTop to windowBottom
  int windowBottom = 24;
  int cursorRow = 1;  // 1-based; cursorColumn may be columns + 1
  int cursorColumn = 1;
  int foreground = 7;
  int background = 0;
  std::uint8_t attribute = 0x07;
  bool stdoutRedirected = false;
  bool stdinRedirected = false;
  std::optional<text> pendingKey;
  std::uint8_t breakSetting = 0;

  int pageBytes = 4096;
  bool enhancedKeyboard = false;
  ConsoleStart initial;
  // Left for the first operation that touches the screen: a mode set (the
  // mode found is not one the console writes in) and a one-line scroll of
  // the window (the cursor was on the last row).
  bool modeSetPending = false;
  bool scrollPending = false;
  bool screenUsed = false;     // the first use has happened
  bool outputStarted = false;  // the first line went to the screen: cursor hidden
};

void openConsole();
void closeConsole();
void selectTextMode();
void copyPage(int source, int target);
void saveScreen();
void restoreScreen();

// The sixteen text-mode colours, numbered 0 to 15 in this order. A
// background shows only the first eight; a foreground plus 16 blinks.
namespace colors {
enum : int {
  kBlack,
  kBlue,
  kGreen,
  kCyan,
  kRed,
  kMagenta,
  kBrown,
  kGrey,
  kDarkGrey,
  kLightBlue,
  kLightGreen,
  kLightCyan,
  kLightRed,
  kLightMagenta,
  kYellow,
  kBrightWhite,
};
}  // namespace colors

void setColors(int foreground, int background);
void printLine(const text& line);
text pollKey();

// Around a command run through the command interpreter.
void consoleBeforeCommand();
void consoleAfterCommand();

const ConsoleState& consoleState();

}  // namespace morval

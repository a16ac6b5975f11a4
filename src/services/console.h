// The console: a PC text screen written line by line at a software cursor
// in a current colour, page copies to save and restore the user's screen,
// and a keyboard poll that never waits.
#pragma once

#include <cstdint>
#include <optional>

#include "services/text.h"

namespace morval {

struct ConsoleState {
  int rows = 25;
  int columns = 80;
  std::uint8_t biosMode = 3;
  bool colourEnabled = true;
  int activePage = 0;
  int visualPage = 0;
  int lastPage = 7;
  int windowTop = 1;       // the print window: rows windowTop to windowBottom
  int windowBottom = 24;
  int cursorRow = 1;       // 1-based; cursorColumn may be columns + 1
  int cursorColumn = 1;
  int foreground = 7;
  int background = 0;
  std::uint8_t attribute = 0x07;
  bool stdoutRedirected = false;
  bool stdinRedirected = false;
  std::optional<text> pendingKey;
  std::uint8_t breakSetting = 0;
};

void openConsole();
void closeConsole();
void selectTextMode();
void copyPage(int source, int target);
void saveScreen();
void restoreScreen();
void setColors(int foreground, int background);
void printLine(const text& line);
text pollKey();

// Around a command run through the command interpreter.
void consoleBeforeCommand();
void consoleAfterCommand();

const ConsoleState& consoleState();

}  // namespace morval

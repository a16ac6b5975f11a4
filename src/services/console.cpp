// Placeholder until the console lands.
#include "services/console.h"

#include "platform/dos_system.h"
#include "platform/platform.h"
#include "services/error_trap.h"

namespace morval {
namespace {
ConsoleState console;
}
void openConsole() { console = ConsoleState{}; }
void closeConsole() {}
void selectTextMode() {}
void copyPage(int, int) {}
void saveScreen() {}
void restoreScreen() {}
void setColors(int f, int b) {
  console.foreground = f;
  console.background = b;
}
void printLine(const text& line) {
  platform().system.writeStandardOutput(line.bytes());
  platform().system.writeStandardOutput("\r\n");
}
text pollKey() {
  auto byte = platform().system.readStandardInput();
  if (!byte) endProgram();
  return text(std::string(1, static_cast<char>(*byte)));
}
void consoleBeforeCommand() {}
void consoleAfterCommand() {}
const ConsoleState& consoleState() { return console; }
}  // namespace morval

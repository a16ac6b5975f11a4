// The list updater's main procedure, its help screen and its closing
// sequence, and the entry that runs them on a machine.
#pragma once

namespace morval {

class Runtime;
struct ListSync;

[[noreturn]] void runUpdate();
[[noreturn]] void showHelpScreen();
[[noreturn]] void finishRun();

// One whole run on a fresh runtime, the one in use: start-up, runUpdate,
// the ending. Returns the process's return code (always 0). With a sync,
// the list is first brought in step with its area (--sync).
int runMorval(Runtime& runtime, ListSync* sync = nullptr);

}  // namespace morval

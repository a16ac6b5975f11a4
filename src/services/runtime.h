// Everything one run of the program holds: the machine it runs on, the
// error trap with its registered steps, the console, the file channels, the
// text storage and the notes for the operator.
//
// Making a Runtime gives a clean run time and puts it in use; the services
// reach the one in use through runtime(). When it ends, the one in use
// before it comes back, so runtimes nest like scopes and must end in the
// reverse order of their making. A run starts on a fresh runtime; a test
// makes one per case and needs no reset of its own.
#pragma once

#include "platform/platform.h"
#include "services/console.h"
#include "services/error_trap.h"
#include "services/operator_notes.h"
#include "services/seq_file.h"
#include "services/text.h"

namespace morval {

class Runtime {
 public:
  explicit Runtime(Platform& machine);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Platform& machine;
  detail::TextPool texts;
  ErrorTrapState trap;
  ConsoleState console;
  ChannelTable channels;
  // Cleared, every file opened after it is read and written one byte at a
  // time, without the block shortcuts, and the totals are read back from
  // their work file: the tests hold the shortcuts to that.
  bool fileShortcuts = true;
  OperatorNotes notes;

 private:
  Runtime* outer_;
};

// The runtime in use, the newest one alive; a service that runs without one
// ends the process.
Runtime& runtime();

inline Platform& platform() { return runtime().machine; }

// Runs a DOS procedure as a program on a fresh runtime, which must be the
// one in use: the console opened at start-up, every file closed at the
// ending and the console given back after it. Gives what runProgram gives.
int runProgramOn(Runtime& fresh, Procedure mainProcedure);

}  // namespace morval

// The ends a run can meet from outside: every signal whose default action
// ends the process and that can be caught. Before the end, the handler
// removes the scratch file of a replace in progress and gives the terminal
// back; then the signal ends the program as it would have. A signal that
// the program was started with ignored (SIGHUP under nohup) stays ignored.
//
// SIGINT is one of them: with no terminal attached it is the way a
// supervisor stops a run. A terminal session ignores it for its lifetime,
// since there Ctrl-C is a key.
#pragma once

#include <signal.h>

namespace morval {

// Installs the handlers; later calls change nothing.
void catchEndingSignals();

// What gives the terminal back, or nullptr; it must be async-signal-safe.
void setTerminalRelease(void (*release)());

// The scratch file being written, removed when a signal ends the run;
// forgotten once it is renamed or removed. The path is copied.
void noteScratchFile(const char* path);
void forgetScratchFile();

// Holds back every signal for its lifetime, so that a file made and noted
// under it is never left between the two.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;  // the caller's mask
};

}  // namespace morval

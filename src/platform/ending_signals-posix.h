// The ends a run can meet from outside: every signal whose default action
// ends the process and that can be caught. Before the end, the handler
// removes the files the run made and has not finished with (the scratch
// file of a replace in progress, the work files it created) and gives the
// terminal back; then the signal ends the program as it would have. A
// signal that the program was started with ignored (SIGHUP under nohup)
// stays ignored.
//
// SIGINT is one of them: with no terminal attached it is the way a
// supervisor stops a run. A terminal session ignores it for its lifetime,
// since there Ctrl-C is a key.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace morval {

// Installs the handlers; later calls change nothing.
void catchEndingSignals();

// What gives the terminal back, or nullptr; it must be async-signal-safe.
void setTerminalRelease(void (*release)());

// A file this run made, removed when a signal ends the run, but only while
// its name still leads to that file (the same device and inode): a file
// that another program put under the name since stays. The path is copied;
// a few files are kept at once (a file beyond them is not noted). Noting a
// path again notes the file it now names.
void noteFileToRemove(const char* path, dev_t device, ino_t inode);
// Forgotten once it is renamed, removed, or kept by the run's own end.
void forgetFileToRemove(const char* path);
void forgetFilesToRemove();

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

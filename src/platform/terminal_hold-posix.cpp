#include "platform/terminal_hold-posix.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/ending_signals-posix.h"
#include "platform/write_all-posix.h"

namespace morval {

namespace {

constexpr char kEnterAlternateScreen[] = "\x1b[?1049h\x1b[0m\x1b[?25l\x1b[H\x1b[2J";

// Counts the times the run went on after a stop.
volatile std::sig_atomic_t continued = 0;

// What a signal handler needs to give the terminal back and take it again:
// plain data, set before the handlers are installed.
struct Restore {
  volatile std::sig_atomic_t active = 0;
  int terminalFd = -1;
  bool haveSettings = false;
  termios settings{};
  termios raw{};
  int screenFd = -1;  // the alternate screen is up on this descriptor
};
Restore restore;

struct sigaction previousInterrupt;
struct sigaction previousStop;
struct sigaction previousContinue;
bool atexitHooked = false;

// The handlers below call only async-signal-safe functions (writeAll calls
// only write).
void leaveTerminal() {
  if (restore.screenFd >= 0)
    writeAll(restore.screenFd, kLeaveAlternateScreen, sizeof kLeaveAlternateScreen - 1);
  if (restore.haveSettings) ::tcsetattr(restore.terminalFd, TCSANOW, &restore.settings);
}

void giveTerminalBack() {
  if (!restore.active) return;
  restore.active = 0;
  leaveTerminal();
}

void onContinue(int) {
  int savedErrno = errno;
  if (restore.active) {
    if (restore.haveSettings) ::tcsetattr(restore.terminalFd, TCSANOW, &restore.raw);
    if (restore.screenFd >= 0)
      writeAll(restore.screenFd, kEnterAlternateScreen, sizeof kEnterAlternateScreen - 1);
    continued = continued + 1;
  }
  errno = savedErrno;
}

// The shell gets its terminal as it gave it; the run stops here and goes
// on at SIGCONT, whose handler takes the terminal again.
void onStop(int) {
  int savedErrno = errno;
  if (restore.active) leaveTerminal();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  struct sigaction mine {};
  ::sigaction(SIGTSTP, &byDefault, &mine);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops at once
  ::sigaction(SIGTSTP, &mine, nullptr);
  errno = savedErrno;
}

void installHandlers() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &previousInterrupt);
  catchEndingSignals();
  setTerminalRelease(giveTerminalBack);
  struct sigaction stop {};
  stop.sa_handler = onStop;
  sigemptyset(&stop.sa_mask);
  sigaddset(&stop.sa_mask, SIGCONT);
  ::sigaction(SIGTSTP, &stop, &previousStop);
  struct sigaction resume {};
  resume.sa_handler = onContinue;
  sigemptyset(&resume.sa_mask);
  ::sigaction(SIGCONT, &resume, &previousContinue);
  if (!atexitHooked) atexitHooked = std::atexit(giveTerminalBack) == 0;
}

void removeHandlers() {
  setTerminalRelease(nullptr);
  ::sigaction(SIGINT, &previousInterrupt, nullptr);
  ::sigaction(SIGTSTP, &previousStop, nullptr);
  ::sigaction(SIGCONT, &previousContinue, nullptr);
}

// Raw input: bytes as typed, none echoed, no signal keys, no flow control;
// a read never blocks (the poll waits instead). Output is left as it was.
bool enterRawMode(int fd) {
  termios raw{};
  if (::tcgetattr(fd, &raw) != 0) return false;
  restore.settings = raw;
  restore.terminalFd = fd;
  restore.haveSettings = true;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  restore.raw = raw;
  return ::tcsetattr(fd, TCSANOW, &raw) == 0;
}

}  // namespace

bool holdTerminal(int terminalFd) {
  restore = Restore{};
  bool raw = terminalFd >= 0 && enterRawMode(terminalFd);
  restore.active = 1;
  installHandlers();
  return raw;
}

bool terminalHeld() { return restore.active != 0; }

void enterAlternateScreen(int fd) {
  restore.screenFd = fd;
  writeAll(fd, kEnterAlternateScreen, sizeof kEnterAlternateScreen - 1);
}

void alternateScreenLeft() { restore.screenFd = -1; }

void releaseTerminal() {
  giveTerminalBack();
  removeHandlers();
}

int continuedRuns() { return continued; }

}  // namespace morval

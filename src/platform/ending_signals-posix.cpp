#include "platform/ending_signals-posix.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace morval {

namespace {

// SIGPIPE and SIGXFSZ are not here: the run ignores them, so that a write
// to a reader that went away or past the file-size limit fails as a write.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
};

// A fault of the program itself: returning runs the failing instruction
// again, which then meets the action that was there before.
bool isFault(int signal) {
  return signal == SIGILL || signal == SIGTRAP || signal == SIGBUS || signal == SIGFPE ||
         signal == SIGSEGV || signal == SIGSYS;
}

constexpr int kSignalSlots = 65;
struct sigaction previous[kSignalSlots];
bool installed = false;

void (*volatile terminalRelease)() = nullptr;
char scratchPath[PATH_MAX];
volatile std::sig_atomic_t scratchNoted = 0;

void onEndingSignal(int signal, siginfo_t* info, void*) {
  int savedErrno = errno;
  if (scratchNoted) {
    ::unlink(scratchPath);
    scratchNoted = 0;
  }
  if (void (*release)() = terminalRelease) release();
  ::sigaction(signal, &previous[signal], nullptr);
  errno = savedErrno;
  if (isFault(signal) && info != nullptr && info->si_code > 0) return;
  ::raise(signal);  // blocked until the handler returns, then it ends the program
}

void catchSignal(int signal) {
  if (signal <= 0 || signal >= kSignalSlots) return;
  struct sigaction found {};
  if (::sigaction(signal, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) return;
  previous[signal] = found;
  struct sigaction handler {};
  handler.sa_sigaction = onEndingSignal;
  handler.sa_flags = SA_SIGINFO;
  sigfillset(&handler.sa_mask);  // one ending at a time
  ::sigaction(signal, &handler, nullptr);
}

}  // namespace

void catchEndingSignals() {
  if (installed) return;
  installed = true;
  for (int signal : kEndingSignals) catchSignal(signal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) catchSignal(signal);
#endif
}

void setTerminalRelease(void (*release)()) { terminalRelease = release; }

void noteScratchFile(const char* path) {
  scratchNoted = 0;
  std::size_t length = std::strlen(path);
  if (length >= sizeof scratchPath) return;
  std::memcpy(scratchPath, path, length + 1);
  scratchNoted = 1;
}

void forgetScratchFile() { scratchNoted = 0; }

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace morval

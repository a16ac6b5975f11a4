#include "platform/ending_signals-posix.h"

#include <sys/stat.h>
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

// Plain data that the handler reads; a slot is written only while every
// signal is held, and marked noted last.
struct FileToRemove {
  volatile std::sig_atomic_t noted = 0;
  dev_t device = 0;
  ino_t inode = 0;
  char path[PATH_MAX];
};
constexpr int kFilesToRemove = 8;
FileToRemove filesToRemove[kFilesToRemove];

// lstat and unlink are async-signal-safe.
void removeNotedFiles() {
  for (FileToRemove& file : filesToRemove) {
    if (!file.noted) continue;
    struct stat now;
    if (::lstat(file.path, &now) == 0 && now.st_dev == file.device && now.st_ino == file.inode)
      ::unlink(file.path);
    file.noted = 0;
  }
}

FileToRemove* slotFor(const char* path) {
  FileToRemove* free = nullptr;
  for (FileToRemove& file : filesToRemove) {
    if (file.noted && std::strcmp(file.path, path) == 0) return &file;
    if (!file.noted && free == nullptr) free = &file;
  }
  return free;
}

void onEndingSignal(int signal, siginfo_t* info, void*) {
  int savedErrno = errno;
  removeNotedFiles();
  if (void (*release)() = terminalRelease) release();
  ::sigaction(signal, &previous[signal], nullptr);
  errno = savedErrno;
  if (isFault(signal) && info != nullptr && info->si_code > 0) return;
  ::raise(signal);  // blocked until the handler returns, then it ends the program
}

// The handler goes in and the action it replaces comes out in one call; an
// ignored signal gets its action back right away. The caller holds every
// signal meanwhile, so none ever meets the handler where it was ignored.
void catchSignal(int signal) {
  if (signal <= 0 || signal >= kSignalSlots) return;
  struct sigaction handler {};
  handler.sa_sigaction = onEndingSignal;
  handler.sa_flags = SA_SIGINFO;
  sigfillset(&handler.sa_mask);  // one ending at a time
  struct sigaction found {};
  if (::sigaction(signal, &handler, &found) != 0) return;
  if (found.sa_handler == SIG_IGN) {
    ::sigaction(signal, &found, nullptr);
    return;
  }
  previous[signal] = found;
}

}  // namespace

void catchEndingSignals() {
  if (installed) return;
  installed = true;
  SignalsHeld held;
  for (int signal : kEndingSignals) catchSignal(signal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) catchSignal(signal);
#endif
}

void setTerminalRelease(void (*release)()) { terminalRelease = release; }

void noteFileToRemove(const char* path, dev_t device, ino_t inode) {
  SignalsHeld held;  // the handler never sees a slot half written
  FileToRemove* file = slotFor(path);
  std::size_t length = std::strlen(path);
  if (file == nullptr || length >= sizeof file->path) return;
  file->noted = 0;
  std::memcpy(file->path, path, length + 1);
  file->device = device;
  file->inode = inode;
  file->noted = 1;
}

void forgetFileToRemove(const char* path) {
  for (FileToRemove& file : filesToRemove)
    if (file.noted && std::strcmp(file.path, path) == 0) file.noted = 0;
}

void forgetFilesToRemove() {
  for (FileToRemove& file : filesToRemove) file.noted = 0;
}

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace morval

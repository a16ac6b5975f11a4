// Loaded into the built program (LD_PRELOAD) by the tests of what the host
// does when the system misbehaves at one exact moment, which no file system
// can be made to do on demand. Settings in the environment:
//
//   SHIM_CLOSE_FAILS_ON=TEXT  a close of a file whose path holds TEXT fails
//                             with EIO (the descriptor is closed all the
//                             same, as a failing close on NFS leaves it);
//   SHIM_LINK_BEFORE_OPEN=TEXT and SHIM_LINK_TO=PATH
//                             the first open for writing, without O_CREAT,
//                             of a path ending in TEXT finds that name
//                             swapped for a link to PATH just before it;
//   SHIM_WINDOW_LOG=FILE      each rename onto a path appends to FILE the
//                             microseconds from the last stat of that path
//                             to the rename's end: the moment in which a
//                             change at the name goes unseen;
//   SHIM_STOP_AFTER_READ=TEXT and SHIM_STOP_AFTER_SYNC=TEXT
//                             the program stops itself (SIGSTOP) once, as
//                             the first read from or sync (fsync) of a file
//                             or directory whose name begins with TEXT
//                             returns, so that the test acts at that very
//                             moment, however busy the machine, and then
//                             continues it (SIGCONT).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace {

template <class Function>
Function* next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

std::string pathOf(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  ssize_t n = readlink(link, target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

bool closeFails(int fd) {
  const char* text = std::getenv("SHIM_CLOSE_FAILS_ON");
  return text != nullptr && *text != '\0' && pathOf(fd).find(text) != std::string::npos;
}

std::atomic<bool> linkSwapped{false};

// Puts a link where the file was, in one rename, so that no moment passes
// without the name.
void swapForLink(const char* path, int flags) {
  const char* ending = std::getenv("SHIM_LINK_BEFORE_OPEN");
  const char* target = std::getenv("SHIM_LINK_TO");
  if (ending == nullptr || target == nullptr || (flags & O_ACCMODE) == O_RDONLY ||
      (flags & O_CREAT) != 0 || !std::string_view(path).ends_with(ending) || linkSwapped)
    return;
  linkSwapped = true;
  std::string planted = std::string(path) + ".link";
  if (symlink(target, planted.c_str()) == 0) rename(planted.c_str(), path);
}

using Clock = std::chrono::steady_clock;
std::mutex looksHeld;
std::map<std::string, Clock::time_point> lastLooks;

// Looks and renames are matched by the last part of the name, since the
// program names a file beneath a directory it holds.
std::string lastPartOf(const char* path) {
  std::string_view name(path);
  std::size_t slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

void noteLook(const char* path) {
  if (std::getenv("SHIM_WINDOW_LOG") == nullptr) return;
  std::lock_guard<std::mutex> hold(looksHeld);
  lastLooks[lastPartOf(path)] = Clock::now();
}

void noteRename(const char* path) {
  const char* log = std::getenv("SHIM_WINDOW_LOG");
  if (log == nullptr) return;
  Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> hold(looksHeld);
  auto look = lastLooks.find(lastPartOf(path));
  if (look == lastLooks.end()) return;
  if (std::FILE* out = std::fopen(log, "a")) {
    auto window = std::chrono::duration_cast<std::chrono::microseconds>(now - look->second);
    std::fprintf(out, "%lld\n", static_cast<long long>(window.count()));
    std::fclose(out);
  }
}

// The setting's moment has come when the name of the descriptor's file
// begins with its text; the name is only looked up while the setting is
// there and its moment still ahead. The call's own errno is kept.
void stopOnceAt(const char* setting, std::atomic<bool>& stopped, int fd) {
  const char* text = std::getenv(setting);
  if (text == nullptr || *text == '\0' || stopped) return;
  int saved = errno;
  if (lastPartOf(pathOf(fd).c_str()).starts_with(text) && !stopped.exchange(true)) raise(SIGSTOP);
  errno = saved;
}

std::atomic<bool> stoppedAfterRead{false};
std::atomic<bool> stoppedAfterSync{false};

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static auto* real = next<ssize_t(int, void*, size_t)>("read");
  ssize_t result = real(fd, buffer, count);
  stopOnceAt("SHIM_STOP_AFTER_READ", stoppedAfterRead, fd);
  return result;
}

extern "C" int fsync(int fd) {
  static auto* real = next<int(int)>("fsync");
  int result = real(fd);
  stopOnceAt("SHIM_STOP_AFTER_SYNC", stoppedAfterSync, fd);
  return result;
}

extern "C" int stat(const char* path, struct stat* info) {
  static auto* real = next<int(const char*, struct stat*)>("stat");
  noteLook(path);
  return real(path, info);
}

extern "C" int rename(const char* from, const char* to) {
  static auto* real = next<int(const char*, const char*)>("rename");
  int result = real(from, to);
  noteRename(to);
  return result;
}

extern "C" int fstatat(int directory, const char* path, struct stat* info, int flags) {
  static auto* real = next<int(int, const char*, struct stat*, int)>("fstatat");
  noteLook(path);
  return real(directory, path, info, flags);
}

extern "C" int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
  static auto* real = next<int(int, const char*, int, const char*)>("renameat");
  int result = real(fromDirectory, from, toDirectory, to);
  noteRename(to);
  return result;
}

extern "C" int close(int fd) {
  static auto* real = next<int(int)>("close");
  if (!closeFails(fd)) return real(fd);
  real(fd);
  errno = EIO;
  return -1;
}

extern "C" int open(const char* path, int flags, ...) {
  static auto* real = next<int(const char*, int, ...)>("open");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned));
    va_end(arguments);
  }
  swapForLink(path, flags);
  return real(path, flags, mode);
}

// The POSIX file layer's area lock: one run per file area, by a lock on
// the area's directory and one on its lock file (area_lock.h), and the
// scratch files a killed run left there.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/ending_signals-posix.h"
#include "platform/host_errors-posix.h"
#include "platform/host_files-posix.h"
#include "platform/host_files_parts-posix.h"
#include "platform/host_settings.h"

namespace morval {

using namespace posix_files;

namespace {

constexpr double kDefaultLockWaitSeconds = 60;

// "08:01:1234": how /proc/locks names the file a descriptor is open on.
std::optional<std::string> lockTableName(int fd) {
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) return std::nullopt;
  char name[48];
  std::snprintf(name, sizeof name, "%02x:%02x:%lu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long>(info.st_ino));
  return std::string(name);
}

// Another process holding a lock on the area's directory (flock) or its
// lock file, as /proc/locks tells it ("1: FLOCK  ADVISORY  WRITE 4242
// 08:01:1234 0 EOF"); nothing where the host has no such table or the lock
// names no process (an open-file-description lock).
std::optional<long> lockHolder(int directoryFd, int lockFileFd) {
  std::optional<std::string> names[] = {lockTableName(directoryFd), lockTableName(lockFileFd)};
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return std::nullopt;
  std::optional<long> holder;
  char line[256];
  while (!holder && std::fgets(line, sizeof line, locks) != nullptr) {
    char which[64];
    long pid = 0;
    if (std::strstr(line, "->") != nullptr ||
        std::sscanf(line, "%*d: %*s %*s %*s %ld %63s", &pid, which) != 2 || pid <= 0 ||
        pid == static_cast<long>(::getpid()))
      continue;
    for (const std::optional<std::string>& name : names)
      if (name && *name == which) holder = pid;
  }
  std::fclose(locks);
  return holder;
}

// The name of a process's program, as the kernel keeps it; "" when the
// host has no such table or the process is gone.
std::string programOf(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

bool inCurrentDirectory(const std::string& path) { return isCurrentDirectory(parentOf(path)); }

bool isScratchName(const char* name) {
  return std::strlen(name) == kScratchNameLength &&
         std::strncmp(name, kScratchPrefix, sizeof kScratchPrefix - 1) == 0;
}

// What stands under the lock file's name.
area_lock::Found foundAt(const struct stat& entry) {
  using area_lock::Found;
  if (S_ISLNK(entry.st_mode)) return Found::symbolicLink;
  if (!S_ISREG(entry.st_mode)) return Found::notAFile;
  return entry.st_nlink > 1 ? Found::hardLink : Found::plainFile;
}

std::string octalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

// MORVAL_LOCK_WAIT=<seconds>: how long a run waits for another one's area.
double posix_files::lockWaitSeconds(const std::vector<std::string>& environment) {
  std::optional<std::string> setting = environmentValue(environment, "MORVAL_LOCK_WAIT");
  if (!setting) return kDefaultLockWaitSeconds;
  return parseLockWaitSeconds(*setting).value_or(kDefaultLockWaitSeconds);
}

std::optional<DosStatus> HostFiles::refusedByAreaLock(const std::string& hostPath, bool writes) {
  using area_lock::Hold;
  // Once let go, the area is read without its locks (the cause line looks
  // at the list) and never written.
  if (areaLetGo_)
    return writes && inCurrentDirectory(hostPath) ? std::optional(fail(dos::kAccessDenied))
                                                  : std::nullopt;
  if (areaLock_ == Hold::held || areaLock_ == Hold::unlocked) return std::nullopt;
  if (!inCurrentDirectory(hostPath)) return std::nullopt;
  if (!areaLock_) takeAreaLock();
  if (areaLock_ == Hold::refused) return fail(dos::kAccessDenied);
  if (areaLock_ != Hold::timedOut) return std::nullopt;
  return fail(dos::kAccessDenied).telling(dos::kLockViolation);
}

std::optional<std::string> HostFiles::areaHolder() const {
  if (areaLock_ != area_lock::Hold::timedOut) return std::nullopt;
  return area_lock::holderText(areaHolder_);
}

std::optional<std::string> HostFiles::areaRefusal() const {
  if (areaLock_ != area_lock::Hold::refused) return std::nullopt;
  return area_lock::refusalReason(lockFileFound_, lockFileWhose_);
}

void HostFiles::takeAreaLock() {
  auto goesOn = [this](double waited) {
    return !lockWait_ || lockWait_(waited, [this] { return lockHolder(areaLockFd_, lockFileFd_); });
  };
  areaLock_ = area_lock::takeInOrder(
      {[this] { return lockDirectory(); }, [this] { return lockLockFile(); }},
      std::chrono::duration<double>(lockWaitSeconds_), goesOn);
  if (areaLock_ == area_lock::Hold::timedOut) {
    std::optional<long> pid = lockHolder(areaLockFd_, lockFileFd_);
    areaHolder_ = {pid, pid ? programOf(*pid) : "", false};
  }
  if (areaLock_ != area_lock::Hold::held)
    releaseAreaLocks();  // a run that may not use the area keeps none of it
  else if (writesInArea_)
    removeStaleScratchFiles();  // a trial or a check writes nothing, not even to tidy
}

area_lock::Try HostFiles::lockDirectory() {
  using area_lock::Try;
  if (areaLockFd_ < 0) areaLockFd_ = retryingOpen(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (areaLockFd_ < 0) return Try::unavailable;
  if (::flock(areaLockFd_, LOCK_EX | LOCK_NB) == 0) return Try::taken;
  if (errno == EWOULDBLOCK || errno == EINTR) return Try::busy;
  ::close(areaLockFd_);
  areaLockFd_ = -1;
  return Try::unavailable;
}

// An open-file-description lock belongs to this open of the file, not to
// the process, so no other open of it (a look at the area) lets it go;
// it conflicts with the process-associated locks that wine's LockFileEx
// and other programs take.
area_lock::Try HostFiles::lockLockFile() {
  using area_lock::Try;
  if (lockFileFd_ < 0)
    if (Try opened = openLockFile(); opened != Try::taken) return opened;
  struct flock range {};
  range.l_type = lockFileWritable_ ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(area_lock::kFirstLockedByte);
  range.l_len = static_cast<off_t>(area_lock::kLockedBytes);
#ifdef F_OFD_SETLK
  constexpr int kSetLock = F_OFD_SETLK;
#else
  constexpr int kSetLock = F_SETLK;  // a host without them: the process's own lock
#endif
  if (::fcntl(lockFileFd_, kSetLock, &range) == 0) return Try::taken;
  if (errno == EAGAIN || errno == EACCES || errno == EINTR) return Try::busy;
  return Try::unavailable;  // a file system without record locks
}

// The lock file is made empty where there is none; nothing but a plain
// file of one name is ever opened under its name, and never through a link.
area_lock::Try HostFiles::openLockFile() {
  using area_lock::Try;
  const char* name = area_lock::kLockFileName;
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = -1;
  if (writesInArea_) fd = retryingOpen(name, O_RDWR | O_CREAT | O_EXCL | kFlags, 0666);
  if (fd < 0 && (errno == EEXIST || !writesInArea_)) {
    struct stat entry;
    if (::lstat(name, &entry) != 0) return Try::unavailable;
    lockFileFound_ = foundAt(entry);
    if (!area_lock::mayLock(lockFileFound_)) return Try::refused;
    fd = retryingOpen(name, O_RDWR | kFlags);
    lockFileWritable_ = fd >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS);
    if (!lockFileWritable_) fd = retryingOpen(name, O_RDONLY | kFlags);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
      lockFileFound_ = area_lock::Found::notOpenable;
      lockFileWhose_ = "owned by " + userShown(entry.st_uid) + ", mode " + octalMode(entry.st_mode);
      return Try::refused;  // going on unlocked would ignore the other user's lock
    }
  }
  if (fd < 0) {
    if (errno != ELOOP) return Try::unavailable;  // a directory this run may not add to
    lockFileFound_ = area_lock::Found::symbolicLink;
    return Try::refused;
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0) {
    ::close(fd);
    return Try::unavailable;
  }
  lockFileFound_ = foundAt(opened);
  if (lockFileFound_ != area_lock::Found::plainFile) {
    ::close(fd);
    return Try::refused;  // put there between the look and the open
  }
  lockFileFd_ = fd;
  return Try::taken;
}

void HostFiles::letGoOfArea() {
  forgetFilesToRemove();
  putBackWhatNoCopyLookedAt();
  letGoOfFiles();
  for (const auto& [path, files] : replacedFiles_)
    for (const ReplacedFile& file : files) ::close(file.fd);
  replacedFiles_.clear();
  releaseAreaLocks();
  areaLetGo_ = true;
}

void HostFiles::releaseAreaLocks() {
  for (int* fd : {&areaLockFd_, &lockFileFd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// Only a run that holds the area writes scratch files in it, so any found
// now were left by a run that was killed in mid-copy.
void HostFiles::removeStaleScratchFiles() {
  DIR* listing = ::opendir(".");
  if (listing == nullptr) return;
  while (dirent* item = ::readdir(listing)) {
    struct stat info;
    if (isScratchName(item->d_name) &&
        ::fstatat(::dirfd(listing), item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode))
      ::unlinkat(::dirfd(listing), item->d_name, 0);
  }
  ::closedir(listing);
}
}  // namespace morval

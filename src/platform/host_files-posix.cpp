#include "platform/host_files-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#if __has_include(<sys/xattr.h>)
#include <sys/xattr.h>
#endif

#if __has_include(<linux/fs.h>)
#include <linux/fs.h>  // FICLONE
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>

#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "platform/ending_signals-posix.h"
#include "platform/held_path-posix.h"
#include "platform/host_settings.h"
#include "platform/name_looks-posix.h"
#include "platform/write_all-posix.h"

namespace morval {

namespace {

constexpr int kDriveC = 2;
constexpr std::size_t kScratchNameLength = sizeof kScratchPrefix - 1 + 6;  // mkostemp's XXXXXX
constexpr double kDefaultLockWaitSeconds = 60;
#ifdef O_PATH
constexpr int kDirectoryHandle = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryHandle = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

DosStatus fail(std::uint16_t code) { return DosStatus::fail(code); }

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::optional<std::string> hostCwd() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

std::optional<std::string> realPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

bool holds(const std::string& root, const std::string& path) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

std::string absoluteDirectory(std::string directory) {
  if (directory.front() != '/') {
    if (auto cwd = hostCwd()) directory = joinPath(*cwd, directory);
  }
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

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

// Looking a name up failed (0: it is not there): the path is broken.
DosStatus lookupFailure(int error) {
  if (error == 0 || error == ENOENT || error == ENOTDIR) return fail(dos::kPathNotFound);
  return statusOfHostError(error);
}

int retryingOpen(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int retryingOpenAt(int directory, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::openat(directory, name, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t retryingRead(int fd, void* buffer, std::size_t count) {
  ssize_t n;
  do n = ::read(fd, buffer, count);
  while (n < 0 && errno == EINTR);
  return n;
}

mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool isCurrentDirectory(const std::string& directory) {
  struct stat there, here;
  return ::stat(directory.c_str(), &there) == 0 && ::stat(".", &here) == 0 &&
         there.st_dev == here.st_dev && there.st_ino == here.st_ino;
}

bool inCurrentDirectory(const std::string& path) { return isCurrentDirectory(parentOf(path)); }

// MORVAL_LOCK_WAIT=<seconds>: how long a run waits for another one's area.
double lockWaitSeconds(const std::vector<std::string>& environment) {
  std::optional<std::string> setting = environmentValue(environment, "MORVAL_LOCK_WAIT");
  if (!setting) return kDefaultLockWaitSeconds;
  return parseLockWaitSeconds(*setting).value_or(kDefaultLockWaitSeconds);
}

bool isScratchName(const char* name) {
  return std::strlen(name) == kScratchNameLength &&
         std::strncmp(name, kScratchPrefix, sizeof kScratchPrefix - 1) == 0;
}

// User extended attributes go with the bytes; a file system without them
// has none to keep.
void copyUserAttributes(const std::string& from, int to) {
#if __has_include(<sys/xattr.h>)
  ssize_t size = ::llistxattr(from.c_str(), nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  size = ::llistxattr(from.c_str(), names.data(), names.size());
  for (ssize_t at = 0; size > 0 && at < size; at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    if (std::strncmp(name, "user.", 5) != 0) continue;
    ssize_t length = ::lgetxattr(from.c_str(), name, nullptr, 0);
    if (length < 0) continue;
    std::vector<char> value(static_cast<std::size_t>(length) + 1);
    length = ::lgetxattr(from.c_str(), name, value.data(), value.size());
    if (length >= 0) (void)::fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0);
  }
#else
  (void)from;
  (void)to;
#endif
}

// A file without write bits is read-only to DOS, also for root, whom the
// host's own access test lets through: it is neither written nor deleted.
bool readOnlyToDos(const struct stat& entry) {
  return S_ISREG(entry.st_mode) && (entry.st_mode & 0222) == 0;
}

// What stands under a name where a file was expected.
DosStatus notAFile(const struct stat& info) {
  return fail(dos::kAccessDenied)
      .because(S_ISDIR(info.st_mode) ? HostFault::isDirectory : HostFault::notRegularFile);
}

// A refusal of an access to a host path: the file's own when it is there
// and the user may not have that access to it, else its directory's.
DosStatus refusalAt(const std::string& path, bool writing, DosStatus status) {
  if (status.error != dos::kAccessDenied || status.fault != HostFault::none) return status;
  struct stat entry;
  bool there = ::lstat(path.c_str(), &entry) == 0;
  if (there && (readOnlyToDos(entry) ||
                ::faccessat(AT_FDCWD, path.c_str(), writing ? W_OK : R_OK, AT_EACCESS) != 0))
    return status.because(HostFault::fileRefused);
  return status.because(HostFault::directoryRefused);
}

// Removing or adding a name is the directory's to refuse.
DosStatus directoryRefusal(DosStatus status) {
  if (status.error != dos::kAccessDenied || status.fault != HostFault::none) return status;
  return status.because(HostFault::directoryRefused);
}

// A file this run made goes if a signal ends the run before the run is done
// with it. Called while signals are held, so nothing comes between the two.
void noteMadeFile(const std::string& path, int fd) {
  struct stat made;
  if (::fstat(fd, &made) == 0) noteFileToRemove(path.c_str(), made.st_dev, made.st_ino);
}

// --- Replacing a file with a copy -------------------------------------------

// A file system that keeps no access control lists says so with one of
// these (or has none on the file).
bool noAccessLists(int error) {
  return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// A file system without modes or owners (FAT through FUSE, vfat, SMB
// without Unix extensions) refuses to change them with one of these.
bool keepsNoModes(int error) {
  return error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

constexpr char kAccessList[] = "system.posix_acl_access";

// The entries of a file's access ACL as the file system stores them, ""
// when it has none; nothing when they cannot be read.
std::optional<std::string> accessListOf(const std::string& path) {
#if __has_include(<sys/xattr.h>)
  for (;;) {
    ssize_t size = ::lgetxattr(path.c_str(), kAccessList, nullptr, 0);
    if (size < 0) break;
    std::string entries(static_cast<std::size_t>(size), '\0');
    ssize_t got = ::lgetxattr(path.c_str(), kAccessList, entries.data(), entries.size());
    if (got >= 0) return entries.substr(0, static_cast<std::size_t>(got));
    if (errno != ERANGE) break;  // ERANGE: it grew meanwhile
  }
  if (noAccessLists(errno)) return std::string();
  return std::nullopt;
#else
  (void)path;
  return std::string();
#endif
}

// The copy gets the list's ACL, or none where the list has none: not the
// one a new file inherits from the directory's default ACL, whose entries
// the list never granted.
bool keepAccessList(int to, const std::string& entries) {
#if __has_include(<sys/xattr.h>)
  if (!entries.empty()) return ::fsetxattr(to, kAccessList, entries.data(), entries.size(), 0) == 0;
  return ::fremovexattr(to, kAccessList) == 0 || noAccessLists(errno);
#else
  (void)to;
  return entries.empty();
#endif
}

// The permission bits go on after the ACL: with one, the group bits are its
// mask, and the list's bits hold the list's mask, so both end as the list
// had them. Where the file system keeps no modes, there is nothing to keep
// when the copy already shows the list's bits.
DosStatus keepMode(int to, mode_t mode) {
  if (::fchmod(to, mode) == 0) return {};
  int error = errno;
  struct stat copy;
  if (keepsNoModes(error) && ::fstat(to, &copy) == 0 && (copy.st_mode & 07777) == mode) return {};
  return statusOfHostError(error);
}

// A fresh name beside the target, never an existing entry (nor a link),
// made with the mode given (less the umask, or as the directory's default
// ACL has it).
int createScratch(int directory, mode_t mode, std::string& name) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::minstd_rand pick(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = kScratchPrefix;
    for (std::size_t i = name.size(); i < kScratchNameLength; ++i)
      name += kLetters[pick() % (sizeof kLetters - 1)];
    int fd = retryingOpenAt(directory, name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;  // errno is EEXIST
}

// The file a copy replaces: the entry the destination leads to, beneath
// the directory the walk holds, with the permission bits and owner the new
// bytes should keep.
struct CopyTarget {
  DosStatus status;
  HeldPath held;
  bool exists = false;
  struct stat info {};
  // Its access control list as the file system stores it, "" for none;
  // nothing when it could not be read.
  std::optional<std::string> accessList = std::string();
  // The link on the way that the link rule refused, if that was the refusal.
  std::optional<LinkOnWay> refusedLink;
};

CopyTarget copyTarget(HeldPath destination) {
  CopyTarget target;
  target.held = std::move(destination);
  const HeldPath& held = target.held;
  if (held.error() != 0) {
    target.status = statusOfHostError(held.error());
    return target;
  }
  if (::fstatat(held.directory(), held.name().c_str(), &target.info, AT_SYMLINK_NOFOLLOW) != 0) {
    // Nothing there: made anew, but never at the end of a dangling link.
    if (errno != ENOENT || !held.links().empty())
      target.status = errno == ENOENT ? fail(dos::kAccessDenied) : statusOfHostError(errno);
    else if ((target.refusedLink = held.linkRefusedFor(held.directoryOwner().value_or(0))))
      target.status = fail(dos::kAccessDenied);
    return target;
  }
  if (!S_ISREG(target.info.st_mode)) {
    // a directory, a device, or a link put there since the walk
    target.status = S_ISLNK(target.info.st_mode) ? fail(dos::kAccessDenied) : notAFile(target.info);
    return target;
  }
  if ((target.refusedLink = held.linkRefusedFor(target.info.st_uid))) {
    target.status = fail(dos::kAccessDenied);
    return target;
  }
  // A read-only list stays as it is.
  if (readOnlyToDos(target.info)) {
    target.status = fail(dos::kAccessDenied).because(HostFault::fileRefused);
    return target;
  }
  if (::faccessat(held.directory(), held.name().c_str(), W_OK, AT_EACCESS) != 0) {
    target.status = fail(dos::kAccessDenied).because(HostFault::fileRefused);
    if (errno != EACCES && errno != EPERM) target.status = statusOfHostError(errno);
    return target;
  }
  target.exists = true;
  target.accessList = accessListOf(held.pinnedName());
  return target;
}

DosStatus copyByReading(int from, int to) {
  std::vector<std::uint8_t> buffer(1024 * 1024);
  for (;;) {
    ssize_t n = retryingRead(from, buffer.data(), buffer.size());
    if (n < 0) return statusOfHostError(errno);
    if (n == 0) return {};
    auto count = static_cast<std::size_t>(n);
    if (writeAll(to, buffer.data(), count) != count) return statusOfHostError(errno);
  }
}

// A file system that shares extents (btrfs, XFS, ...) makes the copy a
// reference to the same blocks; the others copy inside the kernel.
bool cloned(int from, int to) {
#ifdef FICLONE
  return ::ioctl(to, FICLONE, from) == 0;
#else
  (void)from;
  (void)to;
  return false;
#endif
}

DosStatus copyBytes(int from, int to) {
  if (cloned(from, to)) return {};
#if !defined(__linux__)
  return copyByReading(from, to);  // copy_file_range is Linux's own
#else
  for (;;) {
    ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) return {};
    if (errno == EINTR) continue;
    // Both offsets have moved past what was copied, so reading goes on there.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
        errno == EBADF)
      return copyByReading(from, to);
    return statusOfHostError(errno);
  }
#endif
}

void syncDirectory(int directory) {
  int fd = retryingOpenAt(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The new name is in place; a failure here only leaves its survival of a
  // power loss in doubt, which no caller could undo.
  (void)::fsync(fd);
  ::close(fd);
}

// The owner when the process may set it, else the group alone when it may.
void keepOwner(int fd, const struct stat& info) {
  if (::fchown(fd, info.st_uid, info.st_gid) == 0) return;
  // Where the group cannot be set either, the copy keeps this user's.
  if (::fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0) return;
}

// The entry the walk ended at, as it is now: a link put there since is not
// the file the run read.
std::optional<FileLook> lookBeneath(const HeldPath& held) {
  struct stat info;
  if (held.error() != 0 ||
      ::fstatat(held.directory(), held.name().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return lookOf(info);
}

std::optional<FileLook> lookOfDescriptor(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return lookOf(info);
}

// How the run holds a file it replaced: for looking at and reading back.
constexpr int kHeldFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// A replaced file as it was at the last look before the rename, with the
// change time its loss of the name gave it: a write since then (another
// program's, through its own handle) makes it differ from what it is at
// the next look. A write in the moment between the last look and this one
// shows in its size or modification time, and the look kept is then the
// one from before, which differs in any case.
FileLook lookAfterRename(int fd, const FileLook& atLastLook) {
  std::optional<FileLook> now = lookOfDescriptor(fd);
  if (!now || now->size != atLastLook.size || now->written != atLastLook.written) return atLastLook;
  return *now;
}

// The copy that took the target's place: the file the name then leads to,
// when it is the copy (nothing when another program was quicker still),
// and how many bytes the run put in it; or, for a copy refused, whether
// the target's ACL was what it could not be given.
struct CopyMade {
  std::optional<FileLook> look;
  std::uint64_t bytes = 0;
  bool accessListNotKept = false;
};

// What the copy keeps of an existing target besides its bytes, before the
// bytes go in: the owner and group (as far as the process may set them),
// the user extended attributes and the access ACL. The owner goes first,
// since a change of owner clears the set-ID bits.
DosStatus keepWhatTheTargetHas(int to, const CopyTarget& target, CopyMade& made) {
  keepOwner(to, target.info);
  copyUserAttributes(target.held.pinnedName(), to);
  made.accessListNotKept = !target.accessList || !keepAccessList(to, *target.accessList);
  return made.accessListNotKept ? fail(dos::kAccessDenied) : DosStatus{};
}

// Writes the copy under a fresh name beside the target, makes it durable
// and renames it over the target, so that the target is at every moment
// either the old file or the whole copy. The copy keeps what the target
// had besides its bytes, every permission bit last; a copy that has no
// target to keep from is made as any new file in the directory is. A
// signal that ends the run meanwhile removes the copy. The last look at
// the target comes right before the rename: nothing slow lies between.
DosStatus copyOver(int from, const CopyTarget& target, const std::function<bool()>& unchanged,
                   CopyMade& made) {
  int directory = target.held.directory();
  const char* name = target.held.name().c_str();
  std::string scratch;
  std::string pinnedScratch;
  int to;
  {
    SignalsHeld held;  // an ending between the two would leave the file behind
    to = createScratch(directory, target.exists ? 0600 : 0666, scratch);
    if (to < 0) return directoryRefusal(statusOfHostError(errno));
    pinnedScratch = target.held.pinnedNameOf(scratch);
    noteMadeFile(pinnedScratch, to);
  }

  DosStatus status = target.exists ? keepWhatTheTargetHas(to, target, made) : DosStatus{};
  if (status.ok()) status = copyBytes(from, to);
  if (status.ok() && target.exists) status = keepMode(to, target.info.st_mode & 07777);
  if (status.ok() && ::fsync(to) != 0) status = statusOfHostError(errno);
  struct stat copy {};
  if (status.ok() && ::fstat(to, &copy) != 0) status = statusOfHostError(errno);
  if (::close(to) != 0 && status.ok()) status = statusOfHostError(errno);
  if (status.ok() && !unchanged()) status = fail(dos::kChangedMeanwhile);
  if (status.ok() && ::renameat(directory, scratch.c_str(), directory, name) != 0)
    status = directoryRefusal(statusOfHostError(errno));
  if (!status.ok()) ::unlinkat(directory, scratch.c_str(), 0);
  forgetFileToRemove(pinnedScratch.c_str());
  if (!status.ok()) return status;
  std::optional<FileLook> now = lookBeneath(target.held);
  if (now && now->sameFile(lookOf(copy))) made.look = now;
  made.bytes = static_cast<std::uint64_t>(copy.st_size);
  syncDirectory(directory);
  return {};
}

// What stands under the lock file's name.
area_lock::Found foundAt(const struct stat& entry) {
  using area_lock::Found;
  if (S_ISLNK(entry.st_mode)) return Found::symbolicLink;
  if (!S_ISREG(entry.st_mode)) return Found::notAFile;
  return entry.st_nlink > 1 ? Found::hardLink : Found::plainFile;
}

}  // namespace

namespace {

DosStatus dosStatusOf(int hostError, bool charDevice) {
  switch (hostError) {
    case ENOENT:
      return fail(dos::kFileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
      return fail(dos::kPathNotFound);
    case EMFILE:
    case ENFILE:
      return fail(dos::kNoFreeHandle);
    case EBADF:
      return fail(dos::kInvalidHandle);
    case ENOMEM:
      return fail(dos::kNotEnoughMemory);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return fail(dos::kDiskFull);
    case EROFS:
      return DosStatus::criticalError({dos::kWriteProtected, false, false});
    case EIO:
      return DosStatus::criticalError({dos::kGeneralFailure, charDevice, charDevice});
    default:  // EACCES, EPERM, EISDIR, ELOOP, ETXTBSY, EBUSY, ENXIO, ...
      return fail(dos::kAccessDenied);
  }
}

// A refusal (EACCES, EPERM) says not whose: the caller tells that.
HostFault hostFaultOf(int hostError) {
  switch (hostError) {
    case ENOSPC:
      return HostFault::diskFull;
    case EDQUOT:
      return HostFault::quotaUsedUp;
    case EMFILE:
    case ENFILE:
      return HostFault::tooManyOpenFiles;
    case EFBIG:
      return HostFault::fileSizeLimit;
    case EROFS:
      return HostFault::readOnlyFileSystem;
    case EISDIR:
      return HostFault::isDirectory;
    default:
      return HostFault::none;
  }
}

}  // namespace

DosStatus statusOfHostError(int hostError, bool charDevice) {
  return dosStatusOf(hostError, charDevice).because(hostFaultOf(hostError));
}

FileLook lookOf(const struct stat& info) {
  auto nanoseconds = [](const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
          nanoseconds(info.st_ctim)};
}

std::string accountName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd record, *found = nullptr;
  if (::getpwuid_r(uid, &record, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return "";
}

namespace {

// "bob (uid 1001)", or "uid 1001" for a uid without an account.
std::string userShown(uid_t uid) {
  std::string name = accountName(uid);
  std::string number = "uid " + std::to_string(uid);
  return name.empty() ? number : name + " (" + number + ")";
}

std::string octalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::optional<StickyOwner> stickyOwnerOf(const std::string& hostPath) {
  struct stat entry, directory;
  if (::lstat(hostPath.c_str(), &entry) != 0 || ::stat(parentOf(hostPath).c_str(), &directory) != 0)
    return std::nullopt;
  uid_t me = ::geteuid();
  if ((directory.st_mode & S_ISVTX) == 0 || me == 0 || entry.st_uid == me || directory.st_uid == me)
    return std::nullopt;
  return StickyOwner{entry.st_uid, accountName(entry.st_uid), directory.st_mode & 07777};
}

// --- Raw calls on a descriptor ----------------------------------------------

DescriptorFile::DescriptorFile(int fd, const struct stat& info)
    : fd_(fd),
      device_(S_ISCHR(info.st_mode)),
      id_(info.st_dev, info.st_ino),
      permissions_(info.st_mode & 07777) {}

DosResult<std::size_t> DescriptorFile::read(std::uint8_t* buffer, std::size_t count) {
  ssize_t n = retryingRead(fd_, buffer, count);
  if (n < 0) return {0, statusOfHostError(errno, device_)};
  return {static_cast<std::size_t>(n), {}};
}

DosResult<std::size_t> DescriptorFile::write(const std::uint8_t* data, std::size_t count) {
  std::size_t stored = writeAll(fd_, data, count);
  return {stored, stored == count ? DosStatus{} : statusOfHostError(errno, device_)};
}

DosStatus DescriptorFile::moveBy(std::int64_t delta) {
  if (::lseek(fd_, static_cast<off_t>(delta), SEEK_CUR) < 0) return statusOfHostError(errno);
  return {};
}

namespace {

// A cut to nothing with bytes before it still marks the file to be written
// out at its close; a close of the file while it is empty spends the mark
// on nothing.
void spendWriteBackMark(int fd) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  int again = ::open(self.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (again >= 0) ::close(again);
}

}  // namespace

// A file that already ends here only has its times set, as the cut would
// set them: ext4 takes a cut to nothing as the start of a rewrite and
// writes the file out when it is closed, which for a work file about to be
// deleted costs more than the whole of a small list's update.
DosStatus DescriptorFile::cutHere() {
  off_t here = ::lseek(fd_, 0, SEEK_CUR);
  if (here < 0) return statusOfHostError(errno);
  struct stat info;
  if (::fstat(fd_, &info) == 0 && info.st_size == here) {
    const struct timespec changedNow[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    if (::futimens(fd_, changedNow) != 0) return statusOfHostError(errno);
    return {};
  }
  if (::ftruncate(fd_, here) != 0) return statusOfHostError(errno);
  if (here == 0) spendWriteBackMark(fd_);
  return {};
}

std::optional<FileLook> DescriptorFile::look() const {
  struct stat info;
  if (::fstat(fd_, &info) != 0) return std::nullopt;
  return lookOf(info);
}

// An interrupted close has closed the descriptor all the same.
DosStatus DescriptorFile::close() {
  if (::close(fd_) != 0 && errno != EINTR) return statusOfHostError(errno, device_);
  return {};
}

// --- Drives -------------------------------------------------------------------

HostFiles::HostFiles(const std::vector<std::string>& environment)
    : lockWaitSeconds_(lockWaitSeconds(environment)),
      copyNotes_(parseHardLinkRule(environmentValue(environment, "MORVAL_HARD_LINKS"))) {
  roots_.emplace(kDriveC, std::string(1, '/'));
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // The first setting of a name counts, as getenv finds it.
    std::optional<std::string> directory =
        environmentValue(environment, std::string("MORVAL_DRIVE_") + letter);
    if (!directory) continue;
    int drive = letter - 'A';
    if (directory->empty())
      roots_.erase(drive);  // an empty setting takes the letter away
    else
      roots_[drive] = absoluteDirectory(*directory);
  }
}

HostFiles::~HostFiles() {
  forgetFilesToRemove();  // the run is over: what it left is its result
  closeAll();             // every byte is out before another run may take the area
  for (const auto& [path, files] : replacedFiles_)
    for (const ReplacedFile& file : files) ::close(file.fd);
  releaseAreaLocks();  // the area is free for the next run
  if (walkStart_) ::close(walkStart_->directory);
}

// Paths in the working directory, and below it, are walked from the
// handle on it that the run takes at its first look at a name; its path
// then is the one the DOS names of the working directory stand for.
const WalkStart* HostFiles::walkStart() const {
  if (!walkStart_) {
    std::optional<std::string> cwd = hostCwd();
    int directory = retryingOpen(".", kDirectoryHandle);
    if (cwd && directory >= 0)
      walkStart_ = WalkStart{*cwd, directory};
    else if (directory >= 0)
      ::close(directory);
  }
  return walkStart_ ? &*walkStart_ : nullptr;
}

std::optional<std::string> HostFiles::workingDirectory() const {
  if (const WalkStart* start = walkStart()) return start->path;
  return hostCwd();
}

HeldPath HostFiles::hold(const std::string& hostPath, bool followLast) {
  return holdPath(hostPath, followLast, walkStart());
}

// The DOS walk's looks at names, beneath the same handle.
HostFiles::Beneath HostFiles::beneath(const std::string& hostPath) {
  const WalkStart* start = walkStart();
  if (!start || !holdsPath(start->path, hostPath)) return {AT_FDCWD, hostPath};
  std::string rest = hostPath.substr(start->path.size());
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  return {start->directory, rest.empty() ? "." : rest};
}

std::optional<std::string> HostFiles::driveRoot(int drive) const {
  auto found = roots_.find(drive);
  if (found == roots_.end()) return std::nullopt;
  return found->second;
}

// The deepest mapped drive whose directory holds the host's current
// directory (the first letter among equals), with that directory's real path.
std::optional<std::pair<int, std::string>> HostFiles::driveHoldingCwd() const {
  auto cwd = workingDirectory();
  if (!cwd) return std::nullopt;
  return driveHolding(*cwd);
}

std::optional<std::pair<int, std::string>> HostFiles::driveHolding(const std::string& cwd) const {
  std::optional<std::pair<int, std::string>> best;
  for (const auto& [drive, root] : roots_) {
    auto real = realPath(root);
    if (!real || !holds(*real, cwd)) continue;
    if (!best || real->size() > best->second.size()) best = {{drive, *real}};
  }
  return best;
}

// The current directory is asked once: the drive that holds it and the
// way below that drive's root are of the same answer.
std::optional<std::vector<std::string>> HostFiles::cwdBelowRoot(int drive) const {
  auto cwd = workingDirectory();
  if (!cwd) return std::nullopt;
  auto holder = driveHolding(*cwd);
  if (!holder || holder->first != drive) return std::nullopt;
  return hostPathParts(cwd->substr(holder->second == "/" ? 0 : holder->second.size()), "/");
}

std::string HostFiles::hostPathOf(const std::string& dosPath) {
  return resolve(dosPath, false).path;
}

int HostFiles::currentDrive() {
  auto holder = driveHoldingCwd();
  return holder ? holder->first : kDriveC;
}

// --- Names --------------------------------------------------------------------

// The raw directory calls the walk of DOS paths makes on this host. Host
// names are the DOS program's bytes as they are, in any letter case, so two
// of them may answer to one DOS name.
struct HostFiles::Directories {
  using String = std::string;
  using Error = int;
  using Attributes = NoAttributes;
  static constexpr bool kWayToCwdDecides = true;

  HostFiles& files;

  static std::string join(const std::string& directory, const std::string& name) {
    return joinPath(directory, name);
  }
  static std::string hostText(std::string_view dosPart) { return std::string(dosPart); }
  static std::optional<std::string> dosText(const std::string& hostName) { return hostName; }
  static bool mayName(std::string_view) { return true; }

  // The file system has no short names of its own.
  std::optional<DirectoryEntry<std::string, int, NoAttributes>> lookExact(
      const std::string& directory, const std::string& dosName, bool) {
    struct stat info;
    Beneath at = files.beneath(joinPath(directory, dosName));
    if (::fstatat(at.directory, at.path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
      return {{0, dosName, NoAttributes{}}};
    if (errno != ENOENT) return {{errno, std::nullopt, NoAttributes{}}};
    return std::nullopt;
  }

  template <class Each>
  int list(const std::string& directory, Each each) {
    Beneath at = files.beneath(directory);
    int fd = retryingOpenAt(at.directory, at.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
    if (fd >= 0 && listing == nullptr) ::close(fd);
    // A directory that may be searched but not listed hides other cases.
    if (listing == nullptr) return errno == EACCES ? 0 : errno;
    while (dirent* item = ::readdir(listing)) {
      std::string name(item->d_name);
      if (name != "." && name != "..") each(name, NoAttributes{});
    }
    ::closedir(listing);
    return 0;
  }

  bool isDirectory(const std::string& path, NoAttributes) {
    struct stat info;
    Beneath at = files.beneath(path);
    return ::fstatat(at.directory, at.path.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
  }
  DosStatus notFound(int error) { return lookupFailure(error); }

  int currentDrive() { return files.currentDrive(); }
  DosResult<std::string> currentDirectory(int drive) { return files.currentDirectory(drive); }
  std::optional<std::string> walkRoot(int drive) { return files.driveRoot(drive); }
  std::optional<std::vector<std::string>> cwdBelowRoot(int drive) {
    return files.cwdBelowRoot(drive);
  }
  bool leadsToCwd(const std::string& path) { return isCurrentDirectory(path); }
};

DosResult<std::string> HostFiles::currentDirectory(int drive) {
  // The walk's seam, held to its contract here where the host defines it.
  static_assert(morval::Directories<Directories>);
  Directories directories{*this};
  return DosPathWalk<Directories>(directories).currentDirectory(drive);
}

HostFiles::HostName HostFiles::resolve(const std::string& dosPath, bool forWriting) {
  Directories directories{*this};
  return HostName(DosPathWalk<Directories>(directories).resolve(dosPath, forWriting));
}

// --- Opening and closing ------------------------------------------------------

// A character device answers only to a DOS device name, and a device name
// only to a character device: a list linked to /dev/zero or /dev/urandom
// would otherwise never end.
DosResult<std::uint16_t> HostFiles::openHost(const HostName& name, int flags, bool device,
                                             mode_t mode) {
  return openBeneath(hold(name.path, (flags & O_NOFOLLOW) == 0), name, flags, device, mode);
}

// The open beneath the directory the walk holds never follows a link: the
// walk followed those on the way, and one put there since is refused.
DosResult<std::uint16_t> HostFiles::openBeneath(const HeldPath& held, const HostName& name,
                                                int flags, bool device, mode_t mode) {
  int access = flags & O_ACCMODE;
  if (held.error() != 0)
    return {0, refusalAt(name.path, access != O_RDONLY, statusOfHostError(held.error()))};
  // Non-blocking, so that a FIFO planted under a file's name cannot hang
  // the open; it is refused below.
  int fd = retryingOpenAt(held.directory(), held.name().c_str(),
                          flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0) return {0, refusalAt(name.path, access != O_RDONLY, statusOfHostError(errno))};
  struct stat info;
  bool looked = ::fstat(fd, &info) == 0;
  bool acceptable = looked && (device ? S_ISCHR(info.st_mode) : S_ISREG(info.st_mode));
  // A name made here was judged by its directory before it was made.
  std::optional<LinkOnWay> refusedLink;
  if (acceptable && (flags & O_CREAT) == 0) refusedLink = held.linkRefusedFor(info.st_uid);
  if (!acceptable || refusedLink || fd > 0xFFFF) {
    DosStatus refused = fd > 0xFFFF ? fail(dos::kNoFreeHandle).because(HostFault::tooManyOpenFiles)
                        : looked && !device && !acceptable ? notAFile(info)
                                                           : fail(dos::kAccessDenied);
    if (refusedLink) noteRefusedLink(name.path, *refusedLink, info.st_uid);
    ::close(fd);
    return {0, refused};
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  refusedLinks_.erase(name.path);  // a refusal before is no cause of a later failure

  OpenFile file(DescriptorFile(fd, info));
  file.drive = name.drive;
  file.deviceWord = name.deviceWord;
  file.readable = access == O_RDONLY || access == O_RDWR;
  file.writable = access == O_WRONLY || access == O_RDWR;
  auto handle = static_cast<std::uint16_t>(fd);
  add(handle, std::move(file));
  return {handle, {}};
}

// A DOS device name is a device in every directory, never a disk file:
// the host's character device of that name in the directory, or for NUL
// the host's null device. Without one, the device is not there.
HostFiles::HostName HostFiles::deviceNode(HostName name, const std::string& dosPath) {
  struct stat info;
  bool node = name.exists && ::stat(name.path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
  name.deviceWord = dosDeviceWord(dosPath);
  if (!node && name.deviceWord == dos::kNulDeviceWord) {
    name.path = "/dev/null";
    node = true;
  }
  name.exists = node;
  return name;
}

DosResult<std::uint16_t> HostFiles::openDevice(const HostName& name, int flags) {
  if (!name.exists) return {0, fail(dos::kFileNotFound)};
  return openHost(name, flags, true);
}

DosResult<std::uint16_t> HostFiles::open(const std::string& path, std::uint8_t access) {
  flushAll();
  static constexpr int kModes[] = {O_RDONLY, O_WRONLY, O_RDWR};
  int mode = access & 0x07;
  if (mode > 2) return DosResult<std::uint16_t>{0, fail(dos::kInvalidAccessCode)};
  bool writing = mode != 0;
  HostName name = resolve(path, writing);
  if (!name.status.ok()) return DosResult<std::uint16_t>{0, name.status};
  if (auto refused = refusedByAreaLock(name.path, writing)) return {0, *refused};
  bool device = namesDosDevice(path);
  if (device) name = deviceNode(name, path);
  if (!name.exists) return DosResult<std::uint16_t>{0, fail(dos::kFileNotFound)};
  if (writing && !device) {
    forgetReadFile(name.path);
    SignalsHeld held;  // a file made and not yet noted would outlive an ending
    return asWorkFile(openForWriting(name, kModes[mode]), name.path);
  }
  DosResult<std::uint16_t> opened = openHost(name, kModes[mode], device);
  if (opened.ok() && !writing) noteOpenedForReading(name.path, opened.value);
  return opened;
}

DosResult<std::uint16_t> HostFiles::create(const std::string& path, std::uint8_t) {
  flushAll();
  HostName name = resolve(path, true);
  if (!name.status.ok()) return DosResult<std::uint16_t>{0, name.status};
  if (auto refused = refusedByAreaLock(name.path)) return {0, *refused};
  DosResult<std::uint16_t> created;
  struct stat entry;
  HeldPath held = hold(name.path, false);
  if (namesDosDevice(path))
    created = openDevice(deviceNode(name, path), O_RDWR);
  else if (held.error() == 0 &&
           ::fstatat(held.directory(), held.name().c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
           readOnlyToDos(entry))
    created = {0, fail(dos::kAccessDenied).because(HostFault::fileRefused)};
  else {
    SignalsHeld signalsHeld;  // a file made and not yet noted would outlive an ending
    created = asWorkFile(createAfresh(held, name, O_RDWR), name.path);
  }
  forgetReadFile(name.path);
  if (created.status.error == dos::kDiskFull)
    created.status = fail(dos::kDirectoryFull).because(created.status.fault);
  return created;
}

// An existing file is written in place only when it is a plain file of one
// name that this user may write and make no more readable than the files
// being read; anything else under the name is replaced by a new file, where
// the directory lets this user remove it (a work file that another user
// left, not writable to this one, is made anew).
DosResult<std::uint16_t> HostFiles::openForWriting(const HostName& name, int flags) {
  HeldPath held = hold(name.path, false);
  if (held.error() != 0) return {0, statusOfHostError(held.error())};
  struct stat entry;
  if (::fstatat(held.directory(), held.name().c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return {0, statusOfHostError(errno)};
  if (readOnlyToDos(entry)) return {0, fail(dos::kAccessDenied).because(HostFault::fileRefused)};
  if (!S_ISREG(entry.st_mode) || entry.st_nlink > 1) return createAfresh(held, name, flags);
  DosResult<std::uint16_t> opened = openBeneath(held, name, flags, false);
  if (!opened.ok() && opened.status.error == dos::kAccessDenied && !refusedLinks_.count(name.path))
    return createAfresh(held, name, flags);
  if (!opened.ok()) return opened;
  OpenFile& file = *find(opened.value);
  struct stat now;
  // A link made between the look and the open counts too, and so does a
  // read-only file put there since.
  if (::fstat(file.host.fd(), &now) == 0 && now.st_nlink == 1 && !readOnlyToDos(now) &&
      narrowedToWorkFileMode(file))
    return opened;
  discard(opened.value);
  return createAfresh(held, name, flags);
}

// Every file the run writes is a work file that it creates or writes afresh
// (BUILD.ZK, MORVAL.TMP): a signal that ends the run removes it. The caller
// holds the signals from before the file is made.
DosResult<std::uint16_t> HostFiles::asWorkFile(DosResult<std::uint16_t> opened,
                                               const std::string& path) {
  if (opened.ok()) noteMadeFile(path, find(opened.value)->host.fd());
  return opened;
}

DosResult<std::uint16_t> HostFiles::createAfresh(const HeldPath& held, const HostName& name,
                                                 int flags) {
  if (held.error() != 0) return {0, statusOfHostError(held.error())};
  if (std::optional<LinkOnWay> link = held.linkRefusedFor(held.directoryOwner().value_or(0))) {
    noteRefusedLink(name.path, *link, held.directoryOwner().value_or(0));
    return {0, fail(dos::kAccessDenied)};
  }
  if (::unlinkat(held.directory(), held.name().c_str(), 0) != 0 && errno != ENOENT)
    return {0, directoryRefusal(statusOfHostError(errno))};
  return openBeneath(held, name, flags | O_CREAT | O_EXCL, false, workFileMode());
}

// The permission bits every file open for reading has. The owner keeps
// the right to write: a work file made read-only after a read-only list
// would refuse every later run, long after the list is writable again.
mode_t HostFiles::readersPermissions() const {
  mode_t bits = 0777;
  for (const auto& [handle, file] : openFiles())
    if (file.readable && !file.writable && !file.host.device())
      bits &= file.host.permissions() | S_IWUSR;
  return bits;
}

mode_t HostFiles::workFileMode() const { return 0666 & ~currentUmask() & readersPermissions(); }

bool HostFiles::narrowedToWorkFileMode(const OpenFile& file) {
  mode_t allowed = readersPermissions();
  mode_t permissions = file.host.permissions();
  if ((permissions & 0777 & ~allowed) == 0) return true;
  return ::fchmod(file.host.fd(), permissions & allowed) == 0;
}

// --- The area lock ------------------------------------------------------------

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
  if (areaLock_ == area_lock::Hold::held)
    removeStaleScratchFiles();
  else
    releaseAreaLocks();  // a run that may not use the area keeps none of it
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
  if (mayMakeLockFile_) fd = retryingOpen(name, O_RDWR | O_CREAT | O_EXCL | kFlags, 0666);
  if (fd < 0 && (errno == EEXIST || !mayMakeLockFile_)) {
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

// --- What the command interpreter needs --------------------------------------

DosStatus HostFiles::deleteFile(const std::string& path) {
  flushAll();
  HostName name = resolve(path, true);
  if (!name.status.ok()) return name.status;
  if (auto refused = refusedByAreaLock(name.path)) return *refused;
  if (namesDosDevice(path)) return fail(dos::kAccessDenied);  // a device is no file
  if (!name.exists) return fail(dos::kFileNotFound);
  HeldPath held = hold(name.path, false);
  if (held.error() != 0) return statusOfHostError(held.error());
  if (std::optional<LinkOnWay> link = held.linkRefusedFor(held.directoryOwner().value_or(0))) {
    noteRefusedLink(name.path, *link, held.directoryOwner().value_or(0));
    return fail(dos::kAccessDenied);
  }
  struct stat info;
  if (::fstatat(held.directory(), held.name().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(info.st_mode)) return notAFile(info);
    if (readOnlyToDos(info)) return fail(dos::kAccessDenied).because(HostFault::fileRefused);
  }
  if (::unlinkat(held.directory(), held.name().c_str(), 0) != 0)
    return directoryRefusal(statusOfHostError(errno));
  forgetReadFile(name.path);
  forgetFileToRemove(name.path.c_str());
  return {};
}

DosStatus HostFiles::mayWrite(const std::string& dosPath, WriteBy how) {
  HostName name = resolve(dosPath, true);
  if (!name.status.ok()) return name.status;
  if (auto refused = refusedByAreaLock(name.path)) return *refused;
  if (namesDosDevice(dosPath)) return {};
  HeldPath held = hold(name.path, false);
  if (held.error() != 0) return statusOfHostError(held.error());
  if (std::optional<LinkOnWay> link = held.linkRefusedFor(held.directoryOwner().value_or(0))) {
    noteRefusedLink(name.path, *link, held.directoryOwner().value_or(0));
    return fail(dos::kAccessDenied);
  }
  struct stat entry;
  bool there = name.exists &&
               ::fstatat(held.directory(), held.name().c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
  if (there && S_ISDIR(entry.st_mode)) return notAFile(entry);
  if (there && readOnlyToDos(entry))
    return fail(dos::kAccessDenied).because(HostFault::fileRefused);
  bool fileAllows = !there || !S_ISREG(entry.st_mode) ||
                    ::faccessat(held.directory(), held.name().c_str(), W_OK, AT_EACCESS) == 0;
  // A copy goes over a file only where the file allows it; a work file
  // that this user may not write is made anew, which its directory must allow.
  if (!fileAllows && how == WriteBy::copyOver)
    return refusalAt(name.path, true, statusOfHostError(errno));
  if (there && fileAllows && how == WriteBy::inPlace) return {};
  if (::faccessat(held.directory(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    return directoryRefusal(statusOfHostError(errno));
  // A sticky directory lets only the owners remove a name.
  if (there && stickyOwnerOf(name.path)) return directoryRefusal(statusOfHostError(EPERM));
  return {};
}

DosStatus HostFiles::replaceWithCopy(const std::string& source, const std::string& destination) {
  flushAll();
  HostName from = resolve(source, false);
  if (!from.status.ok()) return from.status;
  if (!from.exists) return fail(dos::kFileNotFound);
  HostName to = resolve(destination, true);
  if (!to.status.ok()) return to.status;
  if (auto refused = refusedByAreaLock(to.path)) return *refused;

  HeldPath held = hold(from.path, true);
  if (held.error() != 0) return refusalAt(from.path, false, statusOfHostError(held.error()));
  int in = retryingOpenAt(held.directory(), held.name().c_str(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (in < 0) return refusalAt(from.path, false, statusOfHostError(errno));
  struct stat info;
  DosStatus status;
  if (::fstat(in, &info) != 0)
    status = fail(dos::kAccessDenied);
  else if (!S_ISREG(info.st_mode))
    status = notAFile(info);
  else if (std::optional<LinkOnWay> link = held.linkRefusedFor(info.st_uid)) {
    noteRefusedLink(from.path, *link, info.st_uid);
    status = fail(dos::kAccessDenied);
  }
  CopyTarget target = status.ok() ? copyTarget(hold(to.path, true)) : CopyTarget{};
  if (status.ok()) status = target.status;
  if (target.refusedLink) noteRefusedLink(to.path, *target.refusedLink, target.info.st_uid);
  // A list with bytes after its end mark keeps them: the copy holds only
  // what was read before the mark.
  if (status.ok() && target.exists &&
      holdsBytesAfterEndMark({target.info.st_dev, target.info.st_ino}))
    status = fail(dos::kAccessDenied);
  nlink_t names = target.exists ? target.info.st_nlink : 1;
  if (status.ok() && copyNotes_.refusesOtherNames(destination, names))
    status = fail(dos::kAccessDenied);
  // The file about to be replaced stays open, so that a write into it
  // after the rename is still seen by the next copy over the name.
  int onTarget =
      status.ok() && target.exists
          ? retryingOpenAt(target.held.directory(), target.held.name().c_str(), kHeldFlags)
          : -1;
  CopyMade made;
  ChangeSeen seen;
  if (status.ok())
    status = copyOver(
        in, target,
        [&] {
          seen = changeSince(to.path, target.held, onTarget);
          return !seen.atName && seen.written == nullptr;
        },
        made);
  if (made.accessListNotKept) copyNotes_.refusedForAccessList(destination);
  if (status.ok()) copyNotes_.replaced(destination, names);
  ::close(in);
  if (status.ok()) noteReplaced(to.path, made.look, made.bytes);
  if (status.ok() && onTarget >= 0) {
    replacedFiles_[to.path].push_back(
        {onTarget, lookAfterRename(onTarget, *seen.target), source, destination});
    onTarget = -1;
  }
  if (onTarget >= 0) ::close(onTarget);
  if (status.error == dos::kChangedMeanwhile) tellChange(seen, to.path, destination, target.held);
  return status;
}

// What changed since the run's reads: the name (or the file about to be
// replaced, when it is not the one the name leads to), and the files the
// run's earlier copies replaced under it.
HostFiles::ChangeSeen HostFiles::changeSince(const std::string& hostPath, const HeldPath& held,
                                             int onTarget) const {
  ChangeSeen seen;
  std::optional<FileLook> onName = lookBeneath(held);
  if (onTarget >= 0) seen.target = lookOfDescriptor(onTarget);
  seen.atName = !stillAsRead(hostPath, onName) || (onTarget >= 0 && seen.target != onName);
  auto replaced = replacedFiles_.find(hostPath);
  if (replaced == replacedFiles_.end()) return seen;
  for (auto file = replaced->second.rbegin(); file != replaced->second.rend(); ++file)
    if (lookOfDescriptor(file->fd) != file->look) {
      seen.written = &*file;
      break;
    }
  return seen;
}

// A copy refused after the run's own copy had taken the name: what stands
// at the name now. Bytes another program wrote into the file the run had
// replaced are put back, unless the name changed too, which they would
// undo.
void HostFiles::tellChange(const ChangeSeen& seen, const std::string& hostPath,
                           const std::string& destination, const HeldPath& held) {
  auto replaced = replacedFiles_.find(hostPath);
  if (replaced == replacedFiles_.end() || replaced->second.empty()) return;
  using Kind = CopyNote::Kind;
  const ReplacedFile& earlier = seen.written ? *seen.written : replaced->second.back();
  std::optional<FileLook> onName = lookBeneath(held);
  const FileLook* ownCopy = readNote(hostPath);
  Kind kind = onName && ownCopy && onName->sameFile(*ownCopy) ? Kind::changedAfterOwnCopy
                                                              : Kind::otherFileInPlace;
  if (seen.written && seen.atName)
    kind = Kind::changedBothWays;
  else if (seen.written)
    kind = putBack(*seen.written, hostPath).ok() ? Kind::putBack : Kind::notPutBack;
  copyNotes_.changedAfterOwnCopy(kind, destination, earlier.source);
}

// Puts a replaced file's bytes back at the name, as one more copy over it:
// the name must still hold the run's copy, and the file must not change
// while its bytes are copied (a writer still at it is waited out a few
// times).
DosStatus HostFiles::putBack(const ReplacedFile& file, const std::string& hostPath) {
  CopyTarget target = copyTarget(hold(hostPath, true));
  if (!target.status.ok()) return target.status;
  DosStatus status = fail(dos::kChangedMeanwhile);
  for (int attempt = 0; attempt < 3 && status.error == dos::kChangedMeanwhile; ++attempt) {
    std::optional<FileLook> before = lookOfDescriptor(file.fd);
    if (!before || ::lseek(file.fd, 0, SEEK_SET) != 0) return fail(dos::kAccessDenied);
    CopyMade made;
    auto nameUnchanged = [&] { return stillAsRead(hostPath, lookBeneath(target.held)); };
    status = copyOver(
        file.fd, target, [&] { return nameUnchanged() && lookOfDescriptor(file.fd) == before; },
        made);
    if (status.ok()) noteReplaced(hostPath, made.look, made.bytes);
    if (!status.ok() && !nameUnchanged()) break;
  }
  return status;
}

// A run that failed before its last copy: a write into a file one of its
// copies replaced, which that later copy would have seen, is put back at
// the name now, unless the name changed as well.
void HostFiles::putBackWhatNoCopyLookedAt() {
  for (const auto& [hostPath, files] : replacedFiles_) {
    auto written = std::find_if(files.rbegin(), files.rend(), [](const ReplacedFile& file) {
      return lookOfDescriptor(file.fd) != file.look;
    });
    if (written == files.rend() || !stillAsRead(hostPath, lookBeneath(hold(hostPath, true))))
      continue;
    CopyNote::Kind kind = putBack(*written, hostPath).ok() ? CopyNote::Kind::putBackAfterFailure
                                                           : CopyNote::Kind::notPutBackAfterFailure;
    copyNotes_.changedAfterOwnCopy(kind, written->destination, written->source);
  }
}

// --- The area's own files -----------------------------------------------------

namespace {

FileDate localDateOf(time_t when) {
  struct tm local {};
  if (::localtime_r(&when, &local) == nullptr) return {};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// What a link in the area leads to, walked as a call that opens it walks it;
// not found when it leads nowhere or the link rule keeps the run from its file.
NameLook linkedFileLook(const char* name) {
  HeldPath held = holdPath(name, true);
  struct stat info;
  if (held.error() != 0 ||
      ::fstatat(held.directory(), held.name().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      held.linkRefusedFor(info.st_uid))
    return {};
  return {true, info.st_mode, static_cast<std::uint64_t>(info.st_size), info.st_mtime};
}

}  // namespace

DosResult<std::vector<AreaFile>> HostFiles::filesInArea() {
  // The listing is no DOS call: a refusal is told by its error code alone.
  if (auto refused = refusedByAreaLock("./.", false)) return {{}, fail(refused->error)};
  DIR* listing = ::opendir(".");
  if (listing == nullptr) return {{}, statusOfHostError(errno)};
  // What the listing says is a directory, a device or the like needs no look.
  std::vector<std::string> names;
  while (dirent* item = ::readdir(listing))
    if (item->d_type == DT_REG || item->d_type == DT_LNK || item->d_type == DT_UNKNOWN)
      names.emplace_back(item->d_name);
  std::vector<NameLook> looks = looksBeneath(::dirfd(listing), names);
  ::closedir(listing);
  std::vector<AreaFile> files;
  files.reserve(names.size());
  for (std::size_t i : byteOrderOf(names)) {
    NameLook look = looks[i];
    if (look.found && S_ISLNK(look.mode)) look = linkedFileLook(names[i].c_str());
    if (!look.found || !S_ISREG(look.mode)) continue;
    // The host matches DOS names against its names' bytes as they are.
    files.push_back({names[i], std::move(names[i]), look.size, localDateOf(look.modified)});
  }
  return {std::move(files), {}};
}

DosStatus HostFiles::unchangedSinceRead(const std::string& path) {
  HostName name = resolve(path, true);
  if (!name.status.ok()) return {};
  // The name looked at as the open did, following a link.
  std::optional<FileLook> now = lookBeneath(hold(name.path, true));
  if (now &&
      holdsBytesAfterEndMark({static_cast<dev_t>(now->volume), static_cast<ino_t>(now->file)}))
    return fail(dos::kAccessDenied);
  if (stillAsRead(name.path, now)) return {};
  return fail(dos::kChangedMeanwhile);
}

// --- The link rule ------------------------------------------------------------

void HostFiles::noteRefusedLink(const std::string& hostPath, const LinkOnWay& link, uid_t owner) {
  refusedLinks_[hostPath] = {link, owner};
}

std::optional<std::string> HostFiles::linkRefusal(const std::string& hostPath) const {
  auto found = refusedLinks_.find(hostPath);
  if (found == refusedLinks_.end()) return std::nullopt;
  const auto& [link, owner] = found->second;
  return "it is reached through the symbolic link " + link.path + ", owned by " +
         userShown(link.owner) + ", which leads to what " + userShown(owner) +
         " owns; morval follows a link only where its owner is the user running it, root or the "
         "owner of what it leads to";
}

}  // namespace morval

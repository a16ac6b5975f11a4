#include "platform/host_files-posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_names.h"
#include "platform/ending_signals-posix.h"
#include "platform/held_path-posix.h"
#include "platform/host_errors-posix.h"
#include "platform/host_files_parts-posix.h"
#include "platform/host_settings.h"
#include "platform/write_all-posix.h"

namespace morval {

using namespace posix_files;

namespace {

mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

FileLook lookOf(const struct stat& info) {
  auto nanoseconds = [](const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
          nanoseconds(info.st_ctim)};
}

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
// --- The files' life ------------------------------------------------------------

HostFiles::HostFiles(const std::vector<std::string>& environment)
    : roots_(driveRoots(environment)),
      lockWaitSeconds_(lockWaitSeconds(environment)),
      copyNotes_(parseHardLinkRule(environmentValue(environment, "MORVAL_HARD_LINKS"))) {}

HostFiles::~HostFiles() {
  forgetFilesToRemove();  // the run is over: what it left is its result
  closeAll();             // every byte is out before another run may take the area
  for (const auto& [path, files] : replacedFiles_)
    for (const ReplacedFile& file : files) ::close(file.fd);
  releaseAreaLocks();  // the area is free for the next run
  if (walkStart_) ::close(walkStart_->directory);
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

// A name is made or removed in the directory the walk holds, which the
// link rule must let the directory's owner reach.
std::optional<DosStatus> HostFiles::refusedNameChange(const HeldPath& held,
                                                      const std::string& hostPath) {
  if (held.error() != 0) return statusOfHostError(held.error());
  uid_t owner = held.directoryOwner().value_or(0);
  if (std::optional<LinkOnWay> link = held.linkRefusedFor(owner)) {
    noteRefusedLink(hostPath, *link, owner);
    return fail(dos::kAccessDenied);
  }
  return std::nullopt;
}

DosResult<std::uint16_t> HostFiles::createAfresh(const HeldPath& held, const HostName& name,
                                                 int flags) {
  if (auto refused = refusedNameChange(held, name.path)) return {0, *refused};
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
// --- What the command interpreter needs --------------------------------------

DosStatus HostFiles::deleteFile(const std::string& path) {
  flushAll();
  HostName name = resolve(path, true);
  if (!name.status.ok()) return name.status;
  if (auto refused = refusedByAreaLock(name.path)) return *refused;
  if (namesDosDevice(path)) return fail(dos::kAccessDenied);  // a device is no file
  if (!name.exists) return fail(dos::kFileNotFound);
  HeldPath held = hold(name.path, false);
  if (auto refused = refusedNameChange(held, name.path)) return *refused;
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
  if (auto refused = refusedNameChange(held, name.path)) return *refused;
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

// The POSIX file layer's copy over a file: made beside it, made durable
// and renamed into place, keeping the file's owner, modes, extended
// attributes and access list, refused when another program changed the
// file since the run read it, and put back when one wrote into a file the
// run's copy had replaced.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#if __has_include(<sys/xattr.h>)
#include <sys/xattr.h>
#endif

#if __has_include(<linux/fs.h>)
#include <linux/fs.h>  // FICLONE
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>

#include "platform/ending_signals-posix.h"
#include "platform/host_errors-posix.h"
#include "platform/host_files-posix.h"
#include "platform/host_files_parts-posix.h"
#include "platform/write_all-posix.h"

namespace morval {

using namespace posix_files;

namespace {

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

}  // namespace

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
}  // namespace morval

/*
 * Puts system calls and the refusals that follow from them into one shape for the rest of the
 * layer. A caller turns a failed call's errno into a DosStatus, then passes it through refusalAt
 * or directoryRefusal, which add whether the file or its directory refused. Both leave alone a
 * status that isn't access denied or already carries a fault, so the first explanation stands.
 */
#include "platform/host_files_parts-posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ending_signals-posix.h"
#include "platform/host_files-posix.h"

namespace morval::posix_files {

std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int retryingOpen(const char* path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int retryingOpenAt(int directory, const char* name, int flags, mode_t mode) {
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

// Compares device and inode, so different spellings of one directory match; a failed stat counts
// as no match.
bool isCurrentDirectory(const std::string& directory) {
  struct stat there, here;
  return ::stat(directory.c_str(), &there) == 0 && ::stat(".", &here) == 0 &&
         there.st_dev == here.st_dev && there.st_ino == here.st_ino;
}

bool readOnlyToDos(const struct stat& entry) {
  // One write bit of the three is enough to be writable: mode 0444 is read-only, 0464 is not.
  return S_ISREG(entry.st_mode) && (entry.st_mode & 0222) == 0;
}

DosStatus notAFile(const struct stat& info) {
  return fail(dos::kAccessDenied)
      .because(S_ISDIR(info.st_mode) ? HostFault::isDirectory : HostFault::notRegularFile);
}

DosStatus refusalAt(const std::string& path, bool writing, DosStatus status) {
  if (status.error != dos::kAccessDenied || status.fault != HostFault::none) return status;
  struct stat entry;
  // lstat sees a dangling link as present, while faccessat follows it and fails, so the refusal is
  // told as the file's.
  bool there = ::lstat(path.c_str(), &entry) == 0;
  if (there && (readOnlyToDos(entry) ||
                ::faccessat(AT_FDCWD, path.c_str(), writing ? W_OK : R_OK, AT_EACCESS) != 0))
    return status.because(HostFault::fileRefused);
  return status.because(HostFault::directoryRefused);
}

DosStatus directoryRefusal(DosStatus status) {
  if (status.error != dos::kAccessDenied || status.fault != HostFault::none) return status;
  return status.because(HostFault::directoryRefused);
}

void noteMadeFile(const std::string& path, int fd) {
  struct stat made;
  // The identity comes from the descriptor, so it is the made file's even if the path leads
  // elsewhere by now.
  if (::fstat(fd, &made) == 0) noteFileToRemove(path.c_str(), made.st_dev, made.st_ino);
}

std::optional<FileLook> lookBeneath(const HeldPath& held) {
  struct stat info;
  if (held.error() != 0 ||
      ::fstatat(held.directory(), held.name().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return lookOf(info);
}

}  // namespace morval::posix_files

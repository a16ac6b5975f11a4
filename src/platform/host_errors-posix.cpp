/*
 * Turns errno values into DOS outcomes through two separate switches, one choosing the DOS status
 * and one the host's own reason, which statusOfHostError joins into a single DosStatus. The
 * account lookups turn a uid into text for messages. Nothing here reads errno, so a caller passes
 * in the number it saved.
 */
#include "platform/host_errors-posix.h"

#include <pwd.h>

#include <cerrno>
#include <vector>

namespace morval {

namespace {

DosStatus fail(std::uint16_t code) { return DosStatus::fail(code); }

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
    // These three share one DOS code, and hostFaultOf tells them apart again: EDQUOT leaves as
    // kDiskFull with quotaUsedUp.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return fail(dos::kDiskFull);
    case EROFS:
      return DosStatus::criticalError({dos::kWriteProtected, false, false});
    case EIO:
      // Only EIO depends on charDevice.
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

std::string accountName(uid_t uid) {
  // Holds the strings that record points to, so the name is copied out before the buffer goes.
  std::vector<char> buffer(16384);
  struct passwd record, *found = nullptr;
  // A zero return with found still null means no such account; a failed lookup, such as ERANGE for
  // an oversized record, also gives "".
  if (::getpwuid_r(uid, &record, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return "";
}

std::string userShown(uid_t uid) {
  std::string name = accountName(uid);
  std::string number = "uid " + std::to_string(uid);
  return name.empty() ? number : name + " (" + number + ")";
}

}  // namespace morval

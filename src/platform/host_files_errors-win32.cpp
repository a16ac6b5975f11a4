// The Windows file layer's errors: the DOS outcome of a Windows error
// code, and what the host can tell of why it would not give a file (the
// program holding it open, through Restart Manager).
#include <windows.h>
// Restart Manager takes its types from windows.h.
#include <restartmanager.h>

#include <vector>

#include "platform/host_files-win32.h"
#include "platform/host_files_parts-win32.h"

namespace morval {

// The helpers the parts of the file layer share.
using namespace windows_files;

namespace {

// The processes Restart Manager names as holding a file open.
std::vector<RM_PROCESS_INFO> processesHolding(const std::wstring& path) {
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if (RmStartSession(&session, 0, key) != ERROR_SUCCESS) return {};
  std::vector<RM_PROCESS_INFO> info;
  LPCWSTR files[] = {path.c_str()};
  UINT needed = 0, count = 0;
  DWORD reasons = 0;
  if (RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS &&
      RmGetList(session, &needed, &count, nullptr, &reasons) == ERROR_MORE_DATA && needed > 0) {
    info.resize(needed);
    count = needed;
    if (RmGetList(session, &needed, &count, info.data(), &reasons) == ERROR_SUCCESS)
      info.resize(count);
    else
      info.clear();
  }
  RmEndSession(session);
  return info;
}

// The program holding a file open, if Windows can name one.
std::wstring holderOf(const std::wstring& path) {
  std::vector<RM_PROCESS_INFO> holders = processesHolding(path);
  return holders.empty() ? L"" : holders.front().strAppName;
}

// Whether a handle of another program is open on the file: it then
// refuses one that shares nothing.
bool heldOpenElsewhere(const std::wstring& path) {
  HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

namespace windows_files {

// Looking a name up failed (0: it is not there): the path is broken.
DosStatus lookupFailure(DWORD error) {
  if (error == 0 || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
      error == ERROR_DIRECTORY)
    return fail(dos::kPathNotFound);
  return statusOfWindowsError(error);
}

// What a refusal by the attributes was: a directory where a file is
// expected, else a file that may not be written (read-only, or a link).
HostFault refusalOf(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? HostFault::isDirectory : HostFault::fileRefused;
}

// Another process with the file open, if Windows can name one.
std::optional<long> otherProcessHolding(const std::wstring& path) {
  for (const RM_PROCESS_INFO& holder : processesHolding(path))
    if (holder.Process.dwProcessId != GetCurrentProcessId())
      return static_cast<long>(holder.Process.dwProcessId);
  return std::nullopt;
}

}  // namespace windows_files

DosStatus statusOfWindowsError(DWORD error, bool charDevice) {
  // Windows kept the DOS numbers: 13h-1Fh are the critical errors, their
  // critical code the number less 13h (write-protected, not ready, ...).
  if (error >= dos::kFirstCriticalExtendedError && error <= dos::kLastCriticalExtendedError)
    return DosStatus::criticalError(
        {static_cast<std::uint8_t>(error - dos::kFirstCriticalExtendedError), charDevice,
         charDevice});
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return fail(dos::kFileNotFound);
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return fail(dos::kPathNotFound);
    case ERROR_TOO_MANY_OPEN_FILES:
      return fail(dos::kNoFreeHandle).because(HostFault::tooManyOpenFiles);
    case ERROR_INVALID_HANDLE:
      return fail(dos::kInvalidHandle);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return fail(dos::kNotEnoughMemory);
    case ERROR_INVALID_DRIVE:
      return fail(dos::kInvalidDrive);
    case ERROR_SHARING_VIOLATION:
      return fail(dos::kSharingViolation);
    case ERROR_LOCK_VIOLATION:
      return fail(dos::kLockViolation);
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return fail(dos::kDiskFull).because(HostFault::diskFull);
    case ERROR_FILE_TOO_LARGE:
      return fail(dos::kDiskFull).because(HostFault::fileSizeLimit);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return fail(dos::kFileExists);
    case ERROR_IO_DEVICE:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
      return DosStatus::criticalError({dos::kGeneralFailure, charDevice, charDevice});
    default:  // access denied, a link that leads nowhere, ...
      return fail(dos::kAccessDenied);
  }
}

HostRefusal HostFiles::whyRefused(const std::string& dosPath) {
  DosPath split = splitDosPath(dosPath);
  int drive = split.drive < 0 ? currentDrive() : split.drive;
  if (!driveRoot(drive)) return {HostRefusal::Kind::noDrive, L""};
  if (namesDosDevice(dosPath)) return {};
  HostName name = resolve(dosPath, false);
  if (!name.status.ok() || !name.exists) return {};
  DWORD attributes = calls().getFileAttributes(name.path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) attributes = name.attributes;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {HostRefusal::Kind::directory, L""};
  if (attributes & FILE_ATTRIBUTE_READONLY) return {HostRefusal::Kind::readOnly, L""};
  if (heldOpenElsewhere(name.path))
    return {HostRefusal::Kind::heldOpen, holderOf(withoutLongPathPrefix(name.path))};
  return {};
}

}  // namespace morval

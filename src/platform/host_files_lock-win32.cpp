// The Windows file layer's area lock: a directory handle that a second run
// cannot open alongside, then a LockFileEx lock on the area's lock file
// (area_lock.h).
#include <chrono>

#include "platform/host_files-win32.h"
#include "platform/host_files_parts-win32.h"

namespace morval {

// The helpers the parts of the file layer share.
using namespace windows_files;

namespace {

std::wstring lockFileName() {
  return {area_lock::kLockFileName, area_lock::kLockFileName + sizeof area_lock::kLockFileName - 1};
}

// What stands under the lock file's name.
area_lock::Found foundOf(DWORD attributes, DWORD links) {
  using area_lock::Found;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Found::symbolicLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Found::notAFile;
  return links > 1 ? Found::hardLink : Found::plainFile;
}

}  // namespace

namespace windows_files {

// A name in the area (the current directory) as a full path in the form
// that passes the 260-character limit.
std::wstring inArea(const std::wstring& name) { return withLongPathPrefix(fullPath(name)); }

}  // namespace windows_files

DosStatus HostFiles::takeAreaLock(bool writes) {
  using area_lock::Hold;
  // Once let go, the area is read without its locks (the cause line looks
  // at the list) and never written.
  if (areaLetGo_) return writes ? fail(dos::kAccessDenied) : DosStatus{};
  if (!areaLock_) {
    auto goesOn = [this](double waited) {
      return !lockWait_ ||
             lockWait_(waited, [] { return otherProcessHolding(inArea(lockFileName())); });
    };
    areaLock_ = area_lock::takeInOrder(
        {[this] { return lockDirectory(); }, [this] { return lockLockFile(); }},
        std::chrono::milliseconds(lockWaitMs_), goesOn);
    // The directory handle is the lock only runs of morval take.
    if (areaLock_ == Hold::timedOut)
      areaHolder_ = {otherProcessHolding(inArea(lockFileName())), "",
                     areaDirectory_ == INVALID_HANDLE_VALUE};
    if (areaLock_ != Hold::held)
      releaseAreaLocks();  // a run that may not use the area keeps none of it
    else if (writesInArea_)
      removeStaleScratch();  // a trial or a check writes nothing, not even to tidy
  }
  switch (*areaLock_) {
    case Hold::held:
      return {};
    case Hold::unlocked:
      areaLock_.reset();  // not another run: the calls themselves decide
      return {};
    case Hold::timedOut:
      return fail(dos::kLockViolation);
    case Hold::refused:
      return fail(dos::kAccessDenied);
  }
  return {};
}

std::optional<std::string> HostFiles::areaHolder() const {
  if (areaLock_ != area_lock::Hold::timedOut) return std::nullopt;
  return area_lock::holderText(areaHolder_);
}

std::optional<std::string> HostFiles::areaRefusal() const {
  if (areaLock_ != area_lock::Hold::refused) return std::nullopt;
  return area_lock::refusalReason(lockFileFound_);
}

// A handle on the current directory that asks to add files and lets no
// other handle ask the same: a second run cannot open it until this one
// ends, while the board, Explorer and the process's own current-directory
// handle, which do not ask to add files through a handle, are not hindered.
area_lock::Try HostFiles::lockDirectory() {
  using area_lock::Try;
  areaDirectory_ =
      CreateFileW(inArea(L".").c_str(), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (areaDirectory_ != INVALID_HANDLE_VALUE) return Try::taken;
  // Anything but another run (a file system without directory handles, a
  // directory this user may not write) gives no lock to wait for.
  return GetLastError() == ERROR_SHARING_VIOLATION ? Try::busy : Try::unavailable;
}

// wine takes a LockFileEx lock as a POSIX record lock on the file, and a
// Samba share a Windows client's the same way, so the POSIX build's lock on
// the same byte keeps this run out, and this run's keeps it out.
area_lock::Try HostFiles::lockLockFile() {
  using area_lock::Try;
  if (lockFile_ == INVALID_HANDLE_VALUE)
    if (Try opened = openLockFile(); opened != Try::taken) return opened;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(area_lock::kFirstLockedByte & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(area_lock::kFirstLockedByte >> 32);
  if (LockFileEx(lockFile_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                 static_cast<DWORD>(area_lock::kLockedBytes & 0xFFFFFFFF),
                 static_cast<DWORD>(area_lock::kLockedBytes >> 32), &at))
    return Try::taken;
  DWORD error = GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Try::busy : Try::unavailable;
}

// The lock file is made empty where there is none; nothing but a plain
// file of one name is ever opened under its name, and never through a
// link. A lock file this user may only read is locked through a read
// handle.
area_lock::Try HostFiles::openLockFile() {
  using area_lock::Found;
  using area_lock::Try;
  const std::wstring name = inArea(lockFileName());
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND || !writesInArea_) return Try::unavailable;
  } else if (lockFileFound_ = foundOf(attributes, 1); !area_lock::mayLock(lockFileFound_)) {
    return Try::refused;
  }
  DWORD disposition = attributes == INVALID_FILE_ATTRIBUTES ? CREATE_NEW : OPEN_EXISTING;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                              disposition, flags, nullptr);
  DWORD error = GetLastError();
  if (handle == INVALID_HANDLE_VALUE && error == ERROR_FILE_EXISTS)
    return Try::busy;  // another run made it just now: look again
  if (handle == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED &&
      disposition == OPEN_EXISTING)
    handle = CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Try::unavailable;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) {
    CloseHandle(handle);
    return Try::unavailable;
  }
  lockFileFound_ = foundOf(info.dwFileAttributes, info.nNumberOfLinks);
  if (lockFileFound_ != Found::plainFile) {
    CloseHandle(handle);
    return Try::refused;  // put there between the look and the open
  }
  lockFile_ = handle;
  return Try::taken;
}

void HostFiles::letGoOfArea() {
  letGoOfFiles();
  releaseAreaLocks();
  areaLetGo_ = true;
}

void HostFiles::releaseAreaLocks() {
  for (HANDLE* handle : {&areaDirectory_, &lockFile_}) {
    if (*handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
    *handle = INVALID_HANDLE_VALUE;
  }
}

// A run ended in mid-copy (TerminateProcess, a power loss) leaves its
// scratch file; with the area held, no other run is writing one.
void HostFiles::removeStaleScratch() {
  WIN32_FIND_DATAW data;
  const std::wstring area = inArea(L".");
  HANDLE search = FindFirstFileW(joinPath(area, L".morval-copy.*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      DeleteFileW(joinPath(area, data.cFileName).c_str());
  } while (FindNextFileW(search, &data));
  FindClose(search);
}

}  // namespace morval

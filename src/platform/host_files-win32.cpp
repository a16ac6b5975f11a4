#include "platform/host_files-win32.h"

#include "platform/host_files_parts-win32.h"
#include "platform/host_settings.h"
#include "platform/wide_text-win32.h"
#include "platform/write_all-win32.h"

namespace morval {

// The helpers the parts of the file layer share.
using namespace windows_files;

namespace {

// DOS hands out handles 0-4 to the standard devices; files start at 5.
constexpr std::uint16_t kFirstFileHandle = 5;
constexpr DWORD kLongestLockWaitMs = 60000;

// MORVAL_LOCK_WAIT in milliseconds, at most a minute; a value it does not
// take (warned of with the other settings) waits the longest.
DWORD lockWaitMilliseconds(const std::wstring& setting) {
  std::optional<double> seconds = parseLockWaitSeconds(dosOfWideOrMarked(setting));
  if (!seconds || *seconds * 1000 >= kLongestLockWaitMs) return kLongestLockWaitMs;
  return static_cast<DWORD>(*seconds * 1000);
}

}  // namespace

HostFiles::HostFiles(const std::vector<std::wstring>& environment) {
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    std::wstring name = L"MORVAL_DRIVE_";
    name += letter;
    if (std::optional<std::wstring> directory = windowsSetting(environment, name))
      mapped_[letter - L'A'] = directory->empty() ? L"" : fullPath(*directory);
  }
  std::optional<std::wstring> links = windowsSetting(environment, L"MORVAL_HARD_LINKS");
  copyNotes_ = CopyNotes(parseHardLinkRule(links ? dosOfWide(*links) : std::nullopt));
  if (std::optional<std::wstring> wait = windowsSetting(environment, L"MORVAL_LOCK_WAIT"))
    lockWaitMs_ = lockWaitMilliseconds(*wait);
}

HostFiles::~HostFiles() {
  closeAll();          // every byte is out before another run may take the area
  releaseAreaLocks();  // the area is free for the next run
}

// --- Raw calls on a handle ---------------------------------------------------

DosResult<std::size_t> HandleFile::read(std::uint8_t* buffer, std::size_t count) {
  std::size_t n = 0;
  if (!readAll(handle_, buffer, count, n))
    return {0, statusOfWindowsError(GetLastError(), device_)};
  return {n, {}};
}

DosResult<std::size_t> HandleFile::write(const std::uint8_t* data, std::size_t count) {
  std::size_t stored = writeAll(handle_, data, count);
  return {stored, stored == count ? DosStatus{} : statusOfWindowsError(GetLastError(), device_)};
}

DosStatus HandleFile::moveBy(std::int64_t delta) {
  LARGE_INTEGER by;
  by.QuadPart = delta;
  if (!SetFilePointerEx(handle_, by, nullptr, FILE_CURRENT))
    return statusOfWindowsError(GetLastError());
  return {};
}

DosStatus HandleFile::cutHere() {
  if (!SetEndOfFile(handle_)) return statusOfWindowsError(GetLastError());
  return {};
}

std::optional<FileLook> HandleFile::look() const {
  if (device_) return std::nullopt;
  return lookOf(handle_);
}

DosStatus HandleFile::close() {
  if (!CloseHandle(handle_)) return statusOfWindowsError(GetLastError(), device_);
  return {};
}

// --- Opening and closing ------------------------------------------------------

std::uint16_t HostFiles::freeHandle() const {
  std::uint16_t handle = kFirstFileHandle;
  while (openFiles().count(handle)) ++handle;
  return handle;
}

// A character device answers only to a DOS device name, and a pipe not at
// all: a list that is a pipe would hang the run.
DosResult<std::uint16_t> HostFiles::openHost(const HostName& name, DWORD access, DWORD disposition,
                                             bool writing) {
  DWORD share = writing ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (writing ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle = createFileShared(name.path, access, share, disposition, flags);
  if (handle == INVALID_HANDLE_VALUE) return {0, statusOfWindowsError(GetLastError(), name.device)};

  DWORD type = GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION info{};
  bool acceptable = name.device
                        ? type == FILE_TYPE_CHAR
                        : type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
                              !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                              !(writing && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT));
  if (!acceptable) {
    CloseHandle(handle);
    return {0, fail(dos::kAccessDenied)};
  }
  if (disposition == OPEN_ALWAYS && !name.device && !SetEndOfFile(handle)) {
    DosStatus status = statusOfWindowsError(GetLastError());
    CloseHandle(handle);
    return {0, status};
  }

  OpenFile file(HandleFile(handle, name.device, name.device ? HandleFile::Id{} : fileIdOf(info)));
  file.drive = name.drive;
  file.deviceWord = name.deviceWord;
  file.readable = (access & GENERIC_READ) != 0;
  file.writable = (access & GENERIC_WRITE) != 0;
  std::uint16_t number = freeHandle();
  add(number, std::move(file));
  return {number, {}};
}

// A link or junction is never written through, and the read-only
// attribute refuses writing to everyone (wine run by root would not).
bool HostFiles::writable(const HostName& name) {
  if (name.device) return true;
  // A new name that the file system takes as its short name of another
  // entry ("ZKFILE~1.OLD") would write that entry: it is not the one named.
  if (!name.exists) return calls().getFileAttributes(name.path.c_str()) == INVALID_FILE_ATTRIBUTES;
  DWORD attributes = calls().getFileAttributes(name.path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) attributes = name.attributes;
  return !((attributes | name.attributes) &
           (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
}

DosResult<std::uint16_t> HostFiles::open(const std::string& path, std::uint8_t access) {
  flushAll();
  static constexpr DWORD kModes[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  int mode = access & 0x07;
  if (mode > 2) return {0, fail(dos::kInvalidAccessCode)};
  bool writing = mode != 0;
  DosStatus locked = takeAreaLock(writing);
  if (!locked.ok()) return {0, locked};
  HostName name = resolve(path, writing);
  if (!name.status.ok()) return {0, name.status};
  if (!name.exists) return {0, fail(dos::kFileNotFound)};
  if (writing && !writable(name))
    return {0, fail(dos::kAccessDenied).because(refusalOf(name.attributes))};
  if (writing) forgetReadFile(noteName(name.path));
  DosResult<std::uint16_t> opened = openHost(name, kModes[mode], OPEN_EXISTING, writing);
  if (opened.ok() && !writing && !name.device)
    noteOpenedForReading(noteName(name.path), opened.value);
  return opened;
}

DosStatus HostFiles::mayWrite(const std::string& path, WriteBy) {
  DosStatus locked = takeAreaLock();
  if (!locked.ok()) return locked;
  HostName name = resolve(path, true);
  if (!name.status.ok()) return name.status;
  if (writable(name)) return {};
  return fail(dos::kAccessDenied).because(refusalOf(name.attributes));
}

// Opened and then cut, not CREATE_ALWAYS: that refuses an existing hidden
// or system file, which DOS's create truncates.
DosResult<std::uint16_t> HostFiles::create(const std::string& path, std::uint8_t) {
  flushAll();
  DosStatus locked = takeAreaLock();
  if (!locked.ok()) return {0, locked};
  HostName name = resolve(path, true);
  if (!name.status.ok()) return {0, name.status};
  if (!writable(name)) return {0, fail(dos::kAccessDenied).because(refusalOf(name.attributes))};
  forgetReadFile(noteName(name.path));
  auto created =
      openHost(name, GENERIC_READ | GENERIC_WRITE, name.device ? OPEN_EXISTING : OPEN_ALWAYS, true);
  if (created.status.error == dos::kDiskFull) created.status = fail(dos::kDirectoryFull);
  return created;
}

// --- Deleting a file ----------------------------------------------------------

DosStatus HostFiles::deleteFile(const std::string& path) {
  flushAll();
  DosStatus locked = takeAreaLock();
  if (!locked.ok()) return locked;
  HostName name = resolve(path, true);
  if (!name.status.ok()) return name.status;
  if (name.device) return fail(dos::kAccessDenied);
  if (!name.exists) return fail(dos::kFileNotFound);
  // A link is deleted itself, as the POSIX host unlinks it; a directory,
  // or a junction standing for one, is not a file to delete.
  // A read-only file stays, as DOS keeps it (wine run by root would not).
  if (name.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
    return fail(dos::kAccessDenied).because(refusalOf(name.attributes));
  if (!retriedWhileShared([&] { return DeleteFileW(name.path.c_str()) != 0; }))
    return statusOfWindowsError(GetLastError());
  forgetReadFile(noteName(name.path));
  return {};
}

}  // namespace morval

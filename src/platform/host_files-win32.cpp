// The Windows file layer's names and its opening of files: the drives,
// the walk from a DOS name to a host name, the open, create and delete
// calls and the raw calls on a handle. The replace, the area lock, the
// error mapping and the listing are parts of their own
// (host_files_<part>-win32.cpp).
#include "platform/host_files-win32.h"

#include <cstring>

#include "platform/dos_names.h"
#include "platform/host_files_shared-win32.h"
#include "platform/host_settings.h"
#include "platform/wide_text-win32.h"
#include "platform/write_all-win32.h"

namespace morval {

// The helpers the parts of the file layer share.
using namespace windows_files;

namespace {

constexpr int kDriveC = 2;
// DOS hands out handles 0-4 to the standard devices; files start at 5.
constexpr std::uint16_t kFirstFileHandle = 5;
constexpr DWORD kLongestLockWaitMs = 60000;

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool startsIgnoringCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() &&
         sameNameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::optional<std::wstring> hostCwd() {
  DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring out(needed, L'\0');
  DWORD got = GetCurrentDirectoryW(needed, out.data());
  if (got == 0 || got >= needed) return std::nullopt;
  out.resize(got);
  return withoutLongPathPrefix(out);  // a run started in the long-path form
}

std::wstring withoutTrailingSeparators(std::wstring path) {
  // "C:\" keeps its separator: without it, it names C:'s current directory.
  while (path.size() > 3 && isSeparator(path.back())) path.pop_back();
  return path;
}

// Whether a directory holds a path (or is it), comparing as Windows does.
bool holds(const std::wstring& root, const std::wstring& path) {
  std::wstring base = withoutTrailingSeparators(root);
  if (!startsIgnoringCase(path, base)) return false;
  return path.size() == base.size() || isSeparator(base.back()) || isSeparator(path[base.size()]);
}

// MORVAL_LOCK_WAIT in milliseconds, at most a minute; a value it does not
// take (warned of with the other settings) waits the longest.
DWORD lockWaitMilliseconds(const std::wstring& setting) {
  std::optional<double> seconds = parseLockWaitSeconds(dosOfWideOrMarked(setting));
  if (!seconds || *seconds * 1000 >= kLongestLockWaitMs) return kLongestLockWaitMs;
  return static_cast<DWORD>(*seconds * 1000);
}

// The Windows name of a DOS device; CON is the console's input or output.
std::wstring deviceName(const std::string& dosPath, bool writing) {
  std::string_view name = dosDeviceNamed(dosPath);
  if (name == "CON") return writing ? L"CONOUT$" : L"CONIN$";
  return L"\\\\.\\" + wideOfDos(name);
}

// The short name the file system itself gives an entry (as "dir /x" shows
// it); none where it gives none (a name that fits 8.3, or a volume that
// makes no short names).
std::optional<std::wstring> fileSystemShortName(const WIN32_FIND_DATAW& data) {
  if (data.cAlternateFileName[0] == L'\0') return std::nullopt;
  return std::wstring(data.cAlternateFileName);
}

// The name DOS knows a host directory by: the file system's short name
// where it gives one, else its long name (whose DOS folding the walk
// makes).
std::wstring dosNameOnDisk(const std::wstring& path, const std::wstring& name) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(path.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return name;
  FindClose(search);
  return fileSystemShortName(data).value_or(name);
}

}  // namespace

namespace windows_files {

std::wstring joinPath(const std::wstring& directory, const std::wstring& name) {
  if (directory.empty() || isSeparator(directory.back())) return directory + name;
  return directory + L"\\" + name;
}

std::wstring fullPath(const std::wstring& path) {
  DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring out(needed, L'\0');
  DWORD got = GetFullPathNameW(path.c_str(), needed, out.data(), nullptr);
  out.resize(got);
  return out;
}

bool isDotEntry(const wchar_t* name) {
  return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

bool sharingRefused(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

HANDLE createFileShared(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                        DWORD flags) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  retriedWhileShared([&] {
    handle = CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  });
  return handle;
}

bool readAll(HANDLE handle, std::uint8_t* buffer, std::size_t count, std::size_t& got) {
  DWORD n = 0;
  BOOL ok = ReadFile(handle, buffer, static_cast<DWORD>(count), &n, nullptr);
  got = n;
  // A pipe whose writer is gone is the end of its data.
  return ok || GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF;
}

HandleFile::Id fileIdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

FileLook lookOf(const BY_HANDLE_FILE_INFORMATION& info) {
  HandleFile::Id id = fileIdOf(info);
  auto written = (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                 info.ftLastWriteTime.dwLowDateTime;
  return {id.first, id.second,
          (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow, written, 0};
}

std::optional<FileLook> lookOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return lookOf(info);
}

}  // namespace windows_files

WindowsFileCalls& windowsFileCalls() {
  static WindowsFileCalls table;
  return table;
}

std::wstring withLongPathPrefix(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path;
  if (path.size() >= 3 && path[1] == L':' && isSeparator(path[2])) return L"\\\\?\\" + path;
  if (path.size() > 2 && isSeparator(path[0]) && isSeparator(path[1]))
    return L"\\\\?\\UNC\\" + path.substr(2);
  return path;
}

std::wstring withoutLongPathPrefix(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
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

// --- Drives -------------------------------------------------------------------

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

// An empty setting takes the letter away; a letter without one is the
// real drive, when Windows has it.
std::optional<std::wstring> HostFiles::driveRoot(int drive) const {
  if (drive < 0 || drive >= 26) return std::nullopt;
  auto found = mapped_.find(drive);
  if (found != mapped_.end()) {
    if (found->second.empty()) return std::nullopt;
    return found->second;
  }
  std::wstring root{static_cast<wchar_t>(L'A' + drive), L':', L'\\'};
  if (GetDriveTypeW(root.c_str()) == DRIVE_NO_ROOT_DIR) return std::nullopt;
  return root;
}

// The deepest drive whose directory holds the host's current directory:
// a mapped one, or the real drive the directory is on.
std::optional<std::pair<int, std::wstring>> HostFiles::driveHoldingCwd() const {
  std::optional<std::wstring> cwd = hostCwd();
  if (!cwd) return std::nullopt;
  return driveHolding(*cwd);
}

std::optional<std::pair<int, std::wstring>> HostFiles::driveHolding(const std::wstring& cwd) const {
  std::optional<std::pair<int, std::wstring>> best;
  for (int drive = 0; drive < 26; ++drive) {
    std::optional<std::wstring> root = driveRoot(drive);
    if (!root || !holds(*root, cwd)) continue;
    if (!best || root->size() > best->second.size()) best = {{drive, *root}};
  }
  return best;
}

int HostFiles::currentDrive() {
  auto holder = driveHoldingCwd();
  return holder ? holder->first : kDriveC;
}

// The current directory is asked once: the drive that holds it and the
// way below that drive's root are of the same answer.
std::optional<std::vector<std::wstring>> HostFiles::cwdBelowRoot(int drive) const {
  std::optional<std::wstring> cwd = hostCwd();
  if (!cwd) return std::nullopt;
  auto holder = driveHolding(*cwd);
  if (!holder || holder->first != drive) return std::nullopt;
  return hostPathParts(cwd->substr(withoutTrailingSeparators(holder->second).size()), L"\\/");
}

// --- Names --------------------------------------------------------------------

// The raw directory calls the walk of DOS paths makes on this host. Host
// names are the DOS folding of long names, and the short names the file
// system gives them; the file system finds a name in any letter case, so
// one entry answers to a DOS name and the way to the current directory
// decides nothing (Windows keeps that directory in the letters it was set
// with, not the disk's). The current directory is named by the file
// system's short names: the short form the walk makes of a long name is
// shared by siblings with the same first characters, and would lead back
// to the first of them.
struct HostFiles::Directories {
  using String = std::wstring;
  using Error = DWORD;
  using Attributes = DWORD;
  static constexpr bool kWayToCwdDecides = false;
  using Entry = DirectoryEntry<std::wstring, DWORD, DWORD>;

  HostFiles& files;

  static std::wstring join(const std::wstring& directory, const std::wstring& name) {
    return joinPath(directory, name);
  }
  static std::wstring hostText(std::string_view dosPart) { return wideOfDos(dosPart); }
  static std::optional<std::string> dosText(const std::wstring& hostName) {
    return dosOfWide(hostName);
  }
  // The file system would search with a wildcard.
  static bool mayName(std::string_view dosPart) { return !holdsDosWildcard(dosPart); }

  // The file system answers an exact name by its long name or by its own
  // short name for it ("FILESA~2", as "dir /x" shows it). A name written,
  // created or deleted is found by its long name only, so that "MORVAL~1"
  // never stands for another file.
  std::optional<Entry> lookExact(const std::wstring& directory, const std::string& dosName,
                                 bool allowShortForm) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(joinPath(directory, wideOfDos(dosName)).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return std::nullopt;
      return Entry{error, std::nullopt, 0};
    }
    FindClose(search);
    auto answers = [&dosName](const std::wstring& name) {
      std::optional<std::string> asDos = dosOfWide(name);
      return asDos && matchDosName(dosName, *asDos) == NameMatch::sameLetters;
    };
    std::optional<std::wstring> shortName = fileSystemShortName(data);
    if (!answers(data.cFileName) && !(allowShortForm && shortName && answers(*shortName)))
      return std::nullopt;
    return Entry{0, std::wstring(data.cFileName), data.dwFileAttributes};
  }

  template <class Each>
  DWORD list(const std::wstring& directory, Each each) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(joinPath(directory, L"*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      // A directory that may be searched but not listed hides other names.
      return error == ERROR_ACCESS_DENIED || error == ERROR_FILE_NOT_FOUND ? 0 : error;
    }
    do {
      if (!isDotEntry(data.cFileName)) each(std::wstring(data.cFileName), data.dwFileAttributes);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return 0;
  }

  bool isDirectory(const std::wstring&, DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  DosStatus notFound(DWORD error) { return lookupFailure(error); }

  int currentDrive() { return files.currentDrive(); }
  DosResult<std::string> currentDirectory(int drive) { return files.currentDirectory(drive); }
  // Every host path of a DOS name is built from here, so none is cut off
  // at 260 characters.
  std::optional<std::wstring> walkRoot(int drive) {
    std::optional<std::wstring> root = files.driveRoot(drive);
    if (!root) return std::nullopt;
    return withLongPathPrefix(*root);
  }
  // Each directory on the way as DOS knows it: by the file system's short
  // name where there is one.
  std::optional<std::vector<std::wstring>> cwdBelowRoot(int drive) {
    std::optional<std::vector<std::wstring>> below = files.cwdBelowRoot(drive);
    std::optional<std::wstring> root = files.driveRoot(drive);
    if (!below || !root) return below;
    std::wstring path = withLongPathPrefix(*root);
    for (std::wstring& part : *below) {
      path = joinPath(path, part);
      part = dosNameOnDisk(path, part);
    }
    return below;
  }
  bool leadsToCwd(const std::wstring& path) {
    std::optional<std::wstring> cwd = hostCwd();
    return cwd &&
           sameNameIgnoringCase(withoutTrailingSeparators(withoutLongPathPrefix(fullPath(path))),
                                withoutTrailingSeparators(*cwd));
  }
};

DosResult<std::string> HostFiles::currentDirectory(int drive) {
  // The walk's seam, held to its contract here where the host defines it.
  static_assert(morval::Directories<Directories>);
  Directories directories{*this};
  return DosPathWalk<Directories>(directories).currentDirectory(drive);
}

bool HostFiles::currentDirectoryHasNoDosName() {
  std::optional<std::pair<int, std::wstring>> holder = driveHoldingCwd();
  return holder && !currentDirectory(holder->first).ok();
}

HostFiles::HostName HostFiles::resolve(const std::string& dosPath, bool forWriting) {
  if (namesDosDevice(dosPath)) {
    HostName device;
    DosPath split = splitDosPath(dosPath);
    device.drive = split.drive < 0 ? currentDrive() : split.drive;
    device.path = deviceName(dosPath, forWriting);
    device.exists = device.device = true;
    device.deviceWord = dosDeviceWord(dosPath);
    return device;
  }
  Directories directories{*this};
  return HostName(DosPathWalk<Directories>(directories).resolve(dosPath, forWriting));
}

std::string HostFiles::hostPathOf(const std::string& dosPath) {
  return utf8OfWide(withoutLongPathPrefix(resolve(dosPath, false).path));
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

DosStatus HostFiles::mayWrite(const std::string& path, bool) {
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

#include "platform/host_files-win32.h"

#include <restartmanager.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

#include "platform/dos_names.h"
#include "platform/host_settings.h"
#include "platform/wide_text-win32.h"

namespace morval {

namespace {

constexpr int kDriveC = 2;
// DOS hands out handles 0-4 to the standard devices; files start at 5.
constexpr std::uint16_t kFirstFileHandle = 5;
// How long a file held by another program without sharing is waited for.
constexpr DWORD kShareWaitMs = 2000;
constexpr DWORD kRetryStepMs = 50;
constexpr DWORD kLongestLockWaitMs = 60000;

DosStatus fail(std::uint16_t code) { return DosStatus::fail(code); }

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring joinPath(const std::wstring& directory, const std::wstring& name) {
  if (directory.empty() || isSeparator(directory.back())) return directory + name;
  return directory + L"\\" + name;
}

std::wstring parentOf(const std::wstring& path) {
  std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L".";
  return path.substr(0, slash + 1);
}

bool startsIgnoringCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() &&
         sameNameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

WindowsFileCalls& calls() { return windowsFileCalls(); }

std::wstring fullPath(const std::wstring& path) {
  DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring out(needed, L'\0');
  DWORD got = GetFullPathNameW(path.c_str(), needed, out.data(), nullptr);
  out.resize(got);
  return out;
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

// --- Host entries -------------------------------------------------------------

bool isDotEntry(const wchar_t* name) {
  return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

// Looking a name up failed (0: it is not there): the path is broken.
DosStatus lookupFailure(DWORD error) {
  if (error == 0 || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
      error == ERROR_DIRECTORY)
    return fail(dos::kPathNotFound);
  return statusOfWindowsError(error);
}

// The Windows name of a DOS device; CON is the console's input or output.
std::wstring deviceName(const std::string& dosPath, bool writing) {
  std::string_view name = dosDeviceNamed(dosPath);
  if (name == "CON") return writing ? L"CONOUT$" : L"CONIN$";
  return L"\\\\.\\" + wideOfDos(name);
}

bool sharingRefused(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Another program may hold the file for a moment (a scanner, the board
// between two writes): its sharing violation is waited out a little.
template <class Attempt>
bool retriedWhileShared(Attempt attempt) {
  for (DWORD waited = 0;; waited += kRetryStepMs) {
    if (attempt()) return true;
    if (!sharingRefused(GetLastError()) || waited >= kShareWaitMs) return false;
    Sleep(kRetryStepMs);
  }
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

// Writes all bytes unless the host refuses; the result is the count
// stored, and GetLastError tells why it stopped short.
std::size_t writeAll(HANDLE handle, const std::uint8_t* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    DWORD n = 0;
    if (!WriteFile(handle, data + done, static_cast<DWORD>(count - done), &n, nullptr)) break;
    if (n == 0) {
      SetLastError(ERROR_DISK_FULL);
      break;
    }
    done += n;
  }
  return done;
}

// --- Replacing a file with a copy -------------------------------------------

// The file a copy replaces: where the destination's link points, if it is
// one, with the attributes the new bytes should keep.
struct CopyTarget {
  DosStatus status;
  std::wstring path;
  bool exists = false;
  DWORD attributes = 0;
  std::uint64_t names = 1;  // its hard links
};

// A handle that only looks at a file or directory, whoever else holds it.
HANDLE openToLookAt(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::optional<std::wstring> finalPathOf(const std::wstring& path) {
  HANDLE handle = openToLookAt(path);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring out(MAX_PATH, L'\0');
  DWORD got = GetFinalPathNameByHandleW(handle, out.data(), MAX_PATH, FILE_NAME_NORMALIZED);
  if (got >= MAX_PATH) {
    out.resize(got + 1);
    got = GetFinalPathNameByHandleW(handle, out.data(), got + 1, FILE_NAME_NORMALIZED);
  }
  CloseHandle(handle);
  if (got == 0) return std::nullopt;
  out.resize(got);
  return out;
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

// The file a name leads to now, links followed as a read follows them.
std::optional<FileLook> lookAtPath(const std::wstring& path) {
  HANDLE handle = openToLookAt(path);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileLook> look = lookOf(handle);
  CloseHandle(handle);
  return look;
}

// The host's name for a file, as the notes of read files keep it.
std::string noteName(const std::wstring& path) { return utf8OfWide(path); }

std::optional<HandleFile::Id> fileIdOf(const std::wstring& path) {
  HANDLE handle = openToLookAt(path);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) return std::nullopt;
  return fileIdOf(info);
}

// What a refusal by the attributes was: a directory where a file is
// expected, else a file that may not be written (read-only, or a link).
HostFault refusalOf(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? HostFault::isDirectory : HostFault::fileRefused;
}

// How many names (hard links) a file has; 1 when it cannot tell.
std::uint64_t namesOf(const std::wstring& path) {
  HANDLE handle = openToLookAt(path);
  if (handle == INVALID_HANDLE_VALUE) return 1;
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  return known && info.nNumberOfLinks > 1 ? info.nNumberOfLinks : 1;
}

CopyTarget copyTarget(const std::wstring& destination) {
  CopyTarget target;
  target.path = destination;
  DWORD attributes = calls().getFileAttributes(destination.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) target.status = statusOfWindowsError(error);
    return target;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    std::optional<std::wstring> real = finalPathOf(destination);
    attributes = real ? calls().getFileAttributes(real->c_str()) : INVALID_FILE_ATTRIBUTES;
    if (!real || attributes == INVALID_FILE_ATTRIBUTES) {
      target.status = fail(dos::kAccessDenied);  // a dangling link
      return target;
    }
    target.path = *real;
  }
  // A read-only list stays as it is, whoever runs the program.
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)) {
    target.status = fail(dos::kAccessDenied).because(refusalOf(attributes));
    return target;
  }
  target.exists = true;
  target.attributes = attributes;
  target.names = namesOf(target.path);
  return target;
}

DosStatus copyBytes(HANDLE from, HANDLE to) {
  std::vector<std::uint8_t> buffer(1024 * 1024);
  for (;;) {
    std::size_t n = 0;
    if (!readAll(from, buffer.data(), buffer.size(), n))
      return statusOfWindowsError(GetLastError());
    if (n == 0) return {};
    if (writeAll(to, buffer.data(), n) != n) return statusOfWindowsError(GetLastError());
  }
}

// A fresh name beside the target, never an existing entry (nor a link).
HANDLE createScratch(const std::wstring& directory, std::wstring& name) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = joinPath(directory, L".morval-copy." + std::to_wstring(GetCurrentProcessId()) + L"." +
                                   std::to_wstring(++counter));
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

// Why the target could not be replaced: a target another program holds
// open without sharing is a sharing violation, whatever the rename said.
DosStatus refusedPlace(const std::wstring& target, DWORD error) {
  HANDLE probe =
      CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe != INVALID_HANDLE_VALUE)
    CloseHandle(probe);
  else if (GetLastError() == ERROR_SHARING_VIOLATION)
    error = ERROR_SHARING_VIOLATION;
  return statusOfWindowsError(error);
}

// The new bytes take the target's place in one step. (ReplaceFileW would
// keep the target's security too, but where it fails, as on a list held
// open, wine leaves a backup file behind in the area.) A target held open
// without sharing refuses the rename for a while, with a sharing violation
// or, on Windows, access denied. The last look at the target comes right
// before each attempt, since its holder may write it meanwhile.
DosStatus putInPlace(const std::wstring& scratch, const std::wstring& target,
                     const std::function<bool()>& unchanged) {
  for (DWORD waited = 0;; waited += kRetryStepMs) {
    if (!unchanged()) return fail(dos::kChangedMeanwhile);
    if (calls().moveFileEx(scratch.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return {};
    DWORD error = GetLastError();
    if ((!sharingRefused(error) && error != ERROR_ACCESS_DENIED) || waited >= kShareWaitMs)
      return refusedPlace(target, error);
    Sleep(kRetryStepMs);
  }
}

// The copy that took the target's place: the file the name then leads to,
// when it is the copy, and how many bytes the run put in it.
struct CopyMade {
  std::optional<FileLook> look;
  std::uint64_t bytes = 0;
};

// Writes the copy under a fresh name beside the target, makes it durable
// and puts it over the target, so that the target is at every moment
// either the old file or the whole copy.
DosStatus copyOver(HANDLE from, const CopyTarget& target, const std::function<bool()>& unchanged,
                   CopyMade& made) {
  std::wstring scratch;
  HANDLE to = createScratch(parentOf(target.path), scratch);
  if (to == INVALID_HANDLE_VALUE) return statusOfWindowsError(GetLastError());
  DosStatus status = copyBytes(from, to);
  if (status.ok() && !calls().flushFileBuffers(to)) status = statusOfWindowsError(GetLastError());
  std::optional<FileLook> copy = lookOf(to);
  if (status.ok() && !copy) status = statusOfWindowsError(GetLastError());
  CloseHandle(to);
  // The list keeps its hidden and system attributes; a copy without them
  // would change what the board and dir show, so it is not put in place.
  constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (status.ok() && target.exists &&
      !calls().setFileAttributes(scratch.c_str(),
                                 (target.attributes & kKept) | FILE_ATTRIBUTE_ARCHIVE))
    status = statusOfWindowsError(GetLastError());
  if (status.ok()) status = putInPlace(scratch, target.path, unchanged);
  if (!status.ok()) {
    DeleteFileW(scratch.c_str());
    return status;
  }
  std::optional<FileLook> now = lookAtPath(target.path);
  if (now && now->sameFile(*copy)) made.look = now;
  made.bytes = copy->size;
  return {};
}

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

// Another process with the file open, if Windows can name one.
std::optional<long> otherProcessHolding(const std::wstring& path) {
  for (const RM_PROCESS_INFO& holder : processesHolding(path))
    if (holder.Process.dwProcessId != GetCurrentProcessId())
      return static_cast<long>(holder.Process.dwProcessId);
  return std::nullopt;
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

// A name in the area (the current directory) as a full path in the form
// that passes the 260-character limit.
std::wstring inArea(const std::wstring& name) { return withLongPathPrefix(fullPath(name)); }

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
  return noted(DosPathWalk<Directories>(directories).currentDirectory(drive));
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

// --- The area lock ------------------------------------------------------------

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
    if (areaLock_ == Hold::held)
      removeStaleScratch();
    else
      releaseAreaLocks();  // a run that may not use the area keeps none of it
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
    if (GetLastError() != ERROR_FILE_NOT_FOUND || !mayMakeLockFile_) return Try::unavailable;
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
  if (mode > 2) return noted(DosResult<std::uint16_t>{0, fail(dos::kInvalidAccessCode)});
  bool writing = mode != 0;
  DosStatus locked = takeAreaLock(writing);
  if (!locked.ok()) return noted(DosResult<std::uint16_t>{0, locked});
  HostName name = resolve(path, writing);
  if (!name.status.ok()) return noted(DosResult<std::uint16_t>{0, name.status});
  if (!name.exists) return noted(DosResult<std::uint16_t>{0, fail(dos::kFileNotFound)});
  if (writing && !writable(name))
    return noted(
        DosResult<std::uint16_t>{0, fail(dos::kAccessDenied).because(refusalOf(name.attributes))});
  if (writing) forgetReadFile(noteName(name.path));
  DosResult<std::uint16_t> opened = openHost(name, kModes[mode], OPEN_EXISTING, writing);
  if (opened.ok() && !writing && !name.device)
    noteOpenedForReading(noteName(name.path), opened.value);
  return noted(opened);
}

DosStatus HostFiles::mayWrite(const std::string& path, WriteBy) {
  DosStatus locked = takeAreaLock();
  if (!locked.ok()) return noted(locked);
  HostName name = resolve(path, true);
  if (!name.status.ok()) return noted(name.status);
  if (writable(name)) return {};
  return noted(fail(dos::kAccessDenied).because(refusalOf(name.attributes)));
}

// Opened and then cut, not CREATE_ALWAYS: that refuses an existing hidden
// or system file, which DOS's create truncates.
DosResult<std::uint16_t> HostFiles::create(const std::string& path, std::uint8_t) {
  flushAll();
  DosStatus locked = takeAreaLock();
  if (!locked.ok()) return noted(DosResult<std::uint16_t>{0, locked});
  HostName name = resolve(path, true);
  if (!name.status.ok()) return noted(DosResult<std::uint16_t>{0, name.status});
  if (!writable(name))
    return noted(
        DosResult<std::uint16_t>{0, fail(dos::kAccessDenied).because(refusalOf(name.attributes))});
  forgetReadFile(noteName(name.path));
  auto created =
      openHost(name, GENERIC_READ | GENERIC_WRITE, name.device ? OPEN_EXISTING : OPEN_ALWAYS, true);
  if (created.status.error == dos::kDiskFull) created.status = fail(dos::kDirectoryFull);
  return noted(created);
}

// --- What the command interpreter needs --------------------------------------

DosStatus HostFiles::deleteFile(const std::string& path) {
  flushAll();
  DosStatus locked = takeAreaLock();
  if (!locked.ok()) return noted(locked);
  HostName name = resolve(path, true);
  if (!name.status.ok()) return noted(name.status);
  if (name.device) return noted(fail(dos::kAccessDenied));
  if (!name.exists) return noted(fail(dos::kFileNotFound));
  // A link is deleted itself, as the POSIX host unlinks it; a directory,
  // or a junction standing for one, is not a file to delete.
  // A read-only file stays, as DOS keeps it (wine run by root would not).
  if (name.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
    return noted(fail(dos::kAccessDenied).because(refusalOf(name.attributes)));
  if (!retriedWhileShared([&] { return DeleteFileW(name.path.c_str()) != 0; }))
    return noted(statusOfWindowsError(GetLastError()));
  forgetReadFile(noteName(name.path));
  return {};
}

// A copy over a file whose first end mark is followed by other bytes
// would lose them.
bool HostFiles::holdsHiddenTail(const std::wstring& path) const {
  if (!anyBytesAfterEndMark()) return false;  // spares a look at the file
  std::optional<HandleFile::Id> id = fileIdOf(path);
  return id && holdsBytesAfterEndMark(*id);
}

DosStatus HostFiles::replaceWithCopy(const std::string& source, const std::string& destination) {
  flushAll();
  DosStatus locked = takeAreaLock();
  if (!locked.ok()) return noted(locked);
  HostName from = resolve(source, false);
  if (!from.status.ok()) return noted(from.status);
  if (!from.exists || from.device)
    return noted(fail(from.device ? dos::kAccessDenied : dos::kFileNotFound));
  HostName to = resolve(destination, true);
  if (!to.status.ok()) return noted(to.status);
  if (to.device || (!to.exists && !writable(to))) return noted(fail(dos::kAccessDenied));

  HANDLE in = createFileShared(from.path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (in == INVALID_HANDLE_VALUE) return noted(statusOfWindowsError(GetLastError()));
  DosStatus status;
  if (GetFileType(in) != FILE_TYPE_DISK) status = fail(dos::kAccessDenied);
  CopyTarget target = status.ok() ? copyTarget(to.path) : CopyTarget{};
  if (status.ok()) status = target.status;
  // A list with bytes after its end mark keeps them: the copy holds only
  // what was read before the mark.
  if (status.ok() && target.exists && holdsHiddenTail(target.path))
    status = fail(dos::kAccessDenied);
  if (status.ok() && copyNotes_.refusesOtherNames(destination, target.names))
    status = fail(dos::kAccessDenied);
  CopyMade made;
  if (status.ok())
    status = copyOver(
        in, target, [&] { return unchangedOnName(to.path); }, made);
  if (status.ok()) copyNotes_.replaced(destination, target.names);
  CloseHandle(in);
  if (status.ok()) noteReplaced(noteName(to.path), made.look, made.bytes);
  return noted(status);
}

// --- The area's own files -----------------------------------------------------

namespace {

FileDate localDateOf(const FILETIME& written) {
  FILETIME local;
  SYSTEMTIME parts;
  if (!FileTimeToLocalFileTime(&written, &local) || !FileTimeToSystemTime(&local, &parts))
    return {};
  return {parts.wYear, parts.wMonth, parts.wDay};
}

}  // namespace

DosResult<std::vector<AreaFile>> HostFiles::filesInArea() {
  DosStatus locked = takeAreaLock(false);
  if (!locked.ok()) return {{}, noted(locked)};
  std::vector<AreaFile> files;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(joinPath(inArea(L"."), L"*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return {files, {}};
    return {{}, noted(statusOfWindowsError(error))};
  }
  do {
    if (isDotEntry(data.cFileName) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    files.push_back({utf8OfWide(data.cFileName), dosOfWide(data.cFileName), size,
                     localDateOf(data.ftLastWriteTime)});
  } while (FindNextFileW(search, &data));
  FindClose(search);
  sortByHostName(files);
  return {std::move(files), {}};
}

bool HostFiles::unchangedOnName(const std::wstring& path) const {
  return stillAsRead(noteName(path), lookAtPath(path));
}

DosStatus HostFiles::unchangedSinceRead(const std::string& path) {
  HostName name = resolve(path, true);
  if (!name.status.ok() || name.device) return {};
  if (holdsHiddenTail(name.path)) return noted(fail(dos::kAccessDenied));
  if (unchangedOnName(name.path)) return {};
  return noted(fail(dos::kChangedMeanwhile));
}

}  // namespace morval

// The Windows file layer's replace of a file with a copy: the copy is
// written under a fresh name beside the target and moved over it in one
// step, after a last look that the target is still as the run read it.
#include <functional>

#include "platform/host_files-win32.h"
#include "platform/host_files_parts-win32.h"
#include "platform/write_all-win32.h"

namespace morval {

// The helpers the parts of the file layer share.
using namespace windows_files;

namespace {

std::wstring parentOf(const std::wstring& path) {
  std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L".";
  return path.substr(0, slash + 1);
}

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

// The file a name leads to now, links followed as a read follows them.
std::optional<FileLook> lookAtPath(const std::wstring& path) {
  HANDLE handle = openToLookAt(path);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileLook> look = lookOf(handle);
  CloseHandle(handle);
  return look;
}

std::optional<HandleFile::Id> fileIdAtPath(const std::wstring& path) {
  HANDLE handle = openToLookAt(path);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) return std::nullopt;
  return fileIdOf(info);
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

}  // namespace

// A copy over a file whose first end mark is followed by other bytes
// would lose them.
bool HostFiles::holdsHiddenTail(const std::wstring& path) const {
  if (!anyBytesAfterEndMark()) return false;  // spares a look at the file
  std::optional<HandleFile::Id> id = fileIdAtPath(path);
  return id && holdsBytesAfterEndMark(*id);
}

DosStatus HostFiles::replaceWithCopy(const std::string& source, const std::string& destination) {
  flushAll();
  DosStatus locked = takeAreaLock();
  if (!locked.ok()) return locked;
  HostName from = resolve(source, false);
  if (!from.status.ok()) return from.status;
  if (!from.exists || from.device)
    return fail(from.device ? dos::kAccessDenied : dos::kFileNotFound);
  HostName to = resolve(destination, true);
  if (!to.status.ok()) return to.status;
  if (to.device || (!to.exists && !writable(to))) return fail(dos::kAccessDenied);

  HANDLE in = createFileShared(from.path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (in == INVALID_HANDLE_VALUE) return statusOfWindowsError(GetLastError());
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
  return status;
}

bool HostFiles::unchangedOnName(const std::wstring& path) const {
  return stillAsRead(noteName(path), lookAtPath(path));
}

DosStatus HostFiles::unchangedSinceRead(const std::string& path) {
  HostName name = resolve(path, true);
  if (!name.status.ok() || name.device) return {};
  if (holdsHiddenTail(name.path)) return fail(dos::kAccessDenied);
  if (unchangedOnName(name.path)) return {};
  return fail(dos::kChangedMeanwhile);
}

}  // namespace morval

// The Windows file layer's drives and names: the drive roots, the mapped
// drive that holds the current directory, and the walk of DOS names to
// host names (dos_path_walk.h) over this host's directory calls.
#include "platform/dos_names.h"
#include "platform/host_files-win32.h"
#include "platform/host_files_parts-win32.h"
#include "platform/wide_text-win32.h"

namespace morval {

// The helpers the parts of the file layer share.
using namespace windows_files;

namespace {

constexpr int kDriveC = 2;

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

// --- Drives -------------------------------------------------------------------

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

}  // namespace morval

// The POSIX file layer's drives and names: the drive roots, the handle on
// the working directory that walks start from, and the walk of DOS names
// to host paths (dos_path_walk.h) over this host's directory calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/dos_path_walk.h"
#include "platform/host_errors-posix.h"
#include "platform/host_files-posix.h"
#include "platform/host_files_parts-posix.h"
#include "platform/host_settings.h"

namespace morval {

using namespace posix_files;

namespace {

constexpr int kDriveC = 2;
#ifdef O_PATH
constexpr int kDirectoryHandle = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryHandle = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::optional<std::string> hostCwd() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

std::optional<std::string> realPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

bool holds(const std::string& root, const std::string& path) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

std::string absoluteDirectory(std::string directory) {
  if (directory.front() != '/') {
    if (auto cwd = hostCwd()) directory = joinPath(*cwd, directory);
  }
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

// Looking a name up failed (0: it is not there): the path is broken.
DosStatus lookupFailure(int error) {
  if (error == 0 || error == ENOENT || error == ENOTDIR) return fail(dos::kPathNotFound);
  return statusOfHostError(error);
}

}  // namespace

// --- Drives -------------------------------------------------------------------

std::map<int, std::string> posix_files::driveRoots(const std::vector<std::string>& environment) {
  std::map<int, std::string> roots{{kDriveC, std::string(1, '/')}};
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // The first setting of a name counts, as getenv finds it.
    std::optional<std::string> directory =
        environmentValue(environment, std::string("MORVAL_DRIVE_") + letter);
    if (!directory) continue;
    int drive = letter - 'A';
    if (directory->empty())
      roots.erase(drive);  // an empty setting takes the letter away
    else
      roots[drive] = absoluteDirectory(*directory);
  }
  return roots;
}

// Paths in the working directory, and below it, are walked from the
// handle on it that the run takes at its first look at a name; its path
// then is the one the DOS names of the working directory stand for.
const WalkStart* HostFiles::walkStart() const {
  if (!walkStart_) {
    std::optional<std::string> cwd = hostCwd();
    int directory = retryingOpen(".", kDirectoryHandle);
    if (cwd && directory >= 0)
      walkStart_ = WalkStart{*cwd, directory};
    else if (directory >= 0)
      ::close(directory);
  }
  return walkStart_ ? &*walkStart_ : nullptr;
}

std::optional<std::string> HostFiles::workingDirectory() const {
  if (const WalkStart* start = walkStart()) return start->path;
  return hostCwd();
}

HeldPath HostFiles::hold(const std::string& hostPath, bool followLast) {
  return holdPath(hostPath, followLast, walkStart());
}

// The DOS walk's looks at names, beneath the same handle.
HostFiles::Beneath HostFiles::beneath(const std::string& hostPath) {
  const WalkStart* start = walkStart();
  if (!start || !holdsPath(start->path, hostPath)) return {AT_FDCWD, hostPath};
  std::string rest = hostPath.substr(start->path.size());
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  return {start->directory, rest.empty() ? "." : rest};
}

std::optional<std::string> HostFiles::driveRoot(int drive) const {
  auto found = roots_.find(drive);
  if (found == roots_.end()) return std::nullopt;
  return found->second;
}

// The deepest mapped drive whose directory holds the host's current
// directory (the first letter among equals), with that directory's real path.
std::optional<std::pair<int, std::string>> HostFiles::driveHoldingCwd() const {
  auto cwd = workingDirectory();
  if (!cwd) return std::nullopt;
  return driveHolding(*cwd);
}

std::optional<std::pair<int, std::string>> HostFiles::driveHolding(const std::string& cwd) const {
  std::optional<std::pair<int, std::string>> best;
  for (const auto& [drive, root] : roots_) {
    auto real = realPath(root);
    if (!real || !holds(*real, cwd)) continue;
    if (!best || real->size() > best->second.size()) best = {{drive, *real}};
  }
  return best;
}

// The current directory is asked once: the drive that holds it and the
// way below that drive's root are of the same answer.
std::optional<std::vector<std::string>> HostFiles::cwdBelowRoot(int drive) const {
  auto cwd = workingDirectory();
  if (!cwd) return std::nullopt;
  auto holder = driveHolding(*cwd);
  if (!holder || holder->first != drive) return std::nullopt;
  return hostPathParts(cwd->substr(holder->second == "/" ? 0 : holder->second.size()), "/");
}

std::string HostFiles::hostPathOf(const std::string& dosPath) {
  return resolve(dosPath, false).path;
}

int HostFiles::currentDrive() {
  auto holder = driveHoldingCwd();
  return holder ? holder->first : kDriveC;
}

// --- Names --------------------------------------------------------------------

// The raw directory calls the walk of DOS paths makes on this host. Host
// names are the DOS program's bytes as they are, in any letter case, so two
// of them may answer to one DOS name.
struct HostFiles::Directories {
  using String = std::string;
  using Error = int;
  using Attributes = NoAttributes;
  static constexpr bool kWayToCwdDecides = true;

  HostFiles& files;

  static std::string join(const std::string& directory, const std::string& name) {
    return joinPath(directory, name);
  }
  static std::string hostText(std::string_view dosPart) { return std::string(dosPart); }
  static std::optional<std::string> dosText(const std::string& hostName) { return hostName; }
  static bool mayName(std::string_view) { return true; }

  // The file system has no short names of its own.
  std::optional<DirectoryEntry<std::string, int, NoAttributes>> lookExact(
      const std::string& directory, const std::string& dosName, bool) {
    struct stat info;
    Beneath at = files.beneath(joinPath(directory, dosName));
    if (::fstatat(at.directory, at.path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
      return {{0, dosName, NoAttributes{}}};
    if (errno != ENOENT) return {{errno, std::nullopt, NoAttributes{}}};
    return std::nullopt;
  }

  template <class Each>
  int list(const std::string& directory, Each each) {
    Beneath at = files.beneath(directory);
    int fd = retryingOpenAt(at.directory, at.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
    if (fd >= 0 && listing == nullptr) ::close(fd);
    // A directory that may be searched but not listed hides other cases.
    if (listing == nullptr) return errno == EACCES ? 0 : errno;
    while (dirent* item = ::readdir(listing)) {
      std::string name(item->d_name);
      if (name != "." && name != "..") each(name, NoAttributes{});
    }
    ::closedir(listing);
    return 0;
  }

  bool isDirectory(const std::string& path, NoAttributes) {
    struct stat info;
    Beneath at = files.beneath(path);
    return ::fstatat(at.directory, at.path.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
  }
  DosStatus notFound(int error) { return lookupFailure(error); }

  int currentDrive() { return files.currentDrive(); }
  DosResult<std::string> currentDirectory(int drive) { return files.currentDirectory(drive); }
  std::optional<std::string> walkRoot(int drive) { return files.driveRoot(drive); }
  std::optional<std::vector<std::string>> cwdBelowRoot(int drive) {
    return files.cwdBelowRoot(drive);
  }
  bool leadsToCwd(const std::string& path) { return isCurrentDirectory(path); }
};

DosResult<std::string> HostFiles::currentDirectory(int drive) {
  // The walk's seam, held to its contract here where the host defines it.
  static_assert(morval::Directories<Directories>);
  Directories directories{*this};
  return DosPathWalk<Directories>(directories).currentDirectory(drive);
}

HostFiles::HostName HostFiles::resolve(const std::string& dosPath, bool forWriting) {
  Directories directories{*this};
  return HostName(DosPathWalk<Directories>(directories).resolve(dosPath, forWriting));
}
}  // namespace morval

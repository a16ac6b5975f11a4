#include "platform/held_path-posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <utility>
#include <vector>

#include "platform/dos_path_walk.h"

namespace morval {

namespace {

// A handle that only names the entry: no access to it is asked, so a
// directory that may be searched but not read is walked all the same.
#ifdef O_PATH
constexpr int kLookFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kLookFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
#endif

// The kernel's own limit on links in one lookup.
constexpr int kMostLinks = 40;

int retryingOpenAt(int directory, const char* name, int flags) {
  int fd;
  do fd = ::openat(directory, name, flags);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int openRoot(bool absolute) {
  return retryingOpenAt(AT_FDCWD, absolute ? "/" : ".", kLookFlags | O_DIRECTORY);
}

void pushPartsFront(std::deque<std::string>& parts, const std::string& path) {
  std::vector<std::string> front = hostPathParts(path, "/");
  parts.insert(parts.begin(), front.begin(), front.end());
}

std::string joined(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The walk's text of where it is names real directories only (a link's
// text is walked part by part), so ".." is the textual parent.
std::string parentOf(const std::string& at) {
  std::size_t slash = at.rfind('/');
  std::string last = slash == std::string::npos ? at : at.substr(slash + 1);
  if (at == "/" || last == "." || last == "..") return at == "/" ? at : joined(at, "..");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : at.substr(0, slash);
}

// The text of the link the handle (or, without handles on links, the name
// beneath the directory) is open on; nothing when it cannot be read.
std::optional<std::string> linkText(int link, int directory, const std::string& name) {
  char text[PATH_MAX];
#ifdef O_PATH
  (void)directory;
  (void)name;
  ssize_t length = ::readlinkat(link, "", text, sizeof text);
#else
  (void)link;
  ssize_t length = ::readlinkat(directory, name.c_str(), text, sizeof text);
#endif
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof text) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace

bool holdsPath(const std::string& directory, const std::string& path) {
  if (directory.empty() || directory == "/" || path.compare(0, directory.size(), directory) != 0)
    return false;
  return path.size() == directory.size() || path[directory.size()] == '/';
}

HeldPath::~HeldPath() {
  if (directory_ >= 0) ::close(directory_);
}

HeldPath::HeldPath(HeldPath&& other) noexcept
    : error_(other.error_),
      directory_(std::exchange(other.directory_, -1)),
      name_(std::move(other.name_)),
      directoryPath_(std::move(other.directoryPath_)),
      links_(std::move(other.links_)) {}

HeldPath& HeldPath::operator=(HeldPath&& other) noexcept {
  if (this != &other) {
    if (directory_ >= 0) ::close(directory_);
    error_ = other.error_;
    directory_ = std::exchange(other.directory_, -1);
    name_ = std::move(other.name_);
    directoryPath_ = std::move(other.directoryPath_);
    links_ = std::move(other.links_);
  }
  return *this;
}

std::optional<LinkOnWay> HeldPath::linkRefusedFor(uid_t owner) const {
  uid_t me = ::geteuid();
  for (const LinkOnWay& link : links_)
    if (link.owner != me && link.owner != 0 && link.owner != owner) return link;
  return std::nullopt;
}

std::optional<uid_t> HeldPath::directoryOwner() const {
  struct stat info;
  if (directory_ < 0 || ::fstat(directory_, &info) != 0) return std::nullopt;
  return info.st_uid;
}

std::string HeldPath::pinnedNameOf(const std::string& entry) const {
  static const bool kProcNamesHandles = ::access("/proc/self/fd", X_OK) == 0;
  if (!kProcNamesHandles) return joined(directoryPath_, entry);
  return "/proc/self/fd/" + std::to_string(directory_) + "/" + entry;
}

// Each part beneath the handle of the one before; a link's text goes in
// front of the parts still to walk, from the root when it is absolute and
// else from the directory that holds the link.
HeldPath holdPath(const std::string& hostPath, bool followLast, const WalkStart* start) {
  HeldPath held;
  bool absolute = !hostPath.empty() && hostPath.front() == '/';
  std::deque<std::string> parts;
  std::string at = absolute ? "/" : ".";
  int directory = -1;
  if (start && start->directory >= 0 && holdsPath(start->path, hostPath)) {
    pushPartsFront(parts, hostPath.substr(start->path.size()));
    at = start->path;
    directory = ::fcntl(start->directory, F_DUPFD_CLOEXEC, 0);
  } else {
    pushPartsFront(parts, hostPath);
    directory = openRoot(absolute);
  }
  int linksFollowed = 0;
  auto fail = [&](int error) {
    if (directory >= 0) ::close(directory);
    held.error_ = error;
    return std::move(held);
  };
  if (directory < 0) return fail(errno);
  while (!parts.empty()) {
    std::string part = std::move(parts.front());
    parts.pop_front();
    bool last = parts.empty();
    if (part == "." && !last) continue;
    int entry = part == "." ? -1 : retryingOpenAt(directory, part.c_str(), kLookFlags);
    struct stat info {};
    bool isLink = false;
    if (entry >= 0) {
      if (::fstat(entry, &info) != 0) {
        int error = errno;
        ::close(entry);
        return fail(error);
      }
      isLink = S_ISLNK(info.st_mode);
    } else if (part != "." && errno == ELOOP) {
      // A host without handles on links: look at the link by its name.
      isLink = ::fstatat(directory, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISLNK(info.st_mode);
      if (!isLink) return fail(ELOOP);
    } else if (part != "." && !(last && errno == ENOENT)) {
      return fail(errno);
    }
    if (isLink && (!last || followLast)) {
      std::optional<std::string> text = linkText(entry, directory, part);
      if (entry >= 0) ::close(entry);
      if (!text || ++linksFollowed > kMostLinks) return fail(text ? ELOOP : errno);
      held.links_.push_back({joined(at, part), info.st_uid});
      pushPartsFront(parts, *text);
      if (!text->empty() && text->front() == '/') {
        ::close(directory);
        directory = openRoot(true);
        if (directory < 0) return fail(errno);
        at = "/";
      }
      if (parts.empty()) parts.push_back(".");  // a link to "/" or "."
      continue;
    }
    if (last) {
      if (entry >= 0) ::close(entry);
      held.directory_ = directory;
      held.directoryPath_ = at;
      held.name_ = part;
      return held;
    }
    if (!S_ISDIR(info.st_mode)) {
      ::close(entry);
      return fail(ENOTDIR);
    }
    ::close(directory);
    directory = entry;
    at = part == ".." ? parentOf(at) : joined(at, part);
  }
  held.directory_ = directory;
  held.directoryPath_ = at;
  held.name_ = ".";
  return held;
}

}  // namespace morval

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

namespace {

// One part as the walk finds it beneath its directory: a handle on the
// entry (none for ".", for a name that is not there, or for a link on a
// host without handles on links) and what it is.
struct PartFound {
  int error = 0;
  int entry = -1;
  struct stat info {};
  bool isLink = false;
};

PartFound findPart(int directory, const std::string& part, bool last) {
  PartFound found;
  if (part == ".") return found;
  found.entry = retryingOpenAt(directory, part.c_str(), kLookFlags);
  if (found.entry >= 0) {
    if (::fstat(found.entry, &found.info) != 0) {
      found.error = errno;
      ::close(found.entry);
      found.entry = -1;
    }
    found.isLink = S_ISLNK(found.info.st_mode);
  } else if (errno == ELOOP) {
    // A host without handles on links: look at the link by its name.
    found.isLink = ::fstatat(directory, part.c_str(), &found.info, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISLNK(found.info.st_mode);
    if (!found.isLink) found.error = ELOOP;
  } else if (!(last && errno == ENOENT)) {
    found.error = errno;
  }
  return found;
}

}  // namespace

// The walk of one host path: the directory it holds, its path then, and
// the parts still to walk.
class PathWalk {
 public:
  PathWalk(const std::string& hostPath, const WalkStart* start) {
    bool absolute = !hostPath.empty() && hostPath.front() == '/';
    at_ = absolute ? "/" : ".";
    if (start && start->directory >= 0 && holdsPath(start->path, hostPath)) {
      pushPartsFront(parts_, hostPath.substr(start->path.size()));
      at_ = start->path;
      directory_ = ::fcntl(start->directory, F_DUPFD_CLOEXEC, 0);
    } else {
      pushPartsFront(parts_, hostPath);
      directory_ = openRoot(absolute);
    }
    error_ = directory_ < 0 ? errno : 0;
  }

  HeldPath walk(bool followLast) {
    while (error_ == 0 && !parts_.empty()) {
      std::string part = std::move(parts_.front());
      parts_.pop_front();
      bool last = parts_.empty();
      if (part == "." && !last) continue;
      PartFound found = findPart(directory_, part, last);
      if (found.error != 0) {
        error_ = found.error;
      } else if (found.isLink && (!last || followLast)) {
        follow(found, part);
      } else if (last) {
        if (found.entry >= 0) ::close(found.entry);
        return endAt(part);
      } else {
        descend(found, part);
      }
    }
    return error_ == 0 ? endAt(".") : failed();
  }

 private:
  // A link's text goes in front of the parts still to walk, from the root
  // when it is absolute and else from the directory that holds the link.
  void follow(const PartFound& link, const std::string& part) {
    std::optional<std::string> text = linkText(link.entry, directory_, part);
    if (link.entry >= 0) ::close(link.entry);
    if (!text || ++linksFollowed_ > kMostLinks) {
      error_ = text ? ELOOP : errno;
      return;
    }
    links_.push_back({joined(at_, part), link.info.st_uid});
    pushPartsFront(parts_, *text);
    if (!text->empty() && text->front() == '/') {
      ::close(directory_);
      directory_ = openRoot(true);
      if (directory_ < 0) error_ = errno;
      at_ = "/";
    }
    if (parts_.empty()) parts_.push_back(".");  // a link to "/" or "."
  }

  void descend(const PartFound& found, const std::string& part) {
    if (!S_ISDIR(found.info.st_mode)) {
      ::close(found.entry);
      error_ = ENOTDIR;
      return;
    }
    ::close(directory_);
    directory_ = found.entry;
    at_ = part == ".." ? parentOf(at_) : joined(at_, part);
  }

  HeldPath endAt(const std::string& name) {
    HeldPath held;
    held.directory_ = std::exchange(directory_, -1);
    held.directoryPath_ = at_;
    held.name_ = name;
    held.links_ = std::move(links_);
    return held;
  }

  HeldPath failed() {
    if (directory_ >= 0) ::close(directory_);
    directory_ = -1;
    HeldPath held;
    held.error_ = error_;
    held.links_ = std::move(links_);
    return held;
  }

  std::deque<std::string> parts_;
  std::string at_;
  int directory_ = -1;
  int error_ = 0;
  int linksFollowed_ = 0;
  std::vector<LinkOnWay> links_;
};

HeldPath holdPath(const std::string& hostPath, bool followLast, const WalkStart* start) {
  return PathWalk(hostPath, start).walk(followLast);
}

}  // namespace morval

// A host path resolved one part at a time through directory handles the
// run holds: each part is opened without following a link (O_PATH |
// O_NOFOLLOW) beneath the handle of the part before it, and a symbolic
// link met on the way is read through its own handle and followed by hand.
// What the walk ends at is a handle on the directory that holds the last
// entry and the entry's name there, with every link on the way and its
// owner. A file is then opened, created, replaced or removed beneath that
// handle (openat, renameat, unlinkat), and judged on what its own handle
// shows (fstat), so that a directory swapped for a link, or a link for a
// directory, after a look cannot send the run anywhere else.
//
// The link rule: a file reached through links is used only where the owner
// of every link on the way is the user running the program, root, or the
// owner of the file (of the directory, for a name to be made there). A link
// that someone else put in a directory they may write thus cannot lead a
// root run to read or replace a file of root's; a user's own links to their
// own files work as they are.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace morval {

// A symbolic link the walk followed.
struct LinkOnWay {
  std::string path;  // as the walk met it: the directory it is in, then its name
  uid_t owner = 0;
};

// Where a walk may start instead of the root: a directory the run holds
// and its path then. A path below it is walked from the handle, so that
// the directory the run started in stays the one it works in, whatever
// another user does to the directories above it.
struct WalkStart {
  std::string path;
  int directory = -1;
};

class HeldPath {
 public:
  HeldPath() = default;
  ~HeldPath();
  HeldPath(HeldPath&& other) noexcept;
  HeldPath& operator=(HeldPath&& other) noexcept;
  HeldPath(const HeldPath&) = delete;
  HeldPath& operator=(const HeldPath&) = delete;

  // The host error number of a walk that failed (0: it ended at an entry).
  int error() const { return error_; }
  // The directory holding the last entry, and its name there ("." when
  // the path ends at a directory itself).
  int directory() const { return directory_; }
  const std::string& name() const { return name_; }
  const std::vector<LinkOnWay>& links() const { return links_; }

  // The first link on the way whose owner may not lead this user to what
  // `owner` owns; nothing when the rule lets every one of them.
  std::optional<LinkOnWay> linkRefusedFor(uid_t owner) const;
  // The owner of the directory holding the entry, for a name made there.
  std::optional<uid_t> directoryOwner() const;
  // A name of the entry that leads through the held directory whatever
  // happens to the path ("/proc/self/fd/N/name"); where the host has no
  // such names, the path the walk took. Another entry of that directory
  // by its name there.
  std::string pinnedName() const { return pinnedNameOf(name_); }
  std::string pinnedNameOf(const std::string& entry) const;

 private:
  friend class PathWalk;

  int error_ = 0;
  int directory_ = -1;
  std::string name_;
  std::string directoryPath_;  // the directory as the walk reached it
  std::vector<LinkOnWay> links_;
};

// Whether a path is a directory's own or one below it ("/" holds none).
bool holdsPath(const std::string& directory, const std::string& path);

// Walks a host path (relative ones from the working directory, ones below
// `start` from its handle); the last part is followed when it is a link
// only with `followLast`.
HeldPath holdPath(const std::string& hostPath, bool followLast, const WalkStart* start = nullptr);

}  // namespace morval

#include "platform/held_path-posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/morval_process.h"

namespace morval {
namespace {

namespace fs = std::filesystem;

// The entry a walk ended at, as a path from the tree's root ("" for one
// that is not there), and the links on the way.
struct Ended {
  int error = 0;
  std::string entry;
  std::vector<std::string> links;
};

Ended walk(const fs::path& root, const std::string& path, bool followLast) {
  HeldPath held = holdPath((root / path).string(), followLast);
  Ended ended{held.error(), "", {}};
  for (const LinkOnWay& link : held.links())
    ended.links.push_back(fs::path(link.path).lexically_relative(root).string());
  if (held.error() != 0) return ended;
  struct stat there;
  if (::fstatat(held.directory(), held.name().c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
    return ended;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    struct stat info;
    if (::lstat(entry.path().c_str(), &info) == 0 && info.st_ino == there.st_ino)
      ended.entry = entry.path().lexically_relative(root).string();
  }
  return ended;
}

// Each part is walked beneath the one before; a link's text goes on from
// the directory that holds it (or the root), ".." after a link is the
// parent of where it led, and every link met is told in order.
TEST(HeldPath, LinksAreFollowedByHandAndEachIsTold) {
  e2e::ScratchTree tree;
  const fs::path& root = tree.root();
  fs::create_directories(root / "a/b");
  e2e::writeFileBytes(root / "a/b/list", "x");
  fs::create_symlink("b", root / "a/tob");
  fs::create_symlink("../a/tob/list", root / "a/listlink");
  fs::create_symlink(root / "a", root / "abs");
  fs::create_symlink("loop", root / "loop");
  fs::create_symlink("missing", root / "dangling");
  const struct {
    const char* path;
    bool followLast;
    Ended ended;
  } cases[] = {
      {"a/b/list", true, {0, "a/b/list", {}}},
      {"a/tob/list", true, {0, "a/b/list", {"a/tob"}}},
      {"a/listlink", true, {0, "a/b/list", {"a/listlink", "a/tob"}}},
      {"a/listlink", false, {0, "a/listlink", {}}},
      {"abs/tob/../b/list", true, {0, "a/b/list", {"abs", "a/tob"}}},
      {"a/nothing", true, {0, "", {}}},
      {"dangling", true, {0, "", {"dangling"}}},
      {"a/b/list/more", true, {ENOTDIR, "", {}}},
      {"a/none/list", true, {ENOENT, "", {}}},
      {"loop", true, {ELOOP, "", std::vector<std::string>(40, "loop")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Ended ended = walk(root, c.path, c.followLast);
    EXPECT_EQ(ended.error, c.ended.error);
    EXPECT_EQ(ended.entry, c.ended.entry);
    EXPECT_EQ(ended.links, c.ended.links);
  }
  // ".." from a directory just below "/" leads back to "/".
  std::string top = "/" + std::next(root.begin())->string();
  HeldPath back = holdPath(top + "/.." + root.string() + "/a/tob/list", true);
  ASSERT_EQ(back.links().size(), 1u);
  EXPECT_EQ(back.links()[0].path, (root / "a/tob").string());
}

// A walk starts from the held directory only for paths below it: a sibling
// whose name begins with the directory's is walked from the root.
TEST(HeldPath, AWalkStartHoldsOnlyThePathsBelowItsDirectory) {
  const struct {
    const char* directory;
    const char* path;
    bool holds;
  } cases[] = {
      {"/srv/bbs", "/srv/bbs", true},
      {"/srv/bbs", "/srv/bbs/A/F", true},
      {"/srv/bbs", "/srv/bbs2/F", false},
      {"/srv/bbs", "/srv/bb", false},
      {"/srv/bbs", "/srv", false},
      {"/", "/srv", false},
      {"", "srv", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(holdsPath(c.directory, c.path), c.holds) << c.directory << " " << c.path;

  e2e::ScratchTree tree;
  fs::create_directories(tree.root() / "bbs");
  fs::create_directories(tree.root() / "bbs2");
  e2e::writeFileBytes(tree.root() / "bbs/list", "x");
  e2e::writeFileBytes(tree.root() / "bbs2/list", "y");
  int held = ::open((tree.root() / "bbs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  WalkStart start{(tree.root() / "bbs").string(), held};
  HeldPath sibling = holdPath((tree.root() / "bbs2/list").string(), false, &start);
  char byte = 0;
  int fd = ::openat(sibling.directory(), sibling.name().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::read(fd, &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  ::close(fd);
  ::close(held);
}

// The rule: a link's owner is the user, root or the owner of what it leads to.
TEST(HeldPath, TheLinkRuleLetsTheUserRootAndTheTargetsOwner) {
  e2e::ScratchTree tree;
  fs::create_symlink(".", tree.root() / "here");
  HeldPath held = holdPath((tree.root() / "here/x").string(), true);
  ASSERT_EQ(held.links().size(), 1u);
  uid_t me = ::geteuid();
  EXPECT_FALSE(held.linkRefusedFor(me).has_value());
  EXPECT_FALSE(held.linkRefusedFor(4242).has_value());  // the link is the user's own
  if (me != 0) return;
  // Root's link leads another user anywhere.
  fs::permissions(tree.root(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    HeldPath asNobody = holdPath((tree.root() / "here/x").string(), true);
    ::_exit(asNobody.links().size() == 1 && !asNobody.linkRefusedFor(4242) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(::lchown((tree.root() / "here").c_str(), 4343, 4343), 0);
  HeldPath foreign = holdPath((tree.root() / "here/x").string(), true);
  EXPECT_FALSE(foreign.linkRefusedFor(4343).has_value());
  ASSERT_TRUE(foreign.linkRefusedFor(0).has_value());
  EXPECT_EQ(foreign.linkRefusedFor(0)->owner, 4343u);
}

}  // namespace
}  // namespace morval

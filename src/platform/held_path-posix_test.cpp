#include "platform/held_path-posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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
  ASSERT_EQ(::lchown((tree.root() / "here").c_str(), 4343, 4343), 0);
  HeldPath foreign = holdPath((tree.root() / "here/x").string(), true);
  EXPECT_FALSE(foreign.linkRefusedFor(4343).has_value());
  ASSERT_TRUE(foreign.linkRefusedFor(0).has_value());
  EXPECT_EQ(foreign.linkRefusedFor(0)->owner, 4343u);
}

}  // namespace
}  // namespace morval

// What the replace of the list keeps besides its bytes, under the built
// binary on the real host: the list's access ACL and mode exactly, or the
// list as it was when they cannot be kept; a list with other names (hard
// links) is updated under its own name, with a warning, or kept with
// MORVAL_HARD_LINKS=refuse; and a list on a file system that keeps no
// modes or owners (a FAT image through FUSE) is updated as on any other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/morval_process.h"
#include "support/sample_list.h"

namespace morval {
namespace {

namespace fs = std::filesystem;
using namespace e2e;

constexpr char kAccessList[] = "system.posix_acl_access";

// The ACL entries as the file system stores them; nothing when it has none.
std::optional<std::string> accessListOf(const fs::path& file) {
  char entries[1024];
  ssize_t size = getxattr(file.c_str(), kAccessList, entries, sizeof entries);
  if (size < 0) return std::nullopt;
  return std::string(entries, static_cast<std::size_t>(size));
}

mode_t modeOf(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(stat(file.c_str(), &info), 0) << file;
  return info.st_mode & 07777;
}

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

bool setAccessList(const std::string& entries, const fs::path& file) {
  return shell("setfacl -m " + entries + " " + file.string() + " 2>/dev/null");
}

// An area whose list has the mode and then the ACL entries ("" for none),
// and the access the list then has; not made when setfacl cannot set them
// here.
struct ListWithAccess {
  ScratchTree tree;
  fs::path list = tree.path("ZKFILES.BBS");
  bool made = false;
  std::optional<std::string> entries;
  mode_t mode = 0;

  ListWithAccess(mode_t listMode, const char* listEntries) {
    writeArea(tree.root(), sample::list());
    EXPECT_EQ(chmod(list.c_str(), listMode), 0);
    made = !*listEntries || setAccessList(listEntries, list);
    entries = accessListOf(list);
    mode = modeOf(list);
  }
  const fs::path& root() const { return tree.root(); }
  // The list's ACL and mode are exactly as they were.
  void expectAccessKept() const {
    EXPECT_EQ(accessListOf(list), entries);
    EXPECT_EQ(modeOf(list), mode);
  }
};

bool hasScratchFile(const fs::path& area) {
  for (const auto& entry : fs::directory_iterator(area))
    if (entry.path().filename().string().starts_with(".morval-copy.")) return true;
  return false;
}

// The group bits of a list with an ACL are the ACL's mask; a copy given
// only the mode would lose the named entries and widen the owning group's
// own bits to the mask. A list without one gets none, also in a directory
// whose default ACL every new file there inherits.
TEST(ReplaceKeeps, TheListsAccessListAndModeStayExactlyAsTheyWere) {
  const struct {
    const char* name;
    const char* listEntries;       // setfacl -m on the list, "" for none
    const char* directoryDefault;  // setfacl -m on the area, "" for none
    mode_t mode;                   // chmod before the ACL goes on
  } cases[] = {
      {"a board's user may write", "u:12345:rw", "", 0644},
      {"a narrower mask than the owning group's bits", "u:12345:rw,g:4242:rw,m::r", "", 0664},
      {"a group-writable list in a sticky area", "g:4242:rw", "", 02664},
      {"no ACL, a default ACL on the area", "", "d:u:12345:rwx,d:g::rwx,d:m::rwx", 0640},
      {"an ACL and another default on the area", "u:12345:rw", "d:u:54321:rwx", 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListWithAccess area(c.mode, c.listEntries);
    if (!area.made) GTEST_SKIP() << "setfacl cannot set an ACL in " << area.root();
    if (*c.directoryDefault) {
      ASSERT_TRUE(setAccessList(c.directoryDefault, area.root()));
    }
    ASSERT_EQ(area.entries.has_value(), *c.listEntries != '\0');

    RunOutcome run = runInArea(area.root());

    EXPECT_TRUE(run.completed()) << run.output;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(fileBytes(area.list), sample::updatedList());
    area.expectAccessKept();
  }
}

// A filter that makes one system call of the program fail with an error,
// as a file system that keeps no modes or no ACLs answers (or a host that
// will not set them): no file system but the real one is needed.
std::function<void()> refusing(long call, int error) {
  return [call, error] {
    sock_filter filter[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, offsetof(seccomp_data, nr)},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, static_cast<std::uint32_t>(call)},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & 0xFFFF)},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      _exit(126);
  };
}

// What the copy cannot be given it must not need: a refusal where the
// list has something to keep leaves the list, its ACL and its mode as
// they were, with the cause; where the copy already shows what the list
// has (a file system without modes, owners or ACLs), the update completes.
TEST(ReplaceKeeps, WhatCannotBeSetOnTheCopyRefusesTheReplaceOnlyWhereItLoses) {
  const struct {
    const char* name;
    long call;
    int error;
    const char* listEntries;  // "" for no ACL
    mode_t mode;
    bool completes;
    const char* cause;  // of a refusal
  } cases[] = {
      {"the ACL is not permitted", SYS_fsetxattr, EPERM, "u:12345:rw", 0644, false,
       "access control list (ACL) that its copy could not be given"},
      {"ACLs are not kept", SYS_fsetxattr, ENOTSUP, "u:12345:rw", 0644, false,
       "access control list (ACL) that its copy could not be given"},
      {"no modes, the copy would be narrower", SYS_fchmod, ENOSYS, "", 0644, false,
       "access refused"},
      {"no modes, the copy shows the list's", SYS_fchmod, ENOSYS, "", 0600, true, ""},
      {"modes not permitted, the copy shows the list's", SYS_fchmod, EPERM, "", 0600, true, ""},
      {"no owners", SYS_fchown, ENOSYS, "", 0644, true, ""},
      {"no ACLs, the list has none", SYS_fremovexattr, EOPNOTSUPP, "", 0644, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListWithAccess area(c.mode, c.listEntries);
    if (!area.made) GTEST_SKIP() << "setfacl cannot set an ACL in " << area.root();
    RunRequest run = runIn(area.root());
    run.inChild = refusing(c.call, c.error);

    RunOutcome outcome = runMorvalBinary(run);

    ASSERT_NE(outcome.exitCode, 126) << "no seccomp filter could be installed";
    EXPECT_EQ(outcome.completed(), c.completes) << outcome.output;
    EXPECT_EQ(outcome.exitCode, c.completes ? 0 : 1);
    EXPECT_EQ(fileBytes(area.list), c.completes ? sample::updatedList() : sample::list());
    EXPECT_NE(outcome.errors.find(c.cause), std::string::npos) << outcome.errors;
    area.expectAccessKept();
    EXPECT_FALSE(hasScratchFile(area.root()));
  }
}

// A list with other names is replaced under its own; the other names keep
// the old list, and the operator is told how many there are. With
// MORVAL_HARD_LINKS=refuse the list is kept as it is, under every name.
TEST(ReplaceKeeps, AListWithOtherNamesIsUpdatedWithAWarningOrRefused) {
  const struct {
    const char* hardLinks;  // MORVAL_HARD_LINKS, unless empty
    int names;
    bool completes;
    const char* told;
  } cases[] = {
      {"", 2, true,
       "had 2 names (hard links); it was updated under this name only, and the other name keeps "
       "the old list"},
      {"warn", 3, true,
       "had 3 names (hard links); it was updated under this name only, and the other 2 names "
       "keep the old list"},
      {"refuse", 2, false,
       "the list has 2 names (hard links), and MORVAL_HARD_LINKS=refuse keeps such a list as it "
       "is; nothing was written over it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hardLinks);
    ScratchTree area;
    writeArea(area.root(), sample::list());
    fs::create_directory(area.path("OTHER"));
    std::vector<fs::path> others;
    for (int n = 1; n < c.names; ++n) {
      others.push_back(area.path("OTHER") / ("AREA" + std::to_string(n) + ".BBS"));
      fs::create_hard_link(area.path("ZKFILES.BBS"), others.back());
    }

    RunRequest request = runIn(area.root());
    if (*c.hardLinks) request.environment = {{"MORVAL_HARD_LINKS", c.hardLinks}};
    RunOutcome run = runMorvalBinary(request);

    EXPECT_EQ(run.completed(), c.completes) << run.output;
    EXPECT_EQ(run.exitCode, c.completes ? 0 : 1);
    EXPECT_NE(run.errors.find(c.told), std::string::npos) << run.errors;
    // Told once: the copy that split the names left the list with one.
    EXPECT_EQ(run.errors.find("(hard links)"), run.errors.rfind("(hard links)"));
    EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")),
              c.completes ? sample::updatedList() : sample::list());
    for (const fs::path& other : others) EXPECT_EQ(fileBytes(other), sample::list());
  }
}

// A FAT image made with mkfs.fat and mounted by fusefat, run in the
// foreground as this test's child: every file shows the same mode and
// owner, and changing them is not implemented. fusefat has faults of its
// own that no program on it could mend: it cannot grow a file it has cut
// back beyond its first cluster (the write fails with EPERM, as a work file
// rewritten in place meets it), and it hangs on a later run's deletes
// (more often when it serves requests on several threads). So the image
// has FAT16's largest clusters, 32 KB (a sparse image of 160 MB), its lists
// stay within one, it serves one request at a time (-s), and each image
// sees one run. Unmounted, and the child ended, in every case, also when
// the test fails.
class FatImage {
 public:
  explicit FatImage(const fs::path& scratch) : mountPoint_(scratch / "FAT") {
    fs::path image = scratch / "disk.img";
    fs::create_directory(mountPoint_);
    if (!shell("mkfs.fat -F 16 -s 64 -C " + image.string() + " 163840 >/dev/null 2>&1")) return;
    fuse_ = fork();
    if (fuse_ == 0) {
      int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 1);
      dup2(quiet, 2);
      execlp("fusefat", "fusefat", "-f", "-s", "-o", "rw+", image.c_str(), mountPoint_.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!mounted() && std::chrono::steady_clock::now() < deadline && fuse_ > 0 &&
           waitpid(fuse_, nullptr, WNOHANG) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~FatImage() {
    if (mounted() && !shell("fusermount -u " + mountPoint_.string() + " 2>/dev/null"))
      shell("fusermount -u -z " + mountPoint_.string() + " 2>/dev/null");
    if (fuse_ <= 0) return;
    kill(fuse_, SIGTERM);
    for (int tries = 0; tries < 100 && waitpid(fuse_, nullptr, WNOHANG) == 0; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (kill(fuse_, SIGKILL) == 0) waitpid(fuse_, nullptr, 0);
  }
  FatImage(const FatImage&) = delete;
  FatImage& operator=(const FatImage&) = delete;

  // The mount point is the root of a file system of its own.
  bool mounted() const {
    struct stat here {
    }, above{};
    return stat(mountPoint_.c_str(), &here) == 0 &&
           stat(mountPoint_.parent_path().c_str(), &above) == 0 && here.st_dev != above.st_dev;
  }
  const fs::path& path() const { return mountPoint_; }

 private:
  fs::path mountPoint_;
  pid_t fuse_ = -1;
};

bool fuseAvailable() {
  return access("/dev/fuse", R_OK | W_OK) == 0 &&
         shell("command -v fusefat >/dev/null && command -v mkfs.fat >/dev/null");
}

// The update on FAT is byte for byte the update on a disk with modes, with
// and without the clean-up.
TEST(ReplaceKeeps, AListOnAFatImageIsUpdatedAsOnADiskWithModes) {
  if (!fuseAvailable()) GTEST_SKIP() << "needs /dev/fuse, fusefat and mkfs.fat (dosfstools)";
  const std::string list = sample::bigList(100);  // about 25 KB
  for (const char* cleanup : {"Y", "N"}) {
    SCOPED_TRACE(std::string("clean-up ") + cleanup);
    ScratchTree scratch;
    FatImage fat(scratch.root());
    if (!fat.mounted()) GTEST_SKIP() << "fusefat could not mount an image here";
    ScratchTree normal;
    writeArea(fat.path(), list, sample::config(cleanup));
    writeArea(normal.root(), list, sample::config(cleanup));

    RunOutcome onFat = runInArea(fat.path());
    RunOutcome onDisk = runInArea(normal.root());

    EXPECT_TRUE(onFat.completed()) << onFat.output;
    EXPECT_EQ(onFat.exitCode, 0);
    EXPECT_TRUE(onDisk.completed()) << onDisk.output;
    std::string fatList = fileBytes(fat.path() / "ZKFILES.BBS");
    std::string diskList = fileBytes(normal.path("ZKFILES.BBS"));
    EXPECT_NE(fatList, list);
    EXPECT_TRUE(fatList == diskList)
        << fatList.size() << " bytes on FAT, " << diskList.size() << " on the disk";
    EXPECT_FALSE(hasScratchFile(fat.path()));
  }
}

}  // namespace
}  // namespace morval

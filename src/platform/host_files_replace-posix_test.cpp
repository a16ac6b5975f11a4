// The POSIX file layer's copy over a file: what it keeps of the file it
// replaces, and what a failed or killed copy leaves.
#include <gtest/gtest.h>

#include "platform/last_error_files.h"
#include "support/host_files_fixture-posix.h"

namespace morval {
namespace {

using namespace host_files_testing;

// The replace keeps every permission bit, the group and the user extended
// attributes of the file it replaces.
TEST_F(HostFilesTest, TheReplaceKeepsModeGroupAndUserAttributes) {
  put("ZKFILES.BBS", "old\r\n");
  put("NEW.ZK", "new\r\n");
  ASSERT_EQ(::chmod(at("ZKFILES.BBS").c_str(), 02640), 0);
  gid_t group = ::getegid();
  if (::geteuid() == 0) {
    group = 4242;
    ASSERT_EQ(::chown(at("ZKFILES.BBS").c_str(), kNobody, group), 0);
    ASSERT_EQ(::chmod(at("ZKFILES.BBS").c_str(), 02640), 0);
  }
  // An attribute with an empty value is a mark of its own and goes along too.
  bool attributes = ::setxattr(at("ZKFILES.BBS").c_str(), "user.board", "files", 5, 0) == 0 &&
                    ::setxattr(at("ZKFILES.BBS").c_str(), "user.checked", "", 0, 0) == 0;
  HostFiles files(driveD());
  ASSERT_TRUE(files.replaceWithCopy("D:\\NEW.ZK", "D:\\ZKFILES.BBS").ok());
  struct stat info;
  ASSERT_EQ(::stat(at("ZKFILES.BBS").c_str(), &info), 0);
  EXPECT_EQ(contents("ZKFILES.BBS"), "new\r\n");
  EXPECT_EQ(info.st_mode & 07777, 02640u);
  EXPECT_EQ(info.st_gid, group);
  if (::geteuid() == 0) {
    EXPECT_EQ(info.st_uid, kNobody);
  }
  if (attributes) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(at("ZKFILES.BBS").c_str(), "user.board", value, sizeof value), 5);
    EXPECT_STREQ(value, "files");
    EXPECT_EQ(::getxattr(at("ZKFILES.BBS").c_str(), "user.checked", value, sizeof value), 0);
  }
}

TEST_F(HostFilesTest, CopyReplacesTheListKeepingItsPermissionsAndLink) {
  put("zkfiles.bbs", "old list");
  put("morval.tmp", "new list");
  ::chmod(at("zkfiles.bbs").c_str(), 0640);
  ::chmod(at("morval.tmp").c_str(), 0600);
  HostFiles files(driveD());

  ASSERT_TRUE(files.replaceWithCopy("D:\\MORVAL.TMP", "D:\\ZKFILES.BBS").ok());
  EXPECT_EQ(contents("zkfiles.bbs"), "new list");
  EXPECT_EQ(modeOf("zkfiles.bbs"), 0640u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"morval.tmp", "zkfiles.bbs"}));

  // A linked list is updated where the link points; the link stays.
  fs::create_directory(at("lists"));
  put("lists/area1.bbs", "linked old");
  ::chmod(at("lists/area1.bbs").c_str(), 0604);
  fs::remove(at("zkfiles.bbs"));
  fs::create_symlink("lists/area1.bbs", at("zkfiles.bbs"));
  ASSERT_TRUE(files.replaceWithCopy("D:\\MORVAL.TMP", "D:\\ZKFILES.BBS").ok());
  EXPECT_TRUE(fs::is_symlink(at("zkfiles.bbs")));
  EXPECT_EQ(contents("lists/area1.bbs"), "new list");
  EXPECT_EQ(modeOf("lists/area1.bbs"), 0604u);
  EXPECT_EQ(entries("lists"), std::vector<std::string>{"area1.bbs"});

  // A missing destination is created under the DOS name.
  mode_t mask = ::umask(022);
  ASSERT_TRUE(files.replaceWithCopy("D:\\MORVAL.TMP", "D:\\NEW.BBS").ok());
  ::umask(mask);
  EXPECT_EQ(contents("NEW.BBS"), "new list");
  EXPECT_EQ(modeOf("NEW.BBS"), 0644u);
}

// Modes where a rule that looks at one bit, or sets them in the wrong
// order, would show: a list only its group may write is still writable to
// DOS, and a set-group-ID bit with group execute survives the change of
// owner, which clears it when it comes after the mode.
TEST_F(HostFilesTest, CopyOverAListKeepsEveryModeBit) {
  for (unsigned mode : {0640u, 0464u, 02650u, 0604u}) {
    SCOPED_TRACE(mode);
    put("zkfiles.bbs", "old list");
    put("morval.tmp", "new list");
    ASSERT_EQ(::chmod(at("zkfiles.bbs").c_str(), mode), 0);
    ASSERT_EQ(modeOf("zkfiles.bbs"), mode);
    HostFiles files(driveD());

    EXPECT_TRUE(files.replaceWithCopy("D:\\MORVAL.TMP", "D:\\ZKFILES.BBS").ok());
    EXPECT_EQ(contents("zkfiles.bbs"), "new list");
    EXPECT_EQ(modeOf("zkfiles.bbs"), mode);
    fs::remove(at("zkfiles.bbs"));
  }
}

// A copy made where there was no file yet is made as any new file there:
// under a default ACL, with the ACL and mask a create with 0666 gets (the
// umask does not count), never wider group bits.
TEST_F(HostFilesTest, ACopyToANewNameGetsWhatANewFileThereGets) {
  put("MORVAL.TMP", "new list");
  if (std::system(
          ("setfacl -m d:u:12345:rwx,d:g::r-x,d:m::rwx " + root_ + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "setfacl cannot set a default ACL here";
  mode_t mask = ::umask(077);
  int reference = ::open(at("REF.BBS").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  HostFiles files(driveD());
  bool copied = files.replaceWithCopy("D:\\MORVAL.TMP", "D:\\NEW.BBS").ok();
  ::umask(mask);
  ASSERT_GE(reference, 0);
  ::close(reference);
  ASSERT_TRUE(copied);
  auto accessList = [this](const char* name) {
    char entries[512];
    ssize_t size = ::getxattr(at(name).c_str(), "system.posix_acl_access", entries, sizeof entries);
    return size < 0 ? std::string("none") : std::string(entries, static_cast<std::size_t>(size));
  };
  EXPECT_NE(accessList("REF.BBS"), "none");
  EXPECT_EQ(accessList("NEW.BBS"), accessList("REF.BBS"));
  EXPECT_EQ(modeOf("NEW.BBS"), modeOf("REF.BBS"));
}

TEST_F(HostFilesTest, AFailedCopyChangesNothing) {
  put("zkfiles.bbs", "old list");
  fs::create_directory(at("sub"));
  HostFiles host(driveD());
  LastErrorFiles files(host);
  EXPECT_EQ(files.replaceWithCopy("D:\\MISSING.TMP", "D:\\ZKFILES.BBS").error, dos::kFileNotFound);
  EXPECT_EQ(files.replaceWithCopy("D:\\NODIR\\X", "D:\\ZKFILES.BBS").error, dos::kPathNotFound);
  EXPECT_EQ(files.replaceWithCopy("D:\\ZKFILES.BBS", "D:\\NODIR\\X").error, dos::kPathNotFound);
  EXPECT_EQ(files.replaceWithCopy("D:\\SUB", "D:\\ZKFILES.BBS").error, dos::kAccessDenied);
  EXPECT_EQ(files.replaceWithCopy("D:\\ZKFILES.BBS", "D:\\SUB").error, dos::kAccessDenied);
  fs::create_symlink(at("absent"), at("dangling.bbs"));
  EXPECT_EQ(files.replaceWithCopy("D:\\ZKFILES.BBS", "D:\\DANGLING.BBS").error, dos::kAccessDenied);
  EXPECT_EQ(files.extendedError(), dos::kAccessDenied);
  EXPECT_EQ(contents("zkfiles.bbs"), "old list");
  EXPECT_EQ(entries(), (std::vector<std::string>{"dangling.bbs", "sub", "zkfiles.bbs"}));
  EXPECT_TRUE(fs::is_empty(at("sub")));

  // A full disk in the middle of the copy: the temporary goes, the list stays.
  put("morval.tmp", pattern(200000, 5));
  std::vector<int> codes;
  ASSERT_TRUE(inChild(
      [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit size{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &size);
        HostFiles limited(driveD());
        return std::vector<int>{
            errorOf(limited.replaceWithCopy("D:\\MORVAL.TMP", "D:\\ZKFILES.BBS"))};
      },
      codes));
  EXPECT_EQ(codes, std::vector<int>{dos::kDiskFull});
  EXPECT_EQ(contents("zkfiles.bbs"), "old list");
  EXPECT_EQ(entries(),
            (std::vector<std::string>{"dangling.bbs", "morval.tmp", "sub", "zkfiles.bbs"}));
}

// Kills the copy at random moments: every time the list must be exactly
// the old bytes or exactly the new ones.
TEST_F(HostFilesTest, KilledCopyLeavesTheOldListOrTheWholeNewOne) {
  const std::string oldList = pattern(8 * 1024 * 1024, 3);
  const std::string newList = pattern(8 * 1024 * 1024 + 4097, 11);
  put("zkfiles.bbs", oldList);
  put("morval.tmp", newList);
  auto copyInChild = [&] {
    pid_t child = ::fork();
    if (child == 0) {
      HostFiles files(driveD());
      ::_exit(files.replaceWithCopy("D:\\MORVAL.TMP", "D:\\ZKFILES.BBS").ok() ? 0 : 1);
    }
    return child;
  };

  using Clock = std::chrono::steady_clock;
  auto started = Clock::now();
  pid_t first = copyInChild();
  int status = 0;
  ::waitpid(first, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto oneCopy = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
  ASSERT_EQ(contents("zkfiles.bbs"), newList);
  put("zkfiles.bbs", oldList);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> delay(0, oneCopy.count() * 5 / 4);
  int kept = 0, replaced = 0;
  auto deadline = Clock::now() + std::chrono::seconds(8);
  for (int round = 0; round < 400 && Clock::now() < deadline; ++round) {
    pid_t child = copyInChild();
    long waited = delay(random);
    std::this_thread::sleep_for(std::chrono::microseconds(waited));
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);

    std::string now = contents("zkfiles.bbs");
    ASSERT_TRUE(now == oldList || now == newList)
        << "round " << round << " killed after " << waited << " us: " << now.size() << " bytes";
    if (now == newList) {
      ++replaced;
      put("zkfiles.bbs", oldList);
    } else {
      ++kept;
    }
    for (const std::string& name : entries())
      if (name != "zkfiles.bbs" && name != "morval.tmp")
        fs::remove(at(name));  // a killed copy's temporary
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(replaced, 0);
  std::printf("copy of 8 MB: %lld us; %d kills left the old list, %d the new one\n",
              static_cast<long long>(oneCopy.count()), kept, replaced);
}

}  // namespace
}  // namespace morval

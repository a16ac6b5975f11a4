#include "platform/host_files-posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "platform/dos_names.h"
#include "platform/host_errors-posix.h"
#include "platform/last_error_files.h"
#include "support/host_files_fixture-posix.h"

namespace morval {
namespace {

using namespace host_files_testing;

// --- Names ------------------------------------------------------------------

TEST_F(HostFilesTest, LowerCaseListIsReadAndWrittenThroughUpperCaseNames) {
  put("zkfiles.bbs", "old list\r\n");
  put("build.zk", "stale work file");
  HostFiles files(driveD());

  EXPECT_EQ(readFile(files, "D:\\ZKFILES.BBS"), "old list\r\n");
  EXPECT_EQ(readFile(files, "D://ZKFILES.BBS"), "old list\r\n");

  auto output = files.open("D:\\ZKFILES.BBS", 1);
  ASSERT_TRUE(output.ok());
  ASSERT_TRUE(files.write(output.value, nullptr, 0).ok());
  writeThrough(files, output.value, "new\r\n");
  ASSERT_TRUE(files.close(output.value).ok());
  EXPECT_EQ(contents("zkfiles.bbs"), "new\r\n");

  writeFile(files, "D:\\BUILD.ZK", "fresh");
  writeFile(files, "D:\\MORVAL.TMP", "numbers");
  EXPECT_EQ(contents("build.zk"), "fresh");
  EXPECT_EQ(entries(), (std::vector<std::string>{"MORVAL.TMP", "build.zk", "zkfiles.bbs"}));
}

TEST_F(HostFilesTest, LongNamesAreReachedByTheirShortForm) {
  fs::create_directory(at("fileareas_long"));
  put("fileareas_long/zkfiles.bbs", "list");
  put("verylongname.txt", "long");
  put("alphabetical-b", "second");
  put("alphabetical-a", "first");
  HostFiles files(driveD());

  EXPECT_EQ(readFile(files, "D:\\FILEAREA.S_L\\ZKFILES.BBS"), "list");
  writeFile(files, "D:\\FILEAREA.S_L\\BUILD.ZK", "work");
  EXPECT_EQ(contents("fileareas_long/BUILD.ZK"), "work");
  EXPECT_EQ(readFile(files, "D:\\VERYLONG.NAM"), "long");
  EXPECT_EQ(readFile(files, "D:\\ALPHABET.ICA"), "first");  // first in byte order

  // A file is written, created or deleted only under its own letters: the
  // long file is not what "VERYLONG.NAM" truncates.
  EXPECT_EQ(files.open("D:\\VERYLONG.NAM", 1).status.error, dos::kFileNotFound);
  EXPECT_EQ(files.deleteFile("D:\\VERYLONG.NAM").error, dos::kFileNotFound);
  writeFile(files, "D:\\VERYLONG.NAM", "short");
  EXPECT_EQ(contents("verylongname.txt"), "long");
  EXPECT_EQ(contents("VERYLONG.NAM"), "short");
}

TEST_F(HostFilesTest, SameLettersComeBeforeShortFormsAndByteOrderDecidesAmongEquals) {
  fs::create_directory(at("FILEAREAS_LONG"));  // first in byte order, but only by its short form
  fs::create_directory(at("filearea.s_l"));
  put("filearea.s_l/x", "same letters");
  put("Zkfiles.bbs", "Z");
  put("zKfiles.bbs", "z");
  HostFiles files(driveD());
  EXPECT_EQ(readFile(files, "D:\\FILEAREA.S_L\\X"), "same letters");
  EXPECT_EQ(readFile(files, "D:\\ZKFILES.BBS"), "Z");
}

// --- Drives -------------------------------------------------------------------

TEST_F(HostFilesTest, CurrentDriveIsTheDeepestMappedDriveHoldingTheCwd) {
  fs::create_directories(at("sub/deeper-directory"));
  put("sub/deeper-directory/zkfiles.bbs", "here");
  ASSERT_EQ(::chdir(at("sub/deeper-directory").c_str()), 0);

  HostFiles files({"PATH=/bin", "MORVAL_DRIVE_D=" + root_, "MORVAL_DRIVE_E=" + root_ + "/sub",
                   "MORVAL_DRIVE_E=/elsewhere", "MORVAL_DRIVE_x=/"});
  EXPECT_EQ(files.currentDrive(), 4);
  auto here = files.currentDirectory(4);
  ASSERT_TRUE(here.ok());
  EXPECT_EQ(here.value, "DEEPER-D.IRE");
  EXPECT_EQ(files.currentDirectory(3).value, "");  // D: is not current: its root
  EXPECT_EQ(files.currentDirectory(2).value, "");
  EXPECT_EQ(files.currentDirectory(5).status.error, dos::kInvalidDrive);
  EXPECT_EQ(files.currentDirectory(23).status.error, dos::kInvalidDrive);  // the lower-case x

  EXPECT_EQ(readFile(files, "ZKFILES.BBS"), "here");
  EXPECT_EQ(readFile(files, "E:ZKFILES.BBS"), "here");
  EXPECT_EQ(readFile(files, "E:\\DEEPER-D.IRE\\ZKFILES.BBS"), "here");
  EXPECT_EQ(files.open("F:\\ZKFILES.BBS", 0).status.error, dos::kPathNotFound);
}

TEST_F(HostFilesTest, DriveCIsTheHostRootUnlessMapped) {
  fs::create_directories(at("sub"));
  put("sub/zkfiles.bbs", "list");
  ASSERT_EQ(::chdir(at("sub").c_str()), 0);

  HostFiles host({});
  EXPECT_EQ(host.currentDrive(), 2);
  std::string expected;
  char real[PATH_MAX];
  ASSERT_NE(::realpath(".", real), nullptr);
  for (const auto& part : fs::path(real).relative_path())
    expected += (expected.empty() ? "" : "\\") + shortDosName(part.string());
  auto here = host.currentDirectory(2);
  ASSERT_TRUE(here.ok());
  EXPECT_EQ(here.value, expected);
  EXPECT_EQ(readFile(host, "C:" + upperDosName(root_) + "/SUB/ZKFILES.BBS"), "list");

  // C: moved elsewhere and no drive holding the cwd: relative names fail.
  fs::create_directories(at("other"));
  HostFiles moved({"MORVAL_DRIVE_C=" + root_ + "/other"});
  EXPECT_EQ(moved.currentDrive(), 2);
  EXPECT_EQ(moved.currentDirectory(2).status.error, dos::kInvalidDrive);
  EXPECT_EQ(moved.open("ZKFILES.BBS", 0).status.error, dos::kPathNotFound);

  HostFiles none({"MORVAL_DRIVE_C="});
  EXPECT_EQ(none.currentDirectory(2).status.error, dos::kInvalidDrive);
}

// --- Errors -------------------------------------------------------------------

TEST_F(HostFilesTest, HostErrorsComeBackAsDosCodes) {
  fs::create_directory(at("sub"));
  put("file.txt", "x");
  HostFiles host(driveD());
  LastErrorFiles files(host);  // function 59h, as a run asks it
  struct Case {
    const char* what;
    std::function<DosStatus()> call;
    int expected;
  } cases[] = {
      {"missing file", [&] { return files.open("D:\\MISSING.TXT", 0).status; }, 2},
      {"missing directory", [&] { return files.open("D:\\NODIR\\X.TXT", 0).status; }, 3},
      {"file as directory", [&] { return files.open("D:\\FILE.TXT\\X", 0).status; }, 3},
      {"create in missing dir", [&] { return files.create("D:\\NODIR\\X", 0).status; }, 3},
      {"directory read", [&] { return files.open("D:\\SUB", 0).status; }, 5},
      {"directory written", [&] { return files.open("D:\\SUB", 1).status; }, 5},
      {"directory created", [&] { return files.create("D:\\SUB", 0).status; }, 5},
      {"drive root opened", [&] { return files.open("D:\\", 0).status; }, 5},
      {"bad access code", [&] { return files.open("D:\\FILE.TXT", 3).status; }, 0x0C},
      {"delete missing", [&] { return files.deleteFile("D:\\MISSING.TXT"); }, 2},
      {"delete in missing dir", [&] { return files.deleteFile("D:\\NODIR\\X"); }, 3},
      {"delete directory", [&] { return files.deleteFile("D:\\SUB"); }, 5},
      {"unmapped drive", [&] { return files.create("Q:\\X", 0).status; }, 3},
      {"read bad handle", [&] { return files.read(999, nullptr, 0).status; }, 6},
      {"close bad handle", [&] { return files.close(999); }, 6},
      {"info of bad handle", [&] { return files.deviceInfo(999).status; }, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(c.call()), c.expected) << c.what;
    EXPECT_EQ(files.extendedError(), c.expected) << c.what;
  }
  EXPECT_TRUE(fs::is_directory(at("sub")));
}

TEST(HostErrorTest, ErrorNumbersMapToDosCodesAndCriticalErrors) {
  struct Case {
    int hostError;
    int expected;  // 100h + code for a critical error
  } cases[] = {
      {ENOENT, 2},    {ENOTDIR, 3},   {EMFILE, 4},  {ENFILE, 4}, {EACCES, 5},
      {EPERM, 5},     {EISDIR, 5},    {ELOOP, 5},   {EBADF, 6},  {ENOSPC, 0x27},
      {EDQUOT, 0x27}, {EROFS, 0x100}, {EIO, 0x10C},
  };
  for (const Case& c : cases)
    EXPECT_EQ(errorOf(statusOfHostError(c.hostError)), c.expected) << c.hostError;
  CriticalError onDevice = *statusOfHostError(EIO, true).critical;
  EXPECT_TRUE(onDevice.nonDisk && onDevice.charDevice);
  CriticalError onDisk = *statusOfHostError(EIO).critical;
  EXPECT_FALSE(onDisk.nonDisk || onDisk.charDevice);
}

TEST_F(HostFilesTest, RunningOutOfHandlesIsNoFreeHandle) {
  put("file.txt", "x");
  std::vector<int> codes;
  ASSERT_TRUE(inChild(
      [&] {
        rlimit few{16, 16};
        ::setrlimit(RLIMIT_NOFILE, &few);
        // Called on the host's own files: a sanitizer's check of a virtual
        // call needs a descriptor of its own, which this child has none of.
        HostFiles files(driveD());
        for (int i = 0; i < 32; ++i) {
          auto handle = files.open("D:\\FILE.TXT", 0);
          if (!handle.ok())
            return std::vector<int>{errorOf(handle.status), handle.status.extendedError()};
        }
        return std::vector<int>{};
      },
      codes));
  EXPECT_EQ(codes, (std::vector<int>{4, 4}));
}

TEST_F(HostFilesTest, PermissionsThatRefuseAccessAreAccessDenied) {
  fs::create_directory(at("locked"));
  put("secret.txt", "secret");
  put("readonly.txt", "keep");
  put("zkfiles.bbs", "list");
  put("morval.tmp", "new list");
  ::chmod(at("secret.txt").c_str(), 0000);
  ::chmod(at("readonly.txt").c_str(), 0444);
  ::chmod(at("zkfiles.bbs").c_str(), 0444);
  put("locked/old.txt", "old");
  ::chmod(at("locked").c_str(), 0555);
  std::vector<int> codes;
  bool ran = inChild(
      [&] {
        HostFiles host(driveD());
        LastErrorFiles files(host);
        return std::vector<int>{
            errorOf(files.open("D:\\SECRET.TXT", 0).status),
            errorOf(files.open("D:\\READONLY.TXT", 1).status),
            errorOf(files.create("D:\\READONLY.TXT", 0).status),
            errorOf(files.create("D:\\LOCKED\\NEW.TXT", 0).status),
            errorOf(files.deleteFile("D:\\LOCKED\\OLD.TXT")),
            errorOf(files.replaceWithCopy("D:\\MORVAL.TMP", "D:\\ZKFILES.BBS")),
            files.extendedError(),
        };
      },
      codes, true);
  if (!ran) GTEST_SKIP() << "cannot drop root's privileges, and root passes permission checks";
  EXPECT_EQ(codes, (std::vector<int>{5, 5, 5, 5, 5, 5, 5}));
  EXPECT_EQ(contents("readonly.txt"), "keep");
  EXPECT_EQ(contents("zkfiles.bbs"), "list");
  EXPECT_TRUE(exists("locked/old.txt"));
  EXPECT_EQ(entries("locked"), std::vector<std::string>{"old.txt"});
}

// --- Links and other planted names -----------------------------------------------

TEST_F(HostFilesTest, WorkFilesAreNeverWrittenThroughALink) {
  fs::create_directory(at("outside"));
  put("outside/target", "precious");
  put("outside/linked", "keep these");
  fs::create_symlink(at("outside/target"), at("MORVAL.TMP"));
  fs::create_symlink(at("outside/absent"), at("build.zk"));
  fs::create_hard_link(at("outside/linked"), at("HARD.TMP"));
  ASSERT_EQ(::mkfifo(at("PIPE.TMP").c_str(), 0666), 0);
  HostFiles files(driveD());

  EXPECT_EQ(readFile(files, "D:\\MORVAL.TMP"), "precious");  // reading may follow an own link

  // Each name is replaced by a file of its own; what it led to keeps its
  // bytes, and a dangling link does not make its target. A FIFO neither
  // hangs the open nor is written.
  for (const char* name : {"D:\\MORVAL.TMP", "D:\\HARD.TMP", "D:\\PIPE.TMP"}) {
    SCOPED_TRACE(name);
    auto output = files.open(name, 1);
    ASSERT_TRUE(output.ok()) << output.status.error;
    writeThrough(files, output.value, "work");
    ASSERT_TRUE(files.close(output.value).ok());
    EXPECT_EQ(readFile(files, name), "work");
  }
  writeFile(files, "D:\\BUILD.ZK", "work");
  EXPECT_EQ(contents("outside/target"), "precious");
  EXPECT_EQ(contents("outside/linked"), "keep these");
  EXPECT_FALSE(exists("outside/absent"));
  for (const char* name : {"MORVAL.TMP", "build.zk", "HARD.TMP", "PIPE.TMP"}) {
    struct stat info;
    ASSERT_EQ(::lstat(at(name).c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISREG(info.st_mode) && info.st_nlink == 1) << name;
  }
  EXPECT_EQ(fs::hard_link_count(at("outside/linked")), 1u);

  // Deleting removes the link, not what it points at.
  fs::create_symlink(at("outside/target"), at("LINK.TMP"));
  EXPECT_TRUE(files.deleteFile("D:\\LINK.TMP").ok());
  EXPECT_FALSE(exists("LINK.TMP"));
  EXPECT_EQ(contents("outside/target"), "precious");
}

// A file without write bits is read-only to DOS, for root as for everyone:
// neither opened for writing nor created over.
TEST_F(HostFilesTest, AReadOnlyWorkFileIsRefusedAlsoForRoot) {
  put("MORVAL.TMP", "old sizes");
  ::chmod(at("MORVAL.TMP").c_str(), 0444);
  HostFiles files(driveD());
  EXPECT_EQ(files.open("D:\\MORVAL.TMP", 1).status.error, dos::kAccessDenied);
  EXPECT_EQ(files.create("D:\\MORVAL.TMP", 0).status.error, dos::kAccessDenied);
  EXPECT_EQ(contents("MORVAL.TMP"), "old sizes");
}

// A work file with another name (a hard link) is not written through: an
// open for writing makes it anew, and the other name keeps its bytes.
TEST_F(HostFilesTest, AWorkFileWithAnotherNameIsMadeAnewWhenOpenedForWriting) {
  put("MORVAL.TMP", "old sizes");
  fs::create_hard_link(at("MORVAL.TMP"), at("KEEP.TMP"));
  HostFiles files(driveD());
  auto opened = files.open("D:\\MORVAL.TMP", 1);
  ASSERT_TRUE(opened.ok());
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  ASSERT_TRUE(files.write(opened.value, bytes, 3).ok());
  files.close(opened.value);
  EXPECT_EQ(contents("MORVAL.TMP"), "new");
  EXPECT_EQ(contents("KEEP.TMP"), "old sizes");
}

// What is written from a private list is as private: a new work file gets
// no bit the file being read lacks, and an old one is cut down to them.
TEST_F(HostFilesTest, WorkFilesAreNoMoreReadableThanTheFilesBeingRead) {
  put("ZKFILES.BBS", "list\r\n");
  ::chmod(at("ZKFILES.BBS").c_str(), 0600);
  put("MORVAL.TMP", "old");
  ::chmod(at("MORVAL.TMP").c_str(), 0644);
  mode_t mask = ::umask(022);
  HostFiles files(driveD());
  auto list = files.open("D:\\ZKFILES.BBS", 0);
  ASSERT_TRUE(list.ok());
  auto created = files.create("D:\\BUILD.ZK", 0);
  auto opened = files.open("D:\\MORVAL.TMP", 1);
  ASSERT_TRUE(created.ok() && opened.ok());
  files.close(created.value);
  files.close(opened.value);
  files.close(list.value);
  auto alone = files.create("D:\\OTHER.TMP", 0);  // nothing being read: the umask alone
  ASSERT_TRUE(alone.ok());
  files.close(alone.value);
  ::umask(mask);
  EXPECT_EQ(fs::status(at("BUILD.ZK")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(at("MORVAL.TMP")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(at("OTHER.TMP")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

// A link is followed only when its owner is the user, root, or the owner of
// what it leads to, whether it is the file's own name or a directory on
// the way: someone else's link to root's is refused for reading, for the
// copy, for a file made or deleted beyond it and in the area's listing,
// the files keep their bytes, and the refusal names the link and its owner.
TEST_F(HostFilesTest, ASymbolicLinkIsFollowedOnlyWhenItsOwnerMay) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  const struct {
    const char* name;
    const char* link;  // the link, nobody's
    const char* leadsTo;
    const char* list;    // the DOS name of the list reached through it
    const char* target;  // the file there
  } cases[] = {
      {"the list's own name", "ZKFILES.BBS", "roots/target.bbs", "D:\\ZKFILES.BBS",
       "roots/target.bbs"},
      {"a directory on the way", "SUB", "roots", "D:\\SUB\\TARGET.BBS", "roots/target.bbs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directory(at("roots"));
    put(c.target, "root's own");
    put("roots/keep.zk", "root's too");
    put("NEW.ZK", "replacement\r\n");
    fs::create_symlink(at(c.leadsTo), at(c.link));
    ASSERT_EQ(::lchown(at(c.link).c_str(), kNobody, kNobody), 0);
    {
      HostFiles files(driveD());
      EXPECT_EQ(files.open(c.list, 0).status.error, dos::kAccessDenied);
      std::optional<std::string> why = files.linkRefusal(files.hostPathOf(c.list));
      ASSERT_TRUE(why.has_value());
      EXPECT_NE(why->find("symbolic link " + at(c.link) + ", owned by nobody (uid 65534)"),
                std::string::npos)
          << *why;
      EXPECT_EQ(files.replaceWithCopy("D:\\NEW.ZK", c.list).error, dos::kAccessDenied);
      if (std::string(c.link) == "SUB") {
        EXPECT_EQ(files.create("D:\\SUB\\BUILD.ZK", 0).status.error, dos::kAccessDenied);
        EXPECT_EQ(files.deleteFile("D:\\SUB\\KEEP.ZK").error, dos::kAccessDenied);
      }
      DosResult<std::vector<AreaFile>> area = files.filesInArea();
      for (const AreaFile& file : area.value) EXPECT_NE(file.hostName, c.link);
    }
    EXPECT_EQ(contents(c.target), "root's own");
    EXPECT_EQ(contents("roots/keep.zk"), "root's too");
    EXPECT_FALSE(exists("roots/BUILD.ZK"));

    // The target's owner may link to it.
    ASSERT_EQ(::chown(at(c.target).c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(at("roots").c_str(), kNobody, kNobody), 0);
    {
      HostFiles files(driveD());
      EXPECT_EQ(readFile(files, c.list), "root's own");
      EXPECT_TRUE(files.replaceWithCopy("D:\\NEW.ZK", c.list).ok());
    }
    EXPECT_TRUE(fs::is_symlink(at(c.link)));
    EXPECT_EQ(contents(c.target), "replacement\r\n");
    fs::remove(at(c.link));
    fs::remove_all(at("roots"));
  }
}

// The directory a run started in stays the one it works in: another user
// who moves it away and puts another directory under its name (or a link)
// gets no file made, read or replaced in that one.
TEST_F(HostFilesTest, TheAreaStaysTheDirectoryTheRunStartedIn) {
  fs::create_directory(at("area"));
  put("area/ZKFILES.BBS", "the area's list\r\n");
  put("area/NEW.ZK", "new list\r\n");
  ASSERT_EQ(::chdir(at("area").c_str()), 0);
  HostFiles files(driveD());
  EXPECT_EQ(readFile(files, "D:\\AREA\\ZKFILES.BBS"), "the area's list\r\n");

  fs::rename(at("area"), at("moved"));
  fs::create_directory(at("area"));
  put("area/ZKFILES.BBS", "another list\r\n");

  std::uint16_t made = files.create("D:\\AREA\\BUILD.ZK", 0).value;
  EXPECT_TRUE(files.close(made).ok());
  EXPECT_TRUE(files.replaceWithCopy("D:\\AREA\\NEW.ZK", "D:\\AREA\\ZKFILES.BBS").ok());
  EXPECT_EQ(contents("moved/ZKFILES.BBS"), "new list\r\n");
  EXPECT_TRUE(exists("moved/BUILD.ZK"));
  EXPECT_EQ(entries("area"), std::vector<std::string>{"ZKFILES.BBS"});
  EXPECT_EQ(contents("area/ZKFILES.BBS"), "another list\r\n");
}

// --- Reading and writing ------------------------------------------------------

TEST_F(HostFilesTest, ZeroLengthWriteCutsTheFileWhereTheNextByteWouldGo) {
  put("zkfiles.bbs", std::string(10000, 'a'));
  HostFiles files(driveD());

  auto output = files.open("D:\\ZKFILES.BBS", 1);
  ASSERT_TRUE(output.ok());
  ASSERT_TRUE(files.write(output.value, nullptr, 0).ok());
  EXPECT_EQ(fs::file_size(at("zkfiles.bbs")), 0u);
  writeThrough(files, output.value, "x\r\n");
  ASSERT_TRUE(files.close(output.value).ok());
  EXPECT_EQ(contents("zkfiles.bbs"), "x\r\n");

  // Bytes still waiting in the write-behind buffer are written first.
  put("zkfiles.bbs", std::string(10000, 'a'));
  output = files.open("D:\\ZKFILES.BBS", 1);
  writeThrough(files, output.value, "abcdef");
  ASSERT_TRUE(files.write(output.value, nullptr, 0).ok());
  EXPECT_EQ(contents("zkfiles.bbs"), "abcdef");
  ASSERT_TRUE(files.close(output.value).ok());

  // Bytes read ahead but not taken do not move the cut.
  put("zkfiles.bbs", pattern(10000, 3));
  auto both = files.open("D:\\ZKFILES.BBS", 2);
  std::uint8_t block[100];
  ASSERT_EQ(files.read(both.value, block, sizeof block).value, 100);
  ASSERT_TRUE(files.write(both.value, nullptr, 0).ok());
  ASSERT_TRUE(files.close(both.value).ok());
  EXPECT_EQ(contents("zkfiles.bbs"), pattern(10000, 3).substr(0, 100));

  // A cut where the file already ends keeps its bytes and still marks it
  // changed, as a cut that shortens it does.
  put("zkfiles.bbs", "abc");
  const struct timespec longAgo[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at("zkfiles.bbs").c_str(), longAgo, 0), 0);
  auto appended = files.open("D:\\ZKFILES.BBS", 2);
  ASSERT_EQ(files.read(appended.value, block, sizeof block).value, 3);
  ASSERT_TRUE(files.write(appended.value, nullptr, 0).ok());
  ASSERT_TRUE(files.close(appended.value).ok());
  EXPECT_EQ(contents("zkfiles.bbs"), "abc");
  struct stat info;
  ASSERT_EQ(::stat(at("zkfiles.bbs").c_str(), &info), 0);
  EXPECT_GT(info.st_mtim.tv_sec, 1000);
  EXPECT_GT(info.st_ctim.tv_sec, 1000);
}

TEST_F(HostFilesTest, BufferedHandlesKeepEveryByteInOrder) {
  std::string list = pattern(3 * 1024 * 1024 + 77, 7);
  HostFiles files(driveD());
  writeFile(files, "D:\\ZKFILES.BBS", list);
  EXPECT_EQ(contents("ZKFILES.BBS"), list);
  EXPECT_EQ(readFile(files, "D:\\ZKFILES.BBS"), list);

  // Another handle sees what an open one has written so far: an open
  // writes out every buffer first.
  auto output = files.create("D:\\BUILD.ZK", 0);
  writeThrough(files, output.value, "first part");
  EXPECT_EQ(readFile(files, "D:\\BUILD.ZK"), "first part");
  EXPECT_TRUE(files.close(output.value).ok());

  // A read-only handle refuses writes at once, not when its buffer would go out.
  auto input = files.open("D:\\BUILD.ZK", 0);
  std::uint8_t byte = 'x';
  EXPECT_EQ(files.write(input.value, &byte, 1).status.error, dos::kAccessDenied);
  EXPECT_TRUE(files.close(input.value).ok());
}

TEST_F(HostFilesTest, DeviceInformationTellsDevicesFromDiskFiles) {
  put("zkfiles.bbs", "x");
  // Host devices under DOS device names, and one under an ordinary name.
  // Writes never go through a link, so the devices are nodes of their own.
  if (::mknod(at("nul").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      ::mknod(at("lpt1.txt").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make device nodes here (needs root)";
  fs::create_symlink("/dev/zero", at("zkfiles.tmp"));
  HostFiles files(driveD());
  auto disk = files.open("D:\\ZKFILES.BBS", 0);
  EXPECT_EQ(files.deviceInfo(disk.value).value, 3);  // drive D:, bit 7 clear
  EXPECT_EQ(files.setDeviceInfo(disk.value, dos::kDeviceRaw).error, 1);

  auto null = files.open("D:\\NUL", 1);
  ASSERT_TRUE(null.ok());
  EXPECT_EQ(files.deviceInfo(null.value).value & dos::kDeviceIsCharacter, dos::kDeviceIsCharacter);
  EXPECT_TRUE(files.setDeviceInfo(null.value, dos::kDeviceIsCharacter | dos::kDeviceRaw).ok());
  EXPECT_EQ(files.deviceInfo(null.value).value & dos::kDeviceRaw, dos::kDeviceRaw);
  std::uint8_t line[] = "text\r\n";
  EXPECT_EQ(files.write(null.value, line, 6).value, 6);

  // A device that is full takes fewer bytes: a short write, no error.
  auto full = files.open("D:\\LPT1.TXT", 1);
  ASSERT_TRUE(full.ok());
  auto stored = files.write(full.value, line, 6);
  EXPECT_TRUE(stored.ok());
  EXPECT_EQ(stored.value, 0);
  for (auto handle : {disk.value, null.value, full.value}) EXPECT_TRUE(files.close(handle).ok());

  // A list that is a link to an endless device is refused: it would never end.
  EXPECT_EQ(files.open("D:\\ZKFILES.TMP", 0).status.error, dos::kAccessDenied);
  EXPECT_EQ(files.open("C:\\DEV\\ZERO", 0).status.error, dos::kAccessDenied);
}

// The file size limit stands in for a full disk: past it the host stores
// nothing more. Whatever the write-behind buffer could not store must come
// back as a short write or a failed close, never as success.
struct FullDiskRun {
  int firstShortCall = -1;  // index of the first write that stored less than asked
  int storedAfterShort = 0;
  int closeError = 0;
};

FullDiskRun writeUntilFull(const std::vector<std::string>& env, rlim_t limit, int calls) {
  std::vector<int> codes;
  bool ran = inChild(
      [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit size{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &size);
        HostFiles files(env);
        auto handle = files.create("D:\\BUILD.ZK", 0);
        std::uint8_t block[512];
        std::memset(block, 'b', sizeof block);
        int firstShort = -1, storedAfter = 0;
        for (int i = 0; i < calls; ++i) {
          auto stored = files.write(handle.value, block, sizeof block);
          if (firstShort >= 0) storedAfter += stored.value;
          if (firstShort < 0 && stored.value < sizeof block) firstShort = i;
        }
        return std::vector<int>{firstShort, storedAfter, errorOf(files.close(handle.value))};
      },
      codes);
  if (!ran || codes.size() != 3) return {-2, 0, 0};
  return {codes[0], codes[1], codes[2]};
}

TEST_F(HostFilesTest, AFullDiskIsNeverReportedAsStored) {
  // Lost while the file goes on being written: the next write is short.
  // 1600 blocks of 512 bytes are three write-outs of the 256 KB buffer.
  FullDiskRun growing = writeUntilFull(driveD(), 100000, 1600);
  EXPECT_GE(growing.firstShortCall, 0);
  EXPECT_LE(growing.firstShortCall, 1024);  // no later than the second buffer's write-out
  EXPECT_EQ(growing.storedAfterShort, 0);   // nothing lands after the gap
  EXPECT_EQ(growing.closeError, 0);         // told once, on the write
  EXPECT_LT(fs::file_size(at("BUILD.ZK")), 1600u * 512);

  // Lost at the close: the close fails.
  FullDiskRun closing = writeUntilFull(driveD(), 10000, 40);
  EXPECT_EQ(closing.firstShortCall, -1);
  EXPECT_EQ(closing.closeError, dos::kDiskFull);
  EXPECT_EQ(fs::file_size(at("BUILD.ZK")), 10000u);
}

}  // namespace
}  // namespace morval

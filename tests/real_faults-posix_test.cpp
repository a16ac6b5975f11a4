// Real faults of the host under the built binary: a full and a read-only
// file system, a read-only list and directory, kills at random moments, and
// links planted where the work files are written. Each run ends with return
// code 0 and leaves the list as it was or fully updated, never in between.
//
// The file-system faults need mounts: they run as root in a mount namespace
// of their own (so nothing outlives the test process) and are skipped with
// a message where that cannot be had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/morval_process.h"
#include "support/sample_list.h"
#include "support/shimmed_run-posix.h"
#include "updater/summary_report.h"

namespace morval {
namespace {

namespace fs = std::filesystem;
using namespace e2e;

// Mounts made here are seen by this process and its children only.
bool privateMounts() {
  static const bool ready = [] {
    if (geteuid() != 0) return false;
    if (unshare(CLONE_NEWNS) != 0) return false;
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  return ready;
}

class MountPoint {
 public:
  explicit MountPoint(fs::path where) : where_(std::move(where)) { fs::create_directory(where_); }
  ~MountPoint() {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  MountPoint(const MountPoint&) = delete;
  MountPoint& operator=(const MountPoint&) = delete;

  bool tmpfs(const char* size) {
    std::string options = std::string("size=") + size;
    mounted_ = mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    return mounted_;
  }
  bool bindOverItself() {
    mounted_ = mount(where_.c_str(), where_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    return mounted_;
  }
  bool remountReadOnly(bool bind) {
    unsigned long flags = MS_REMOUNT | MS_RDONLY | (bind ? MS_BIND : 0);
    return mount(nullptr, where_.c_str(), nullptr, flags, nullptr) == 0;
  }
  const fs::path& path() const { return where_; }

 private:
  fs::path where_;
  bool mounted_ = false;
};

// An inode flag (as chattr sets it) on a file or directory, taken off again
// before the test looks at what the run left, and at the latest when the
// test ends, so that the scratch area can be removed.
class InodeFlag {
 public:
  explicit InodeFlag(const fs::path& path) : fd_(open(path.c_str(), O_RDONLY)) {}
  ~InodeFlag() {
    clear();
    if (fd_ >= 0) close(fd_);
  }
  InodeFlag(const InodeFlag&) = delete;
  InodeFlag& operator=(const InodeFlag&) = delete;

  bool opened() const { return fd_ >= 0; }
  // False where the file system has no such flag.
  bool set(int flag) {
    if (ioctl(fd_, FS_IOC_GETFLAGS, &flags_) != 0) return false;
    flags_ |= flag;
    if (ioctl(fd_, FS_IOC_SETFLAGS, &flags_) != 0) return false;
    flag_ = flag;
    return true;
  }
  void clear() {
    if (flag_ == 0) return;
    flags_ &= ~flag_;
    ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
    flag_ = 0;
  }

 private:
  int fd_;
  int flags_ = 0;
  int flag_ = 0;  // the flag set, 0 for none
};

#define NEED_PRIVATE_MOUNTS() \
  if (!privateMounts()) GTEST_SKIP() << "needs root and a mount namespace of its own"

void expectCleanEnd(const RunOutcome& run) {
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, run.showedHelp() ? 1 : 0);
  EXPECT_FALSE(run.fatalReport()) << run.output;
  EXPECT_TRUE(run.showedHelp() != run.completed()) << run.output;
}

void expectOldOrNew(const fs::path& list, const std::string& old, const std::string& updated) {
  std::string now = fileBytes(list);
  EXPECT_TRUE(now == old || now == updated) << "list of " << now.size() << " bytes is neither "
                                            << old.size() << " nor " << updated.size();
}

// Nothing but the area's own files, the two work files and the lock file:
// no half-made copy.
void expectNoDebris(const fs::path& dir) {
  static const std::set<std::string> known{"MORVAL.CFG", "ZKFILES.BBS", "BUILD.ZK", "MORVAL.TMP",
                                           "MORVAL.LCK"};
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_TRUE(known.count(entry.path().filename().string())) << entry.path();
}

TEST(RealFaults, FullFileSystem) {
  NEED_PRIVATE_MOUNTS();
  // 160 copies (about 40 KB) leave no room for the clean-up's work file, 96
  // (about 24 KB) for the work file but not for the copy over the list.
  for (int copies : {160, 96, 40}) {
    SCOPED_TRACE(copies);
    std::string list = sample::bigList(copies);
    std::string updated = updatedBy(list);
    ScratchTree scratch;
    MountPoint disk(scratch.path("DISK"));
    ASSERT_TRUE(disk.tmpfs("64k"));
    writeArea(disk.path(), list);

    RunOutcome run = runInArea(disk.path());

    expectCleanEnd(run);
    expectOldOrNew(disk.path() / "ZKFILES.BBS", list, updated);
    if (run.completed()) {
      EXPECT_EQ(fileBytes(disk.path() / "ZKFILES.BBS"), updated);
    }
    expectNoDebris(disk.path());
  }
}

// The list as the clean-up's copy leaves it: a run whose header pass then
// fails (its info line is too wide for the text storage).
std::string cleanedBy(const std::string& list) {
  ScratchTree clean;
  writeArea(clean.root(), list, "\xBA\r\n\xBA\r\n8\r\nY\r\nY\r\n20000\r\nN\r\n");
  RunOutcome run = runInArea(clean.root());
  EXPECT_TRUE(run.showedHelp()) << run.output;
  return fileBytes(clean.path("ZKFILES.BBS"));
}

// A disk of every size from too small for anything to room for it all, in
// steps of a page: " Done ......" only when the list holds the whole
// update, else the help screen with the list old or as the clean-up's copy
// left it.
TEST(RealFaults, FullFileSystemAtEverySize) {
  NEED_PRIVATE_MOUNTS();
  // About 65 KB, with the leading date zeros that the clean-up blanks.
  std::string list = sample::bigList(260);
  for (std::size_t at = 0; (at = list.find("   3-08-93", at)) != std::string::npos; ++at)
    list.replace(at, 10, "  03-08-93");
  const std::string updated = updatedBy(list);
  const std::string cleaned = cleanedBy(list);
  ASSERT_TRUE(cleaned != list && cleaned.size() == list.size());
  int done = 0, help = 0;
  for (int kilobytes = 68; kilobytes <= 340; kilobytes += 4) {
    SCOPED_TRACE(std::to_string(kilobytes) + " KB");
    ScratchTree scratch;
    MountPoint disk(scratch.path("DISK"));
    ASSERT_TRUE(disk.tmpfs((std::to_string(kilobytes) + "k").c_str()));
    writeArea(disk.path(), list);
    if (fileBytes(disk.path() / "ZKFILES.BBS") != list) continue;  // no room for the area

    RunOutcome run = runInArea(disk.path());

    expectCleanEnd(run);
    std::string now = fileBytes(disk.path() / "ZKFILES.BBS");
    if (run.completed()) {
      EXPECT_TRUE(now == updated) << "a run said done over a list of " << now.size() << " bytes";
      ++done;
    } else {
      EXPECT_TRUE(now == list || now == cleaned) << "a list of " << now.size() << " bytes";
      ++help;
    }
    expectNoDebris(disk.path());
    if (HasFailure()) return;
  }
  EXPECT_GT(done, 0);
  EXPECT_GT(help, 0);
  RecordProperty("full_disk_sizes", done + help);
  std::cout << "full disk at " << done + help << " sizes: " << done << " complete, " << help
            << " on the help screen with the list old or cleaned\n";
}

TEST(RealFaults, ReadOnlyFileSystem) {
  NEED_PRIVATE_MOUNTS();
  ScratchTree scratch;
  MountPoint disk(scratch.path("DISK"));
  ASSERT_TRUE(disk.tmpfs("1m"));
  writeArea(disk.path(), sample::list());
  ASSERT_TRUE(disk.remountReadOnly(false));

  RunOutcome run = runInArea(disk.path());

  expectCleanEnd(run);
  EXPECT_TRUE(run.showedHelp());
  EXPECT_EQ(fileBytes(disk.path() / "ZKFILES.BBS"), sample::list());
}

TEST(RealFaults, ReadOnlyDirectory) {
  ScratchTree scratch;
  fs::path dir = scratch.path("AREA");
  fs::create_directory(dir);
  writeArea(dir, sample::list());
  std::optional<MountPoint> readOnly;
  if (geteuid() == 0) {
    // Permission bits do not stop root: a read-only bind mount does.
    NEED_PRIVATE_MOUNTS();
    readOnly.emplace(dir);
    ASSERT_TRUE(readOnly->bindOverItself());
    ASSERT_TRUE(readOnly->remountReadOnly(true));
  } else {
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  }

  RunOutcome run = runInArea(dir);

  expectCleanEnd(run);
  EXPECT_TRUE(run.showedHelp());
  EXPECT_EQ(fileBytes(dir / "ZKFILES.BBS"), sample::list());
  readOnly.reset();
  fs::permissions(dir, fs::perms::owner_all);
}

// The names and bytes of a directory's files.
std::map<std::string, std::string> filesOf(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(directory))
    files[entry.path().filename().string()] = fileBytes(entry.path());
  return files;
}

// --check only reads: on a read-only bind mount and in an area its user may
// read but not write it reports what it reports on a writable area, and
// the area is left as it was.
TEST(RealFaults, ACheckReadsOnly) {
  // The check's report of the sample area where it may write.
  ScratchTree writable;
  writeArea(writable.root(), sample::list());
  RunRequest check = runIn(writable.root());
  check.arguments.insert(check.arguments.begin(), "--check");
  RunOutcome expected = runMorvalBinary(check);
  ASSERT_NE(expected.exitCode, 3) << expected.errors;

  for (bool mounted : {true, false}) {
    SCOPED_TRACE(mounted ? "a read-only bind mount" : "an area its user may not write");
    ScratchTree scratch;
    fs::path area = scratch.path("AREA");
    fs::create_directory(area);
    writeArea(area, sample::list());
    std::map<std::string, std::string> before = filesOf(area);
    RunRequest run = runIn(area);
    run.arguments.insert(run.arguments.begin(), "--check");
    std::optional<MountPoint> readOnly;
    if (mounted) {
      if (!privateMounts()) {
        std::cout << "skipped: the read-only bind mount (needs root and a mount namespace)\n";
        continue;
      }
      readOnly.emplace(area);
      ASSERT_TRUE(readOnly->bindOverItself());
      ASSERT_TRUE(readOnly->remountReadOnly(true));
    } else if (geteuid() == 0) {
      // Root writes whatever the bits say: the check runs as nobody.
      fs::permissions(scratch.root(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
      fs::permissions(area, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
      run.user = {65534, 65534};
    } else {
      fs::permissions(area, fs::perms::owner_read | fs::perms::owner_exec);
    }

    RunOutcome got = runMorvalBinary(run);
    readOnly.reset();
    fs::permissions(area, fs::perms::owner_all);

    EXPECT_EQ(got.exitCode, expected.exitCode) << got.errors;
    EXPECT_EQ(got.errors, "") << got.errors;
    std::string report = got.output;
    for (std::size_t at; (at = report.find(area.string())) != std::string::npos;)
      report.replace(at, area.string().size(), writable.root().string());
    EXPECT_EQ(report, expected.output);
    EXPECT_EQ(filesOf(area), before);
  }
}

// A list without write permission is read-only to DOS: the copy over it
// fails, the run ends on the help screen, and the list keeps its bytes and
// its mode, also for root.
TEST(RealFaults, ReadOnlyList) {
  ScratchTree area;
  writeArea(area.root(), sample::list());
  fs::permissions(area.path("ZKFILES.BBS"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  RunOutcome run = runInArea(area.root());

  expectCleanEnd(run);
  EXPECT_TRUE(run.showedHelp()) << run.output;
  EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), sample::list());
  EXPECT_EQ(fs::status(area.path("ZKFILES.BBS")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  // The work file left behind stays writable to its owner, so that once the
  // list is made writable again the next run goes through.
  fs::permissions(area.path("ZKFILES.BBS"), fs::perms::owner_write, fs::perm_options::add);
  RunOutcome again = runInArea(area.root());
  EXPECT_TRUE(again.completed()) << again.output;
  EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), sample::updatedList());
}

// An immutable list (chattr +i) cannot be replaced even by root: the run
// ends on the help screen with the list as it was.
TEST(RealFaults, ImmutableList) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a file immutable";
  ScratchTree area;
  writeArea(area.root(), sample::list());
  InodeFlag immutable(area.path("ZKFILES.BBS"));
  ASSERT_TRUE(immutable.opened());
  if (!immutable.set(FS_IMMUTABLE_FL)) GTEST_SKIP() << "the file system has no immutable flag";

  RunOutcome run = runInArea(area.root());

  immutable.clear();
  expectCleanEnd(run);
  EXPECT_TRUE(run.showedHelp()) << run.output;
  EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), sample::list());
}

// A directory where the work files cannot be deleted: the copies are made,
// but the run does not claim success for a job it could not finish.
TEST(RealFaults, DeleteRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a directory append-only";
  ScratchTree area;
  writeArea(area.root(), sample::list());
  InodeFlag appendOnly(area.root());
  ASSERT_TRUE(appendOnly.opened());
  if (!appendOnly.set(FS_APPEND_FL)) GTEST_SKIP() << "the file system has no append-only flag";

  RunOutcome run = runInArea(area.root());

  appendOnly.clear();
  expectCleanEnd(run);
  EXPECT_TRUE(run.showedHelp()) << run.output;
  EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), sample::list());
}

// --- The cause line of each real fault -----------------------------------------

// One fault planted in an area of its own: drive C: is the scratch tree,
// the area is C:\AREA, on a tmpfs of its own where the fault needs one.
struct Planted {
  ScratchTree scratch;
  std::optional<MountPoint> disk;
  fs::path area = scratch.path("AREA");
  RunRequest run;
  std::optional<InodeFlag> flag;  // taken off before the scratch tree goes

  Planted() {
    fs::create_directory(area);
    run.workingDirectory = area;
    run.arguments = {"C:\\AREA"};
    run.environment = {{"MORVAL_DRIVE_C", scratch.root().string()}};
  }
  // False where the run is not root's or the file system has no such flag.
  bool flagged(const fs::path& path, int which) {
    if (geteuid() != 0) return false;
    flag.emplace(path);
    return flag->opened() && flag->set(which);
  }
  bool onTmpfs(const char* size) {
    if (!privateMounts()) return false;
    disk.emplace(area);
    return disk->tmpfs(size);
  }
  // The run as "nobody", who may enter the scratch tree but owns nothing in it.
  bool asNobody() {
    if (geteuid() != 0) return false;
    fs::permissions(scratch.root(),
                    fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    run.user = {65534, 65534};
    return true;
  }
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The line on standard error that tells the cause.
std::string causeLine(const std::string& output) {
  std::size_t at = output.find("morval: ");
  if (at == std::string::npos) return "";
  return output.substr(at, output.find('\n', at) - at);
}

// What the host said is what the line says: each fault is told in its own
// words, whatever DOS error code it folds into, and the list is kept.
TEST(RealFaults, EachFaultIsToldByItsCause) {
  const std::string small = sample::list();
  const struct {
    const char* name;
    const char* tmpfs;                    // the size of the area's own file system, if it needs one
    std::string list;                     // "" for none
    std::function<bool(Planted&)> plant;  // false: the fault cannot be had here
    std::string cause;  // the cause line holds this, with @ for drive C:'s host directory
    // A work file the run leaves, which the line names with its size; for
    // a copy, the size the copy needed too.
    const char* workFile = nullptr;
  } rows[] = {
      {"a disk that fills while the work file is written", "64k", sample::bigList(160),
       [](Planted&) { return true; },
       "writing C:\\AREA\\BUILD.ZK (@/AREA/BUILD.ZK): the disk is full (", "BUILD.ZK"},
      {"a disk that fills in the copy over the list", "64k", sample::bigList(96),
       [](Planted&) { return true; },
       "replacing C:\\AREA\\ZKFILES.BBS (@/AREA/ZKFILES.BBS) with C:\\AREA\\BUILD.ZK: the disk is "
       "full",
       "BUILD.ZK"},
      {"a read-only file system", "1m", small,
       [](Planted& p) { return p.disk->remountReadOnly(false); }, "the file system is read-only"},
      {"too many open files", nullptr, small,
       [](Planted& p) {
         p.run.limits = {{RLIMIT_NOFILE, 4}};
         // A sanitizer's run time needs descriptors of its own to report.
         return !kSanitized;
       },
       "too many open files"},
      {"the file-size limit", nullptr, sample::bigList(200),
       [](Planted& p) {
         p.run.limits = {{RLIMIT_FSIZE, 16 * 1024}};
         return true;
       },
       "writing C:\\AREA\\BUILD.ZK (@/AREA/BUILD.ZK): the file-size limit (ulimit -f) is reached "
       "(BUILD.ZK had grown to 16,384 bytes)",
       "BUILD.ZK"},
      {"a FIFO as the list", nullptr, "",
       [](Planted& p) { return mkfifo((p.area / "ZKFILES.BBS").c_str(), 0644) == 0; },
       "reading C:\\AREA\\ZKFILES.BBS (@/AREA/ZKFILES.BBS): it is not a regular file"},
      {"a directory as the list", nullptr, "",
       [](Planted& p) { return fs::create_directory(p.area / "ZKFILES.BBS"); },
       "reading C:\\AREA\\ZKFILES.BBS (@/AREA/ZKFILES.BBS): it is a directory"},
      {"a list without write permission", nullptr, small,
       [](Planted& p) {
         fs::permissions(p.area / "ZKFILES.BBS", fs::perms::owner_read | fs::perms::group_read);
         return true;
       },
       "replacing C:\\AREA\\ZKFILES.BBS (@/AREA/ZKFILES.BBS) with C:\\AREA\\BUILD.ZK: user "
       "root may not write the file"},
      {"a list its user may not read", nullptr, small,
       [](Planted& p) {
         fs::permissions(p.area / "ZKFILES.BBS", fs::perms::owner_read | fs::perms::owner_write);
         fs::permissions(p.area, fs::perms::all);
         return p.asNobody();
       },
       "reading C:\\AREA\\ZKFILES.BBS (@/AREA/ZKFILES.BBS): user nobody may not read the file: "
       "its permissions forbid it"},
      {"an immutable list", nullptr, small,
       [](Planted& p) { return p.flagged(p.area / "ZKFILES.BBS", FS_IMMUTABLE_FL); },
       "replacing C:\\AREA\\ZKFILES.BBS (@/AREA/ZKFILES.BBS) with C:\\AREA\\BUILD.ZK: the file "
       "is immutable (lsattr shows an i)"},
      {"an append-only list", nullptr, small,
       [](Planted& p) { return p.flagged(p.area / "ZKFILES.BBS", FS_APPEND_FL); },
       "the file is append-only (lsattr shows an a): it may only grow"},
      {"an immutable area", nullptr, small,
       [](Planted& p) { return p.flagged(p.area, FS_IMMUTABLE_FL); },
       "its directory is immutable (lsattr -d shows an i)"},
      {"a directory its user may not write in", nullptr, small,
       [](Planted& p) {
         fs::permissions(p.area / "ZKFILES.BBS", fs::perms::all);
         return p.asNobody();
       },
       "writing C:\\AREA\\BUILD.ZK (@/AREA/BUILD.ZK): user nobody may not write in the directory"},
      {"a width too large for a line", nullptr, small,
       [](Planted& p) {
         writeFileBytes(p.area / "MORVAL.CFG", sample::config("Y", "32767"));
         return true;
       },
       "the width on line 6 of MORVAL.CFG is too large for a line"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Planted planted;
    bool planted_ = !row.tmpfs || planted.onTmpfs(row.tmpfs);
    if (planted_) {
      writeFileBytes(planted.area / "MORVAL.CFG", sample::config());
      if (!row.list.empty()) writeFileBytes(planted.area / "ZKFILES.BBS", row.list);
      planted_ = row.plant(planted);
    }
    if (!planted_) {
      std::cout << "skipped: " << row.name << " (this host or build cannot plant it)\n";
      continue;
    }

    RunOutcome run = runMorvalBinary(planted.run);

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.showedHelp()) << run.output;
    std::string cause = row.cause;
    if (std::size_t at = cause.find('@'); at != std::string::npos)
      cause.replace(at, 1, planted.scratch.root().string());
    EXPECT_NE(causeLine(run.errors).find(cause), std::string::npos) << causeLine(run.errors);
    if (row.workFile) {
      std::string bytes =
          byteCount(static_cast<long long>(fs::file_size(planted.area / row.workFile)));
      std::string whole = joinedLines(run.errors);  // a long cause goes on over lines
      EXPECT_NE(whole.find(std::string("; the work file C:\\AREA\\") + row.workFile +
                           " is left with " + bytes + " and may be removed"),
                std::string::npos)
          << whole;
      if (cause.find("replacing") != std::string::npos) {
        EXPECT_NE(whole.find(std::string("its copy of ") + row.workFile + " needs " + bytes),
                  std::string::npos)
            << whole;
      }
    }
    if (!row.list.empty()) {
      EXPECT_EQ(fileBytes(planted.area / "ZKFILES.BBS"), row.list);
    }
  }
}

// --- The log of README's cron lines ------------------------------------------

// A README line that starts with the text, as it stands.
std::string readmeLine(const std::string& start) {
  std::string readme = fileBytes(fs::path(MORVAL_SOURCE_DIR) / "README.md");
  std::size_t at = readme.find("\n" + start);
  if (at == std::string::npos) return "";
  return readme.substr(at + 1, readme.find('\n', at + 1) - at - 1);
}

// A crontab line's command: without its five time fields, "\%" a "%".
std::string cronCommand(std::string line) {
  for (int field = 0; field < 5; ++field)
    line = line.substr(line.find_first_not_of(' ', line.find(' ')));
  for (std::size_t at; (at = line.find("\\%")) != std::string::npos;) line.erase(at, 1);
  return line;
}

// A trial as user nobody, with a file left in the area that nobody may or
// may not write, ends as the real run ends: a work file (BUILD.ZK,
// MORVAL.TMP) of root's the real run makes anew where the directory lets
// nobody remove it, and completes, and so does the trial; in a sticky
// directory of root's, where the file is the list the copy must go over,
// or where nobody may not write the directory, both fail with one cause.
TEST(RealFaults, ATrialAsAnotherUserEndsAsTheRealRunEnds) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run morval as another user";
  const uid_t nobody = 65534;
  enum class Area { nobodys, rootsSticky, roots };
  const struct {
    const char* left;  // a file of the area's, 0644
    uid_t owner;       // whose it is
    Area area;
    int exitCode;
  } rows[] = {
      {"BUILD.ZK", 0, Area::nobodys, 0},     {"MORVAL.TMP", 0, Area::nobodys, 0},
      {"BUILD.ZK", 0, Area::rootsSticky, 1}, {"ZKFILES.BBS", 0, Area::nobodys, 1},
      {"BUILD.ZK", nobody, Area::roots, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.left) + " of user " + std::to_string(row.owner) + " in area " +
                 std::to_string(static_cast<int>(row.area)));
    ScratchTree scratch;
    fs::path area = scratch.path("AREA");
    fs::create_directory(area);
    writeArea(area, sample::list());
    fs::path left = area / row.left;
    if (!fs::exists(left)) writeFileBytes(left, "left by another run\r\n");
    fs::permissions(left, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    fs::permissions(scratch.root(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    for (const char* own : {"ZKFILES.BBS", "MORVAL.CFG"}) {
      if (fs::path file = area / own; file != left) {
        ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
      }
    }
    ASSERT_EQ(::chown(left.c_str(), row.owner, row.owner), 0);
    if (row.area == Area::nobodys) {
      ASSERT_EQ(::chown(area.c_str(), nobody, nobody), 0);
    } else {
      fs::permissions(area,
                      row.area == Area::rootsSticky
                          ? fs::perms::all | fs::perms::sticky_bit
                          : fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    }
    std::map<std::string, std::string> before = filesOf(area);

    RunRequest run = runIn(area);
    run.user = {nobody, nobody};
    RunRequest trialRun = run;
    trialRun.arguments.insert(trialRun.arguments.begin(), "--dry-run");
    RunOutcome trial = runMorvalBinary(trialRun);
    EXPECT_EQ(filesOf(area), before);
    RunOutcome real = runMorvalBinary(run);

    EXPECT_EQ(real.exitCode, row.exitCode) << real.errors;
    EXPECT_EQ(trial.exitCode, real.exitCode) << trial.errors;
    // The real run may add a note of the work file it leaves.
    if (real.exitCode != 0) {
      EXPECT_EQ(causeLine(real.errors).rfind(causeLine(trial.errors), 0), 0u)
          << "trial: " << trial.errors << "real: " << real.errors;
    }
  }
}

// README's crontab lines, run as cron runs them with /srv a scratch tree of
// the board's: the log they leave is UTF-8 throughout, and each run names
// each area it did once, with its outcome.
TEST(RealFaults, TheCronLinesOfTheReadmeLeaveALogThatReadsAsUtf8) {
  NEED_PRIVATE_MOUNTS();
  std::string single = readmeLine("15 4 * * *  cd /srv/bbs/files/utils");
  std::string board = readmeLine("15 4 * * *  find /srv/bbs/files");
  ASSERT_NE(single, "");
  ASSERT_NE(board, "");
  ScratchTree scratch;
  fs::create_directories(scratch.path("srv/bbs/cfg"));
  writeFileBytes(scratch.path("srv/bbs/cfg/MORVAL.CFG"), sample::config());
  for (const char* area : {"utils", "games"}) {
    fs::create_directories(scratch.path("srv/bbs/files") / area);
    writeFileBytes(scratch.path("srv/bbs/files") / area / "ZKFILES.BBS",
                   area[0] == 'u' ? sample::list() : sample::list().substr(0, 300));
  }
  fs::create_directories(scratch.path("bin"));
  fs::create_symlink(MORVAL_BINARY, scratch.path("bin/morval"));
  fs::create_directories("/srv");
  ASSERT_EQ(mount(scratch.path("srv").c_str(), "/srv", nullptr, MS_BIND, nullptr), 0);
  fs::path log = scratch.path("morval.log");
  auto run = [&](std::string command) {
    command.replace(command.find("/var/log/morval.log"), 19, log.string());
    writeFileBytes(scratch.path("cron.sh"), command + "\n");
    std::string shell = "env -u COMSPEC PATH=" + scratch.path("bin").string() +
                        ":/usr/bin:/bin sh " + scratch.path("cron.sh").string() +
                        " >/dev/null 2>&1";
    return std::system(shell.c_str());
  };

  run(cronCommand(single));
  run(cronCommand(board));
  umount2("/srv", MNT_DETACH);

  std::string said = fileBytes(log);
  EXPECT_EQ(std::system(("iconv -f utf-8 -t utf-8 '" + log.string() + "' >/dev/null").c_str()), 0)
      << said;
  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = said.find(text, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  // Each run names each of its areas once: the single run and the board's;
  // -q leaves the DOS lines out, so every line of the log is one of ours.
  std::string summary =
      "morval: /srv/bbs/files/utils: 4 files, 1,485,621 bytes; header line 8 updated\n";
  EXPECT_EQ(count(summary), 2u) << said;
  EXPECT_TRUE(said.starts_with(summary)) << said;
  EXPECT_EQ(count("morval: /srv/bbs/files/games: reading "), 1u) << said;
  EXPECT_EQ(count("morval: 2 areas: 1 updated, 1 failed"), 1u) << said;
  EXPECT_EQ(count("\n"), count("morval: ")) << said;
}

// A run killed at any moment leaves the list old or new; the next whole run
// then completes the update whatever work files the killed one left.
TEST(RealFaults, KilledAtRandomMoments) {
  const std::string list = sample::bigList(12000);  // about 3 MB
  const std::string updated = updatedBy(list);
  ScratchTree area;
  writeArea(area.root(), list);

  auto start = std::chrono::steady_clock::now();
  RunOutcome whole = runInArea(area.root());
  ASSERT_TRUE(whole.completed());
  // A second run over the updated list changes nothing, so the list has
  // only the two states to be in.
  ASSERT_EQ(fileBytes(area.path("ZKFILES.BBS")), updated);
  auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  writeFileBytes(area.path("ZKFILES.BBS"), list);

  // Some moments fall after the run's end, so that whole runs are among
  // them too. On a slow machine (sanitizers, two loaded cores) a run takes
  // seconds: a few runs always go ahead, whatever the time budget says.
  std::mt19937 random(20261222);
  std::uniform_int_distribution<long> moment(0, runTime.count() * 11 / 10);
  int kills = 0, runs = 0;
  auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while ((runs < 6 || std::chrono::steady_clock::now() < budget) && runs < 150) {
    RunOutcome run = runInArea(area.root(), std::chrono::microseconds(moment(random)));
    ++runs;
    if (run.killed)
      ++kills;
    else
      expectCleanEnd(run);
    expectOldOrNew(area.path("ZKFILES.BBS"), list, updated);
    if (HasFailure()) break;
  }
  RunOutcome last = runInArea(area.root());
  EXPECT_TRUE(last.completed());
  EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), updated);
  RecordProperty("kills_survived", kills);
  std::cout << "kills survived: " << kills << " of " << runs << " runs (a whole run takes "
            << runTime.count() / 1000 << " ms)\n";
  EXPECT_GT(kills, 0);
}

// Links of either kind planted under the work files' names are replaced by
// files of the run's own: nothing is written through them, a dangling one
// does not make its target, and the run completes.
TEST(RealFaults, LinksPlantedAsWorkFiles) {
  enum class Link { symbolic, dangling, hard };
  for (const char* workFile : {"BUILD.ZK", "MORVAL.TMP"}) {
    for (Link kind : {Link::symbolic, Link::dangling, Link::hard}) {
      SCOPED_TRACE(std::string(workFile) + " as link kind " + std::to_string(int(kind)));
      ScratchTree area;
      writeArea(area.root(), sample::list());
      fs::path target = area.root().parent_path() / (area.root().filename().string() + ".victim");
      if (kind != Link::dangling) writeFileBytes(target, "keep these bytes\r\n");
      if (kind == Link::hard)
        fs::create_hard_link(target, area.path(workFile));
      else
        fs::create_symlink(target, area.path(workFile));

      RunOutcome run = runInArea(area.root());

      expectCleanEnd(run);
      EXPECT_TRUE(run.completed()) << run.output;
      EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), sample::updatedList());
      if (kind == Link::dangling) {
        EXPECT_FALSE(fs::exists(target));
      } else {
        EXPECT_EQ(fileBytes(target), "keep these bytes\r\n");
      }
      std::error_code ignored;
      fs::remove(target, ignored);
    }
  }
}

// A list that is a symbolic link is read and replaced at its target only
// when the link's owner may: the user running the program, root, or the
// owner of the target. Someone else's link to a file of root's is refused
// and the file keeps its bytes; an own link is followed and stays a link.
TEST(RealFaults, ALinkedListIsFollowedOnlyWhenItsOwnerMay) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  constexpr uid_t kNobody = 65534;
  for (bool foreign : {true, false}) {
    SCOPED_TRACE(foreign ? "someone else's link" : "root's own link");
    ScratchTree area;
    fs::path target = area.root().parent_path() / (area.root().filename().string() + ".list");
    writeFileBytes(target, sample::list());
    writeFileBytes(area.path("MORVAL.CFG"), sample::config());
    fs::create_symlink(target, area.path("ZKFILES.BBS"));
    if (foreign) {
      ASSERT_EQ(lchown(area.path("ZKFILES.BBS").c_str(), kNobody, kNobody), 0);
    }

    RunOutcome run = runInArea(area.root());

    expectCleanEnd(run);
    EXPECT_EQ(run.completed(), !foreign) << run.output;
    EXPECT_TRUE(fs::is_symlink(area.path("ZKFILES.BBS")));
    EXPECT_EQ(fileBytes(target), foreign ? sample::list() : sample::updatedList());
    fs::remove(target);
  }
}

// What is written from a private list stays private: the work file a failed
// header pass leaves is no more readable than the list, whatever the umask.
TEST(RealFaults, WorkFilesOfAPrivateListArePrivate) {
  ScratchTree area;
  // The info line is too wide for the text storage: the header pass fails
  // and leaves MORVAL.TMP behind.
  writeArea(area.root(), sample::list(), "\xBA\r\n\xBA\r\n8\r\nY\r\nY\r\n20000\r\nN\r\n");
  fs::permissions(area.path("ZKFILES.BBS"), fs::perms::owner_read | fs::perms::owner_write);
  mode_t mask = umask(022);
  RunOutcome run = runInArea(area.root());
  umask(mask);

  expectCleanEnd(run);
  EXPECT_TRUE(run.showedHelp());
  ASSERT_TRUE(fs::exists(area.path("MORVAL.TMP")));
  EXPECT_EQ(fs::status(area.path("MORVAL.TMP")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(area.path("ZKFILES.BBS")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

// The replace keeps what the list had besides its bytes: the set-group-ID
// bit and every other permission bit, the group, the owner (root may set
// it) and user extended attributes. A second name of the list keeps the
// old bytes: the new list is a new file.
TEST(RealFaults, TheReplaceKeepsModeGroupOwnerAndAttributes) {
  ScratchTree area;
  writeArea(area.root(), sample::list());
  fs::path list = area.path("ZKFILES.BBS");
  fs::path otherName = area.root().parent_path() / (area.root().filename().string() + ".old");
  fs::create_hard_link(list, otherName);
  gid_t group = getegid();
  uid_t owner = geteuid();
  if (owner == 0) {
    owner = 65534;
    group = 4242;
    ASSERT_EQ(chown(list.c_str(), owner, group), 0);
  }
  ASSERT_EQ(chmod(list.c_str(), 02664), 0);
  bool attributes = setxattr(list.c_str(), "user.area", "utilities", 9, 0) == 0;

  RunOutcome run = runInArea(area.root());

  EXPECT_TRUE(run.completed()) << run.output;
  EXPECT_EQ(fileBytes(list), sample::updatedList());
  EXPECT_EQ(fileBytes(otherName), sample::list());
  struct stat info;
  ASSERT_EQ(stat(list.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 02664u);
  EXPECT_EQ(info.st_gid, group);
  EXPECT_EQ(info.st_uid, owner);
  if (attributes) {
    char value[16] = {};
    EXPECT_EQ(getxattr(list.c_str(), "user.area", value, sizeof value), 9);
    EXPECT_STREQ(value, "utilities");
  }
  fs::remove(otherName);
}

// The full path of a program found on PATH; empty when there is none.
std::string programOnPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string directories = path == nullptr ? "" : path;
  for (std::size_t start = 0; start <= directories.size();) {
    std::size_t end = std::min(directories.find(':', start), directories.size());
    fs::path candidate = fs::path(directories.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The syncs and renames of a run as strace -y shows them, in order: a sync
// names the file its descriptor is open on.
struct SyncOrRename {
  bool rename;
  std::string path;  // the file synced, or the name renamed from
  std::string to;    // the name renamed to
};

std::vector<SyncOrRename> syncsAndRenamesIn(const std::string& trace) {
  static const std::regex sync(R"re((?:fsync|fdatasync)\(\d+<([^>]*)>\) += 0)re");
  // A rename beneath a directory handle names the directory (-y) first.
  static const std::regex rename(
      R"re(rename\w*\((?:\d+<([^>]*)>, )?"([^"]*)".*?"([^"]*)".*\) += 0)re");
  std::vector<SyncOrRename> events;
  std::istringstream lines(trace);
  std::smatch found;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, found, sync)) events.push_back({false, found[1], ""});
    if (std::regex_search(line, found, rename)) {
      std::string directory = found[1].matched ? found[1].str() + "/" : "";
      events.push_back({true, directory + found[2].str(), directory + found[3].str()});
    }
  }
  return events;
}

// On every replace of the list the copy is on the disk before its rename
// over the list, and the directory, which holds the new name, after it: a
// power loss at any moment leaves the old list or the whole new one.
TEST(RealFaults, EveryReplaceSyncsTheCopyBeforeTheRenameAndTheDirectoryAfter) {
  std::string strace = programOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  ScratchTree area;
  writeArea(area.root(), sample::list());
  fs::path trace = area.root().parent_path() / (area.root().filename().string() + ".trace");
  RunRequest run = runIn(area.root());
  run.startedBy = {
      strace, "-f",           "-qq", "-y",
      "-o",   trace.string(), "-e",  "trace=fsync,fdatasync,rename,renameat,renameat2"};
  RunOutcome outcome = runMorvalBinary(run);
  std::string traced = fileBytes(trace);
  fs::remove(trace);
  if (outcome.exitCode != 0 && traced.empty()) GTEST_SKIP() << "strace cannot trace here";

  EXPECT_TRUE(outcome.completed()) << outcome.output;
  EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), sample::updatedList());
  std::vector<SyncOrRename> events = syncsAndRenamesIn(traced);
  int replaces = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (!events[i].rename) continue;
    ++replaces;
    SCOPED_TRACE(events[i].path + " renamed to " + events[i].to);
    auto renameAt = [&](std::size_t j) { return events[j].rename; };
    bool copySynced = false;
    for (std::size_t j = i; j-- > 0 && !renameAt(j);)
      copySynced = copySynced || events[j].path == events[i].path;
    bool directorySynced = false;
    for (std::size_t j = i + 1; j < events.size() && !renameAt(j); ++j)
      directorySynced = directorySynced || events[j].path == area.root().string();
    EXPECT_TRUE(copySynced);
    EXPECT_TRUE(directorySynced);
  }
  EXPECT_GE(replaces, 2) << traced;  // the clean-up's and the header's
}

// The host's calls misbehaving at one moment (tests/support/host_call_shim):
// a run with the shim loaded and its settings.
RunOutcome runWithShim(const fs::path& area, const std::map<std::string, std::string>& settings) {
  RunRequest run = runIn(area);
  loadShim(run, settings);
  return runMorvalBinary(run);
}

// A copy whose close fails may not be on the disk: it is never renamed over
// the list, which keeps its old bytes, and it is removed.
TEST(RealFaults, ACopyWhoseCloseFailsIsNotPutInPlace) {
  ScratchTree area;
  std::string list = sample::list() + "\r\n";  // a blank line for the clean-up to drop
  writeArea(area.root(), list);

  RunOutcome run = runWithShim(area.root(), {{"SHIM_CLOSE_FAILS_ON", "/.morval-copy."}});

  expectCleanEnd(run);
  EXPECT_TRUE(run.showedHelp()) << run.output;
  EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), list);
  expectNoDebris(area.root());
}

// A link put in place of a work file after the host looked at the name and
// before it opened it: the open itself refuses to follow it, the work file
// is made anew, and the file the link points to is never written.
TEST(RealFaults, ALinkSwappedInBeforeTheOpenIsNotFollowed) {
  ScratchTree area;
  writeArea(area.root(), sample::list());
  fs::path outside = area.root().parent_path() / (area.root().filename().string() + ".precious");
  writeFileBytes(outside, "precious");

  RunOutcome run = runWithShim(
      area.root(), {{"SHIM_LINK_BEFORE_OPEN", "/BUILD.ZK"}, {"SHIM_LINK_TO", outside.string()}});
  std::string left = fileBytes(outside);
  fs::remove(outside);

  expectCleanEnd(run);
  EXPECT_EQ(left, "precious");
  EXPECT_TRUE(run.completed()) << run.output;
  EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), sample::updatedList());
  expectNoDebris(area.root());
}

// The run stops itself once the first copy over the list is in its scratch
// file and synced, before the rename, and is sent a signal there, in
// mid-copy.
RunOutcome signalledInMidCopy(const fs::path& area, int signal) {
  RunRequest run = runIn(area);
  loadShim(run, {{"SHIM_STOP_AFTER_SYNC", ".morval-copy."}});
  run.watch = [&](pid_t child) {
    ASSERT_TRUE(awaitOwnStop(child)) << "the run ended before its copy began";
    kill(child, signal);
    kill(child, SIGCONT);
  };
  return runMorvalBinary(run);
}

std::vector<std::string> scratchFilesIn(const fs::path& area) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(area))
    if (entry.path().filename().string().starts_with(".morval-copy."))
      found.push_back(entry.path());
  return found;
}

// Every signal that ends the program and can be caught removes the copy in
// progress before the end (cron's timeout sends SIGTERM, a hang-up SIGHUP,
// a supervisor SIGINT), and the list keeps its old bytes.
TEST(RealFaults, ASignalInMidCopyLeavesNoScratchFile) {
  const std::string list = sample::bigList(12000);  // about 3 MB
  int caught = 0;
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchTree area;
    writeArea(area.root(), list);

    RunOutcome run = signalledInMidCopy(area.root(), signal);

    EXPECT_TRUE(scratchFilesIn(area.root()).empty());
    if (run.signal == signal) ++caught;
    EXPECT_EQ(run.signal, signal) << run.output;
    std::string now = fileBytes(area.path("ZKFILES.BBS"));
    EXPECT_TRUE(now == list) << now.size() << " bytes";
  }
  RecordProperty("signals_in_mid_copy", caught);
  std::cout << caught << " of 7 signals ended a run in mid-copy\n";
}

// A SIGKILL cannot be caught: its scratch file stays, until the next run
// that holds the area removes it and does its whole run.
TEST(RealFaults, AScratchFileLeftByAKillIsRemovedByTheNextRun) {
  const std::string list = sample::bigList(12000);
  ScratchTree area;
  writeArea(area.root(), list);

  RunOutcome killed = signalledInMidCopy(area.root(), SIGKILL);
  ASSERT_EQ(killed.signal, SIGKILL) << killed.output;
  EXPECT_EQ(scratchFilesIn(area.root()).size(), 1u);
  EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), list);

  RunOutcome next = runInArea(area.root());

  EXPECT_TRUE(next.completed()) << next.output;
  EXPECT_TRUE(scratchFilesIn(area.root()).empty());
}

}  // namespace
}  // namespace morval

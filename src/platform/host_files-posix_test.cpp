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
#include "platform/last_error_files.h"

namespace morval {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kNobody = 65534;

// A scratch directory on the real disk, mapped as drive D:.
class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/mvXXXXXX";  // short, so that its short form is itself
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
    ::chmod(root_.c_str(), 0755);  // an unprivileged child must get in
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    savedCwd_ = cwd;
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(savedCwd_.c_str()), 0);
    std::error_code ignored;
    fs::permissions(root_, fs::perms::all, ignored);
    for (auto& entry : fs::recursive_directory_iterator(root_, ignored))
      if (entry.is_directory() && !entry.is_symlink())
        fs::permissions(entry.path(), fs::perms::all, ignored);
    fs::remove_all(root_);
  }

  std::string at(const std::string& name) const { return root_ + "/" + name; }
  std::vector<std::string> driveD() const { return {"MORVAL_DRIVE_D=" + root_}; }

  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(at(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string contents(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool exists(const std::string& name) const {
    return fs::symlink_status(at(name)).type() != fs::file_type::not_found;
  }
  // A run that finds the area "area" held: its open waits out the 0.2 s
  // it was given, and nothing of the area is opened or made.
  void expectAreaRefusedAfterTheWait(HostFiles& files) {
    auto start = std::chrono::steady_clock::now();
    DosStatus refused = files.open("D:\\AREA\\ZKFILES.BBS", 0).status;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(refused.error, dos::kAccessDenied);
    EXPECT_EQ(refused.extendedError(), dos::kLockViolation);
    EXPECT_EQ(files.create("D:\\AREA\\BUILD.ZK", 0).status.error, dos::kAccessDenied);
    EXPECT_FALSE(exists("area/BUILD.ZK"));
  }
  std::vector<std::string> entries(const std::string& directory = "") const {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(at(directory)))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  unsigned modeOf(const std::string& name) const {
    struct stat info;
    return ::stat(at(name).c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  std::string root_;
  std::string savedCwd_;
};

// What the file layer does: blocks of 512 bytes until a short read.
std::string readThrough(HostFiles& files, std::uint16_t handle) {
  std::string bytes;
  std::uint8_t block[512];
  for (;;) {
    auto got = files.read(handle, block, sizeof block);
    EXPECT_TRUE(got.ok());
    if (!got.ok() || got.value == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(block), got.value);
  }
}

void writeThrough(HostFiles& files, std::uint16_t handle, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += 512) {
    auto count = static_cast<std::uint16_t>(std::min<std::size_t>(512, bytes.size() - at));
    auto stored =
        files.write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data() + at), count);
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored.value, count);
  }
}

std::string readFile(HostFiles& files, const std::string& path) {
  auto handle = files.open(path, 0);
  EXPECT_TRUE(handle.ok()) << path << " error " << handle.status.error;
  if (!handle.ok()) return "";
  std::string bytes = readThrough(files, handle.value);
  EXPECT_TRUE(files.close(handle.value).ok());
  return bytes;
}

void writeFile(HostFiles& files, const std::string& path, const std::string& bytes) {
  auto handle = files.create(path, 0);
  ASSERT_TRUE(handle.ok()) << path << " error " << handle.status.error;
  writeThrough(files, handle.value, bytes);
  ASSERT_TRUE(files.close(handle.value).ok());
}

std::string pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * seed + i / 4099) % 251);
  return bytes;
}

// Runs checks in a child process and gives back the numbers they return.
// As root the child first becomes nobody, since root passes every
// permission check; the returned flag is false when that fails.
bool inChild(const std::function<std::vector<int>()>& checks, std::vector<int>& results,
             bool unprivileged = false) {
  int channel[2];
  if (::pipe(channel) != 0) return false;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    if (unprivileged && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(2);
    std::vector<int> found = checks();
    ssize_t written = ::write(channel[1], found.data(), found.size() * sizeof(int));
    ::_exit(written == static_cast<ssize_t>(found.size() * sizeof(int)) ? 0 : 1);
  }
  ::close(channel[1]);
  int value;
  results.clear();
  while (::read(channel[0], &value, sizeof value) == sizeof value) results.push_back(value);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int errorOf(const DosStatus& status) {
  if (status.critical) return 0x100 + status.critical->code;
  return status.error;
}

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
        HostFiles host(driveD());
        LastErrorFiles files(host);
        for (int i = 0; i < 32; ++i) {
          auto handle = files.open("D:\\FILE.TXT", 0);
          if (!handle.ok()) return std::vector<int>{errorOf(handle.status), files.extendedError()};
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

// The first call that touches the current directory takes the area's lock;
// while another run holds it the call waits, and a wait that runs out is a
// lock violation (access denied, extended error 21h) for every call there,
// while files elsewhere stay open to the run. Holding the lock, a run
// removes the scratch files a killed copy left, and nothing else.
TEST_F(HostFilesTest, TheAreaIsHeldByOneRunAtATime) {
  fs::create_directory(at("area"));
  fs::create_directory(at("elsewhere"));
  put("area/ZKFILES.BBS", "list");
  put("elsewhere/MORVAL.CFG", "config");
  put("area/.morval-copy.Ab12Cd", "left by a kill");
  put("area/.morval-copy.kept-longer", "not a scratch name");
  ASSERT_EQ(::chdir(at("area").c_str()), 0);
  std::vector<std::string> environment = driveD();
  environment.push_back("MORVAL_LOCK_WAIT=0.2");

  int other = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  {
    HostFiles files(environment);
    EXPECT_EQ(readFile(files, "D:\\ELSEWHERE\\MORVAL.CFG"), "config");
    expectAreaRefusedAfterTheWait(files);
    EXPECT_TRUE(exists("area/.morval-copy.Ab12Cd"));
  }
  ::close(other);

  HostFiles files(environment);
  EXPECT_EQ(readFile(files, "D:\\AREA\\ZKFILES.BBS"), "list");
  EXPECT_FALSE(exists("area/.morval-copy.Ab12Cd"));
  EXPECT_TRUE(exists("area/.morval-copy.kept-longer"));
  int second = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_NE(::flock(second, LOCK_EX | LOCK_NB), 0);  // held until the run ends
  ::close(second);
}

// A classic record lock on the lock file's byte, as wine's server takes
// one for a Windows run's LockFileEx; released when the object ends.
class RecordLock {
 public:
  explicit RecordLock(const std::string& file) : fd_(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {}
  ~RecordLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;
  // F_RDLCK: as a run takes it on a lock file that its user may only read.
  bool take(short type = F_WRLCK) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(area_lock::kFirstLockedByte);
    range.l_len = static_cast<off_t>(area_lock::kLockedBytes);
    return fd_ >= 0 && ::fcntl(fd_, F_SETLK, &range) == 0;
  }

 private:
  int fd_;
};

bool directoryLockIsFree(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// The lock file is made empty by the first run and kept, the same file for
// every later run; its byte is the run's until the run ends, against the
// locks other programs take on it.
TEST_F(HostFilesTest, TheLockFileIsMadeOnceKeptEmptyAndItsByteHeldToTheRunsEnd) {
  fs::create_directory(at("area"));
  put("area/ZKFILES.BBS", "list");
  ASSERT_EQ(::chdir(at("area").c_str()), 0);
  ino_t made = 0;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    {
      HostFiles files(driveD());
      EXPECT_EQ(exists("area/MORVAL.LCK"), run > 0) << "made only when the area is touched";
      EXPECT_EQ(readFile(files, "D:\\AREA\\ZKFILES.BBS"), "list");
      writeFile(files, "D:\\AREA\\BUILD.ZK", "work");
      struct stat lock;
      ASSERT_EQ(::lstat(at("area/MORVAL.LCK").c_str(), &lock), 0);
      EXPECT_TRUE(S_ISREG(lock.st_mode));
      EXPECT_EQ(lock.st_size, 0);
      if (run == 0) made = lock.st_ino;
      EXPECT_EQ(lock.st_ino, made);
      EXPECT_FALSE(RecordLock(at("area/MORVAL.LCK")).take());
      // Where the directory cannot be locked (a network share), the byte
      // alone keeps out a run of a user who may only read the lock file.
      EXPECT_FALSE(RecordLock(at("area/MORVAL.LCK")).take(F_RDLCK));
    }
    EXPECT_EQ(contents("area/MORVAL.LCK"), "");
    EXPECT_TRUE(RecordLock(at("area/MORVAL.LCK")).take());
  }
}

// Before a key wait the run lets the area go: a file it is still writing
// has its bytes on disk and is closed, the locks are free, and nothing more
// is written in the area (reading goes on, without the locks); the
// program's own close of the file is then done.
TEST_F(HostFilesTest, LettingGoOfTheAreaWritesOutClosesAndFreesItsLocks) {
  fs::create_directory(at("area"));
  put("area/ZKFILES.BBS", "list");
  ASSERT_EQ(::chdir(at("area").c_str()), 0);
  HostFiles files(driveD());
  DosResult<std::uint16_t> work = files.create("D:\\AREA\\BUILD.ZK", 0);
  ASSERT_TRUE(work.ok());
  const std::string bytes = "half written";
  auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  ASSERT_TRUE(files.write(work.value, data, static_cast<std::uint16_t>(bytes.size())).ok());
  EXPECT_FALSE(directoryLockIsFree(at("area")));

  files.letGoOfArea();

  EXPECT_EQ(contents("area/BUILD.ZK"), bytes);
  EXPECT_TRUE(directoryLockIsFree(at("area")));
  EXPECT_TRUE(RecordLock(at("area/MORVAL.LCK")).take());
  EXPECT_EQ(files.write(work.value, data, 1).status.error, dos::kAccessDenied);
  EXPECT_TRUE(files.close(work.value).ok());
  EXPECT_EQ(readFile(files, "D:\\AREA\\ZKFILES.BBS"), "list");
  EXPECT_TRUE(directoryLockIsFree(at("area")));
  EXPECT_FALSE(files.open("D:\\AREA\\ZKFILES.BBS", 1).ok());
  EXPECT_FALSE(files.create("D:\\AREA\\MORVAL.TMP", 0).ok());
  EXPECT_FALSE(exists("area/MORVAL.TMP"));
  EXPECT_EQ(contents("area/BUILD.ZK"), bytes);
}

// While another program holds the lock file's byte a run waits; a wait that
// runs out is a lock violation like the directory's, and the run then
// holds nothing of the area, not even the directory's lock.
TEST_F(HostFilesTest, ARunWaitsForTheLockFilesByteAndHoldsNothingWhenTheWaitRunsOut) {
  fs::create_directory(at("area"));
  put("area/ZKFILES.BBS", "list");
  put("area/MORVAL.LCK", "");
  ASSERT_EQ(::chdir(at("area").c_str()), 0);
  std::vector<std::string> environment = driveD();
  environment.push_back("MORVAL_LOCK_WAIT=0.2");
  {
    RecordLock other(at("area/MORVAL.LCK"));
    ASSERT_TRUE(other.take());
    HostFiles files(environment);
    expectAreaRefusedAfterTheWait(files);
    EXPECT_TRUE(directoryLockIsFree("."));
    EXPECT_EQ(files.areaRefusal(), std::nullopt);
  }
  auto other = std::make_unique<RecordLock>(at("area/MORVAL.LCK"));
  ASSERT_TRUE(other->take());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    other.reset();
  });
  HostFiles files(driveD());
  EXPECT_EQ(readFile(files, "D:\\AREA\\ZKFILES.BBS"), "list");
  release.join();
  EXPECT_FALSE(directoryLockIsFree("."));
}

// Anything but a plain file of one name under the lock file's name refuses
// the area, with its reason; nothing is made or locked through a link.
// Once it is removed the next run makes its own.
TEST_F(HostFilesTest, ALockFileThatIsALinkOrNoPlainFileRefusesTheArea) {
  struct Case {
    const char* name;
    std::function<void(const std::string& at)> plant;
    const char* reason;
  } cases[] = {
      {"a symbolic link to a file",
       [](const std::string& to) { fs::create_symlink("../target", to); }, "symbolic link"},
      {"a dangling symbolic link",
       [](const std::string& to) { fs::create_symlink("../absent", to); }, "symbolic link"},
      {"a hard link", [this](const std::string& to) { fs::create_hard_link(at("linked"), to); },
       "hard link"},
      {"a FIFO", [](const std::string& to) { ::mkfifo(to.c_str(), 0644); }, "not a plain file"},
      {"a directory", [](const std::string& to) { fs::create_directory(to); }, "not a plain file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directory(at("area"));
    put("area/ZKFILES.BBS", "list");
    put("target", "precious");
    put("linked", "keep these");
    c.plant(at("area/MORVAL.LCK"));
    ASSERT_EQ(::chdir(at("area").c_str()), 0);
    {
      HostFiles files(driveD());
      EXPECT_EQ(files.open("D:\\AREA\\ZKFILES.BBS", 0).status.error, dos::kAccessDenied);
      EXPECT_EQ(files.create("D:\\AREA\\BUILD.ZK", 0).status.error, dos::kAccessDenied);
      EXPECT_FALSE(exists("area/BUILD.ZK"));
      std::optional<std::string> refusal = files.areaRefusal();
      ASSERT_TRUE(refusal.has_value());
      EXPECT_NE(refusal->find(c.reason), std::string::npos) << *refusal;
      EXPECT_TRUE(directoryLockIsFree("."));
      EXPECT_TRUE(RecordLock(at("target")).take());
      EXPECT_TRUE(RecordLock(at("linked")).take());
    }
    EXPECT_EQ(contents("target"), "precious");
    EXPECT_EQ(contents("linked"), "keep these");
    EXPECT_FALSE(exists("absent"));

    fs::remove_all(at("area/MORVAL.LCK"));
    {
      HostFiles files(driveD());
      EXPECT_EQ(readFile(files, "D:\\AREA\\ZKFILES.BBS"), "list");
      EXPECT_EQ(files.areaRefusal(), std::nullopt);
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at("area/MORVAL.LCK"))));
    ASSERT_EQ(::chdir(savedCwd_.c_str()), 0);
    fs::remove_all(at("area"));
  }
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

// --- Replacing a file with a copy -------------------------------------------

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

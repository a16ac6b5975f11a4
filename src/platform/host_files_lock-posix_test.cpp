// The POSIX file layer's area lock: one run per area, the lock file and
// its refusals, and the area let go before a key wait.
#include <gtest/gtest.h>

#include "support/host_files_fixture-posix.h"

namespace morval {
namespace {

using namespace host_files_testing;

// The first call that touches the current directory takes the area's lock;
// while another run holds it the call waits, and a wait that runs out is a
// lock violation (access denied, extended error 21h) for every call there,
// while files elsewhere stay open to the run. Holding the lock, a run
// removes the scratch files a killed copy left, and nothing else; a trial
// or a check leaves them.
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
  {
    HostFiles trial(environment);
    trial.writeNothingInArea();
    EXPECT_EQ(readFile(trial, "D:\\AREA\\ZKFILES.BBS"), "list");
    EXPECT_TRUE(exists("area/.morval-copy.Ab12Cd"));  // a trial or a check writes nothing
  }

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

}  // namespace
}  // namespace morval

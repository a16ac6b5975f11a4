// Runs of the built binary at the same time in one file area, as cron and a
// sysop at the keyboard start them: one run at a time holds the area, the
// others wait for it and then do their whole run on what it left. Every
// round the list ends exactly as one complete run leaves it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/held_area-posix.h"
#include "support/morval_process.h"
#include "support/sample_list.h"

namespace morval {
namespace {

namespace fs = std::filesystem;
using namespace e2e;

RunRequest runOf(const fs::path& area, std::map<std::string, std::string> environment = {}) {
  RunRequest run = runIn(area);
  run.environment = std::move(environment);
  return run;
}

std::vector<RunOutcome> runAtOnce(const fs::path& area, int count) {
  std::vector<RunOutcome> outcomes(count);
  std::vector<std::thread> runs;
  for (int i = 0; i < count; ++i) {
    runs.emplace_back([&, i] { outcomes[i] = runMorvalBinary(runOf(area)); });
  }
  for (std::thread& run : runs) run.join();
  return outcomes;
}

// Only the area's own files are left: the work files are deleted by the
// run that made them, and no copy is half made; the lock file, once made,
// stays empty.
void expectOnlyTheAreasFiles(const fs::path& area) {
  for (const auto& entry : fs::directory_iterator(area)) {
    std::string name = entry.path().filename().string();
    if (name == "MORVAL.LCK") {
      EXPECT_EQ(fs::file_size(entry.path()), 0u);
      continue;
    }
    EXPECT_TRUE(name == "MORVAL.CFG" || name == "ZKFILES.BBS") << name;
  }
}

TEST(ConcurrentRuns, EveryRoundEndsAsOneCompleteRunLeavesTheList) {
  struct Load {
    const char* name;
    std::string list;
    int rounds;
  } loads[] = {
      {"small list", sample::list(), 28},
      {"multi-megabyte list", sample::bigList(12000), 4},
  };
  auto start = std::chrono::steady_clock::now();
  int runs = 0;
  for (const Load& load : loads) {
    SCOPED_TRACE(load.name);
    const std::string updated = updatedBy(load.list);
    ASSERT_NE(updated, load.list);
    for (int round = 0; round < load.rounds; ++round) {
      int count = 2 + round % 7;  // 2 to 8 at once
      SCOPED_TRACE(std::to_string(count) + " runs at once");
      ScratchTree area;
      writeArea(area.root(), load.list);

      std::vector<RunOutcome> outcomes = runAtOnce(area.root(), count);

      std::string now = fileBytes(area.path("ZKFILES.BBS"));
      EXPECT_EQ(now.size(), updated.size());
      EXPECT_TRUE(now == updated) << "round " << round << ": the list is not the update";
      for (const RunOutcome& run : outcomes) {
        ++runs;
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        // Each waits for the one before and finds its work done.
        EXPECT_TRUE(run.completed()) << run.output;
        EXPECT_FALSE(run.showedHelp()) << run.output;
      }
      expectOnlyTheAreasFiles(area.root());
      if (HasFailure()) return;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("concurrent_runs", runs);
  std::cout << runs << " runs in " << (loads[0].rounds + loads[1].rounds)
            << " rounds of 2 to 8 at once, " << seconds << " s: every list exactly updated\n";
}

// What a run has written to standard error so far; nothing before it is
// the binary, its standard error then still the test's own.
std::string errorsSoFar(pid_t run) {
  std::string path = "/proc/" + std::to_string(run) + "/fd/2";
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char block[4096];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;)
      bytes.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool stillRunning(pid_t run) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(run), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// The area is let go once the waiting run says that it waits (after a
// second of it), the list then still untouched.
TEST(ConcurrentRuns, ASecondRunWaitsForTheAreaAndThenDoesItsWholeRun) {
  const std::string waiting = "morval: waiting for another run in this area";
  ScratchTree area;
  writeArea(area.root(), sample::list());
  HeldArea other(area.root());
  ASSERT_TRUE(other.held());
  std::string listWhileHeld;
  RunRequest request = runOf(area.root());
  request.watch = [&](pid_t morval) {
    while (stillRunning(morval) && errorsSoFar(morval).find(waiting) == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    listWhileHeld = fileBytes(area.path("ZKFILES.BBS"));
    other.release();
  };

  RunOutcome run = runMorvalBinary(request);

  EXPECT_NE(run.errors.find(waiting), std::string::npos) << run.errors;
  EXPECT_EQ(listWhileHeld, sample::list());
  EXPECT_TRUE(run.completed()) << run.output;
  EXPECT_EQ(run.output.find("Working...") < run.output.find("Done"), true);
  EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), sample::updatedList());
}

// Another process holds the byte of the area's lock file with a classic
// record lock, as wine's server does for a Windows run or an upload tool
// would; it lets go when the object ends.
class HeldLockFile {
 public:
  explicit HeldLockFile(const fs::path& area) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release_, O_CLOEXEC) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);  // so that the read below ends when the test closes its end
      int fd = ::open((area / "MORVAL.LCK").c_str(), O_RDWR | O_CREAT, 0644);
      struct flock range {};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_len = 1;
      char held = fd >= 0 && ::fcntl(fd, F_SETLK, &range) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &held, 1);
      char done;
      (void)!::read(release_[0], &done, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char held = 'n';
    held_ = ::read(ready[0], &held, 1) == 1 && held == 'y';
    ::close(ready[0]);
  }
  ~HeldLockFile() {
    ::close(release_[1]);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }
  HeldLockFile(const HeldLockFile&) = delete;
  HeldLockFile& operator=(const HeldLockFile&) = delete;
  bool held() const { return held_; }

 private:
  int release_[2] = {-1, -1};
  pid_t child_ = -1;
  bool held_ = false;
};

// A wait that runs out ends on the help screen before anything in the area
// is opened, whichever of the area's locks another holds: no work file is
// made and the list keeps its bytes. Another program was in the way:
// status 4, so that a wrapper can try again.
TEST(ConcurrentRuns, AWaitThatRunsOutEndsOnTheHelpScreenWithNothingTouched) {
  for (bool onTheLockFile : {false, true}) {
    SCOPED_TRACE(onTheLockFile ? "the lock file's byte held" : "the directory held");
    ScratchTree area;
    writeArea(area.root(), sample::list());
    std::optional<HeldArea> directory;
    std::optional<HeldLockFile> lockFile;
    if (onTheLockFile)
      ASSERT_TRUE(lockFile.emplace(area.root()).held());
    else
      ASSERT_TRUE(directory.emplace(area.root()).held());

    RunOutcome run = runMorvalBinary(runOf(area.root(), {{"MORVAL_LOCK_WAIT", "0.3"}}));

    EXPECT_GE(run.seconds, 0.3);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(run.showedHelp()) << run.output;
    EXPECT_FALSE(run.fatalReport()) << run.output;
    EXPECT_NE(run.errors.find("the wait for it ran out"), std::string::npos) << run.errors;
    EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), sample::list());
    expectOnlyTheAreasFiles(area.root());
    EXPECT_EQ(
        runMorvalBinary(runOf(area.root(), {{"MORVAL_LOCK_WAIT", "0.1"}, {"MORVAL_EXIT", "dos"}}))
            .exitCode,
        0);  // as DOS returned
  }
}

// A link planted as the lock file ends the run on the help screen with a
// cause line that names it; nothing is made or written through it.
TEST(ConcurrentRuns, ALinkPlantedAsTheLockFileIsNeverWrittenThrough) {
  ScratchTree area;
  writeArea(area.root(), sample::list());
  fs::path outside = area.root().parent_path() / (area.root().filename().string() + ".absent");
  fs::create_symlink(outside, area.path("MORVAL.LCK"));

  RunOutcome run = runMorvalBinary(runOf(area.root()));

  EXPECT_EQ(run.exitCode, 1);  // not to be tried again: the link must go first
  EXPECT_TRUE(run.showedHelp()) << run.output;
  EXPECT_NE(run.errors.find("MORVAL.LCK is a symbolic link"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("morval: locking C:"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("\\MORVAL.LCK (" + area.path("MORVAL.LCK").string() + "): "),
            std::string::npos)
      << run.errors;
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
  EXPECT_TRUE(fs::is_symlink(area.path("MORVAL.LCK")));
  EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), sample::list());
}

// Another user's lock file that this user may not open (mode 0600) is not
// passed over: that user's tools lock it, so the run refuses the area and
// names the file's owner and mode, whether another holds it or not.
TEST(ConcurrentRuns, AnotherUsersLockFileThatThisUserMayNotOpenRefusesTheArea) {
  if (::geteuid() != 0) GTEST_SKIP() << "the run is made another user's by root";
  constexpr uid_t kRunner = 4343;
  constexpr uid_t kUploader = 4848;
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "held by the uploader" : "not held");
    ScratchTree area;
    ASSERT_EQ(::chmod(area.root().c_str(), 0755), 0);
    writeArea(area.root(), sample::list());
    writeFileBytes(area.path("MORVAL.LCK"), "");
    std::optional<HeldLockFile> lock;
    if (held) {
      ASSERT_TRUE(lock.emplace(area.root()).held());
    }
    for (const char* name : {"", "MORVAL.CFG", "ZKFILES.BBS"})
      ASSERT_EQ(::chown(area.path(name).c_str(), kRunner, kRunner), 0) << name;
    ASSERT_EQ(::chown(area.path("MORVAL.LCK").c_str(), kUploader, kUploader), 0);
    ASSERT_EQ(::chmod(area.path("MORVAL.LCK").c_str(), 0600), 0);

    RunRequest request = runOf(area.root());
    request.user = {{kRunner, kRunner}};
    RunOutcome run = runMorvalBinary(request);

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.showedHelp()) << run.output;
    EXPECT_NE(run.errors.find("\\MORVAL.LCK (" + area.path("MORVAL.LCK").string() +
                              "): the area's lock file MORVAL.LCK (owned by uid 4848, mode 0600) "
                              "may not be opened by the user running morval"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), sample::list());
    EXPECT_FALSE(fs::exists(area.path("BUILD.ZK")));
  }
}

// A command program runs while its run holds the area (the lock does not
// stop it); one that fails, or reports a copy done that left the files of
// different sizes, ends the run on the help screen.
TEST(ConcurrentRuns, ACommandProgramRunsUnderTheHoldersLockAndItsFailureIsSeen) {
  struct Case {
    const char* name;
    const char* copy;  // what the program does for COPY from to
    bool completes;
    std::optional<std::string> listAfter;  // none: what the program left
  } cases[] = {
      {"copies", "cp \"$3\" \"$4\"", true, sample::updatedList()},
      {"fails", "exit 3", false, sample::list()},
      {"copies a part and says it is done", "head -c 100 \"$3\" >\"$4\"", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchTree area;
    writeArea(area.root(), sample::list());
    fs::path program = area.root().parent_path() / (area.root().filename().string() + ".sh");
    // Called the DOS way: /C, then the command's words. Taking the area's
    // lock itself must fail, since the run that started it holds it.
    writeFileBytes(program, std::string("#!/bin/sh\n"
                                        "flock -n . true && exit 9\n"
                                        "case \"$2\" in\n"
                                        "  [Cc][Oo][Pp][Yy]) ") +
                                c.copy +
                                " ;;\n"
                                "  [Dd][Ee][Ll]) rm -f \"$3\" ;;\n"
                                "esac\n");
    fs::permissions(program, fs::perms::owner_all);

    RunOutcome run = runMorvalBinary(runOf(area.root(), {{"COMSPEC", program.string()}}));
    fs::remove(program);

    EXPECT_EQ(run.exitCode, c.completes ? 0 : 1);
    EXPECT_EQ(run.completed(), c.completes) << run.output;
    EXPECT_EQ(run.showedHelp(), !c.completes) << run.output;
    if (c.listAfter) {
      EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), *c.listAfter);
    }
  }
}

// A trial run and a check keep their copies and deletes in memory: a
// command program named by COMSPEC is never started, and the area stays
// byte for byte.
void expectTheCommandProgramNeverStarted(const char* option) {
  ScratchTree area;
  std::string list = sample::list() + "\r\n";  // a blank line for the clean-up to drop
  writeArea(area.root(), list);
  fs::path program = area.root().parent_path() / (area.root().filename().string() + ".sh");
  fs::path log = area.root().parent_path() / (area.root().filename().string() + ".log");
  writeFileBytes(program,
                 "#!/bin/sh\n"
                 "echo \"$@\" >>'" +
                     log.string() +
                     "'\n"
                     "case \"$2\" in\n"
                     "  [Cc][Oo][Pp][Yy]) cp \"$3\" \"$4\" ;;\n"
                     "  [Dd][Ee][Ll]) rm -f \"$3\" ;;\n"
                     "esac\n");
  fs::permissions(program, fs::perms::owner_all);
  RunRequest trial = runOf(area.root(), {{"COMSPEC", program.string()}});
  trial.arguments = {option, area.root().string()};

  RunOutcome run = runMorvalBinary(trial);
  std::string calls = fileBytes(log);
  fs::remove(program);
  fs::remove(log);

  if (std::string(option) == "--check") {
    EXPECT_EQ(run.exitCode, 1) << run.errors;  // the header is stale
    EXPECT_NE(run.output.find("stale header:"), std::string::npos) << run.output;
  } else {
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.completed()) << run.output;
  }
  EXPECT_EQ(calls, "");
  EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), list);
  EXPECT_EQ(fileBytes(area.path("MORVAL.CFG")), sample::config());
  expectOnlyTheAreasFiles(area.root());
}

TEST(ConcurrentRuns, ATrialRunOrACheckNeverStartsTheCommandProgram) {
  for (const char* option : {"--dry-run", "--check"}) {
    SCOPED_TRACE(option);
    expectTheCommandProgramNeverStarted(option);
  }
}

// A run that finds another run of morval holding the area names it, with
// its process: the command program the holder starts is where the second
// run is started, so the holder is sure to hold the area then.
TEST(ConcurrentRuns, ARunThatWaitsInVainNamesTheRunHoldingTheArea) {
  ScratchTree area;
  writeArea(area.root(), sample::list());
  fs::path program = area.root().parent_path() / (area.root().filename().string() + ".sh");
  fs::path said = area.root().parent_path() / (area.root().filename().string() + ".json");
  writeFileBytes(program,
                 "#!/bin/sh\n"
                 "case \"$2\" in\n"
                 "  [Cc][Oo][Pp][Yy])\n"
                 "    [ -e '" +
                     said.string() +
                     "' ] || { echo $PPID; env -u COMSPEC "
                     "MORVAL_LOCK_WAIT=0.1 '" MORVAL_BINARY "' -q --json '" +
                     area.root().string() + "'; } >'" + said.string() +
                     "'\n"
                     "    cp \"$3\" \"$4\" ;;\n"
                     "  [Dd][Ee][Ll]) rm -f \"$3\" ;;\n"
                     "esac\n");
  fs::permissions(program, fs::perms::owner_all);

  RunOutcome holder = runMorvalBinary(runOf(area.root(), {{"COMSPEC", program.string()}}));
  std::string inner = fileBytes(said);
  fs::remove(program);
  fs::remove(said);

  EXPECT_EQ(holder.exitCode, 0) << holder.errors;
  std::size_t lineEnd = inner.find('\n');
  ASSERT_NE(lineEnd, std::string::npos) << inner;
  std::string pid = inner.substr(0, lineEnd);
  nlohmann::json record = nlohmann::json::parse(inner.substr(lineEnd + 1), nullptr, false);
  ASSERT_TRUE(record.is_object()) << inner;
  EXPECT_EQ(record["exitStatus"], 4);
  EXPECT_NE(
      record["cause"].get<std::string>().find("the area is locked by another run of morval (pid " +
                                              pid + "), and the wait for it ran out"),
      std::string::npos)
      << record["cause"];
}

}  // namespace
}  // namespace morval

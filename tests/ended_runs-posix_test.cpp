// Runs ended from outside, and what they leave for the next run: a signal
// in mid-work (cron's timeout, a hang-up) removes the work files the run
// wrote and leaves the list old or new; a work file another sysop left in a
// shared sticky area is told by its owner; a terminal that goes away while
// SIGHUP is ignored ends the run and frees the area.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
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

bool onDisk(const fs::path& file) {
  struct stat info;
  return ::lstat(file.c_str(), &info) == 0;
}

// Whether the child stopped (true) or ended; it is not reaped, so that the
// runner still collects its end.
bool stopped(pid_t child) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(child), &info, WSTOPPED | WEXITED | WNOWAIT) != 0)
    return false;
  return info.si_code == CLD_STOPPED;
}

// What a run left beside the area's own files and its empty lock file.
std::vector<std::string> leftovers(const fs::path& area) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(area)) {
    std::string name = entry.path().filename().string();
    bool emptyLockFile = name == "MORVAL.LCK" && fs::file_size(entry.path()) == 0;
    if (name != "MORVAL.CFG" && name != "ZKFILES.BBS" && !emptyLockFile) names.push_back(name);
  }
  return names;
}

// A run stopped while the work file is on disk, then sent the signal: the
// signal is taken as soon as it goes on, with the file there.
struct SignalledRun {
  RunOutcome outcome;
  bool fileThereAtTheSignal = false;
};

SignalledRun signalledWhileWriting(const fs::path& area, const char* workFile, int signal) {
  SignalledRun result;
  RunRequest run = runIn(area);
  run.watch = [&](pid_t child) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (onDisk(area / workFile)) {
        ::kill(child, SIGSTOP);
        if (!stopped(child)) return;  // it ended first
        if (onDisk(area / workFile)) {
          result.fileThereAtTheSignal = true;
          ::kill(child, signal);
          ::kill(child, SIGCONT);
          return;
        }
        ::kill(child, SIGCONT);  // it was just deleted: wait for the next one
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  };
  result.outcome = runMorvalBinary(run);
  return result;
}

TEST(EndedRuns, ASignalInMidWorkRemovesTheWorkFilesItWroteAndLeavesTheListWhole) {
  const std::string list = sample::bigList(12000);  // about 3 MB
  const std::string updated = updatedBy(list);
  const std::string stale = "a MORVAL.TMP from before the run\r\n";
  struct Case {
    int signal;
    const char* workFile;  // on disk, being written, when the signal comes
    bool staleFileBeside;  // a MORVAL.TMP the run has not reached yet
  } cases[] = {
      {SIGTERM, "BUILD.ZK", true},
      {SIGHUP, "BUILD.ZK", true},
      {SIGTERM, "MORVAL.TMP", false},
      {SIGHUP, "MORVAL.TMP", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " while writing " + c.workFile);
    ScratchTree area;
    writeArea(area.root(), list);
    if (c.staleFileBeside) writeFileBytes(area.path("MORVAL.TMP"), stale);

    SignalledRun run = signalledWhileWriting(area.root(), c.workFile, c.signal);

    ASSERT_TRUE(run.fileThereAtTheSignal) << run.outcome.output;
    EXPECT_EQ(run.outcome.signal, c.signal) << run.outcome.output;
    std::vector<std::string> left = leftovers(area.root());
    if (c.staleFileBeside) {
      EXPECT_EQ(left, std::vector<std::string>{"MORVAL.TMP"});
      EXPECT_EQ(fileBytes(area.path("MORVAL.TMP")), stale) << "not this run's file";
    } else {
      EXPECT_TRUE(left.empty()) << left.front();
    }
    std::string now = fileBytes(area.path("ZKFILES.BBS"));
    EXPECT_TRUE(now == list || now == updated) << now.size() << " bytes";
  }
}

// A run that fails and ends by itself leaves its work file as the DOS
// program does: a list with bytes after its end mark is not replaced, and
// BUILD.ZK keeps the clean-up's lines.
TEST(EndedRuns, ARunThatEndsOnTheHelpScreenByItselfKeepsItsWorkFile) {
  ScratchTree area;
  writeArea(area.root(), sample::list() + "\x1A" + "kept after the mark\r\n");

  RunOutcome run = runInArea(area.root());

  EXPECT_TRUE(run.exited);
  EXPECT_TRUE(run.showedHelp()) << run.output;
  EXPECT_EQ(leftovers(area.root()), std::vector<std::string>{"BUILD.ZK"});
  EXPECT_FALSE(fileBytes(area.path("BUILD.ZK")).empty());
}

// Two sysops in group bbs share an area. A work file that one left, not
// writable to the other, is made anew where the directory allows it; in a
// sticky directory it cannot be, and the cause line names its owner. The
// users are made up: uid 4242 left the file, uid 4343 runs morval.
TEST(EndedRuns, AWorkFileThatAnotherSysopLeftInAStickyAreaNamesItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to other users";
  constexpr uid_t kOtherSysop = 4242;
  constexpr uid_t kRunner = 4343;
  constexpr gid_t kBbs = 4000;
  struct Case {
    const char* name;
    mode_t directoryMode;
    bool completes;
  } cases[] = {
      {"group area", 02775, true},
      {"sticky group area", 03775, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchTree area;
    writeArea(area.root(), sample::list());
    writeFileBytes(area.path("BUILD.ZK"), "left by the other sysop\r\n");
    ASSERT_EQ(::chown(area.root().c_str(), 0, kBbs), 0);
    ASSERT_EQ(::chmod(area.root().c_str(), c.directoryMode), 0);
    ASSERT_EQ(::chown(area.path("ZKFILES.BBS").c_str(), kRunner, kBbs), 0);
    ASSERT_EQ(::chmod(area.path("ZKFILES.BBS").c_str(), 0664), 0);
    ASSERT_EQ(::chown(area.path("BUILD.ZK").c_str(), kOtherSysop, kBbs), 0);
    ASSERT_EQ(::chmod(area.path("BUILD.ZK").c_str(), 0644), 0);

    RunRequest run = runIn(area.root());
    run.user = {{kRunner, kBbs}};
    RunOutcome outcome = runMorvalBinary(run);

    ASSERT_TRUE(outcome.exited) << outcome.output;
    if (c.completes) {
      EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
      EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), sample::updatedList());
      EXPECT_TRUE(leftovers(area.root()).empty());
      continue;
    }
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.errors.find("the file belongs to uid 4242, and in this directory (mode "
                                  "3775, sticky) only a file's owner may replace or remove "
                                  "it: uid 4242 or root must remove it"),
              std::string::npos)
        << outcome.errors;
    EXPECT_EQ(outcome.errors.find("access refused"), std::string::npos) << outcome.errors;
    EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), sample::list());
    EXPECT_EQ(fileBytes(area.path("BUILD.ZK")), "left by the other sysop\r\n");
  }
}

// --- The terminal that goes away -----------------------------------------------

// morval on the help screen of a pseudo-terminal of its own (a session
// leader with the terminal as its controlling one), as after an ssh login.
class RunOnATerminal {
 public:
  RunOnATerminal(const fs::path& area, bool hangUpIgnored) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(master_, TIOCSWINSZ, &size);
    std::string slave = ::ptsname(master_);
    std::vector<std::string> environment = childEnvironment({{"TERM", "xterm"}});
    std::vector<std::string> arguments{MORVAL_BINARY, area.string()};
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);
    child_ = ::fork();
    if (child_ == 0) {
      ::close(master_);  // the far end is the test's alone
      ::setsid();
      int terminal = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
      if (terminal < 0 || ::chdir(area.c_str()) != 0) ::_exit(127);
      for (int fd = 0; fd < 3; ++fd) ::dup2(terminal, fd);
      ::signal(SIGHUP, hangUpIgnored ? SIG_IGN : SIG_DFL);  // nohup, trap '' HUP
      ::execve(MORVAL_BINARY, argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~RunOnATerminal() {
    if (child_ > 0 && !ended_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  RunOnATerminal(const RunOnATerminal&) = delete;
  RunOnATerminal& operator=(const RunOnATerminal&) = delete;

  // Reads what the run draws until the text comes, up to ten seconds.
  bool shows(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (child_ > 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd output{master_, POLLIN, 0};
      if (::poll(&output, 1, 50) <= 0) continue;
      char bytes[4096];
      ssize_t n = ::read(master_, bytes, sizeof bytes);
      if (n <= 0) return false;
      drawn_.append(bytes, static_cast<std::size_t>(n));
      if (drawn_.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The terminal goes away: its far end closes, as when the ssh session drops.
  void hangUp() {
    ::close(master_);
    master_ = -1;
  }
  // How the run ended, if it did within the time.
  std::optional<int> endWithin(std::chrono::milliseconds time) {
    auto deadline = std::chrono::steady_clock::now() + time;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(child_, &status, WNOHANG) == child_) {
        ended_ = true;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
  const std::string& drawn() const { return drawn_; }

 private:
  int master_ = -1;
  pid_t child_ = -1;
  bool ended_ = false;
  std::string drawn_;
};

bool areaIsFree(const fs::path& area) {
  int fd = ::open(area.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) ::close(fd);
  return free;
}

// The screen may be drawn a moment before the run lets the area go and
// waits for its key; an upload tool that tries for a second gets it.
bool areaFreeWithinASecond(const fs::path& area) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!areaIsFree(area)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// On the help screen (no MORVAL.CFG in the area) the run waits for a key,
// with the area already let go. The terminal goes away: with SIGHUP
// ignored the run ends by itself as at the end of a redirected input; with
// it caught the signal ends it. Either way within two seconds, and the next
// run gets the area.
TEST(EndedRuns, ATerminalThatGoesAwayEndsTheRunAndFreesTheArea) {
  struct Case {
    const char* name;
    bool hangUpIgnored;
  } cases[] = {{"SIGHUP ignored", true}, {"SIGHUP caught", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchTree area;
    writeFileBytes(area.path("ZKFILES.BBS"), sample::list());
    RunOnATerminal run(area.root(), c.hangUpIgnored);
    ASSERT_TRUE(run.shows("Press Any Key For A Brief Help Screen")) << run.drawn();
    ASSERT_TRUE(areaFreeWithinASecond(area.root())) << "the help screen holds the area";

    run.hangUp();
    std::optional<int> status = run.endWithin(std::chrono::seconds(2));

    ASSERT_TRUE(status.has_value()) << "still running two seconds after the hang-up";
    if (c.hangUpIgnored) {
      EXPECT_TRUE(WIFEXITED(*status)) << *status;
      EXPECT_EQ(WEXITSTATUS(*status), 1) << "the help screen's failure";
    } else {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
    }
    EXPECT_TRUE(areaIsFree(area.root()));
    writeFileBytes(area.path("MORVAL.CFG"), sample::config());
    RunRequest next = runIn(area.root());
    next.environment = {{"MORVAL_LOCK_WAIT", "0"}};
    RunOutcome after = runMorvalBinary(next);
    EXPECT_TRUE(after.completed()) << after.output;
    EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), sample::updatedList());
  }
}

}  // namespace
}  // namespace morval

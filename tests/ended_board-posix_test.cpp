// A run over many areas ended from outside, and one that meets the process
// limit: the areas' runs end with the board however it ends (a signal it
// passes on, or SIGKILL, which it cannot see), no list changes once the
// board has ended, and a board that may start few processes runs what it
// can and tells the rest, never aborting.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/options.h"
#include "support/held_area-posix.h"
#include "support/morval_process.h"
#include "support/sample_list.h"

namespace morval {
namespace {

namespace fs = std::filesystem;
using namespace e2e;
using Clock = std::chrono::steady_clock;

// The processes a process started, over all its threads.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code unseen;
  for (const auto& task :
       fs::directory_iterator("/proc/" + std::to_string(parent) + "/task", unseen)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child; in >> child;) children.push_back(child);
  }
  return children;
}

// Gone, or a zombie that only waits to be reaped.
bool ended(pid_t process) {
  std::ifstream in("/proc/" + std::to_string(process) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (stat.empty()) return true;
  std::size_t afterName = stat.rfind(')');
  return afterName != std::string::npos && stat.size() > afterName + 2 &&
         stat[afterName + 2] == 'Z';
}

// The line of a text that starts with start, without its end; empty when
// there is none.
std::string lineOf(const std::string& text, const std::string& start) {
  std::size_t at = text.find(start);
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) - at);
}

constexpr int kAreas = 6;
constexpr int kJobs = 3;

class EndedBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.write("CFG/MORVAL.CFG", sample::config());
    for (int i = 0; i < kAreas; ++i) tree_.write(area(i) + "/ZKFILES.BBS", sample::list());
  }

  static std::string area(int i) { return "a" + std::to_string(i); }

  RunRequest boardRequest(std::vector<std::string> words) const {
    for (int i = 0; i < kAreas; ++i) words.insert(words.end(), {"--area", area(i)});
    words.emplace_back("C:\\CFG");
    return RunRequest{
        .workingDirectory = tree_.root(),
        .arguments = words,
        .environment = {{"MORVAL_DRIVE_C", tree_.root().string()}, {"MORVAL_LOCK_WAIT", "30"}},
        .timeAllowed = std::chrono::milliseconds(40000)};
  }

  std::vector<std::optional<std::string>> lists() const {
    std::vector<std::optional<std::string>> bytes;
    for (int i = 0; i < kAreas; ++i) bytes.push_back(tree_.read(area(i) + "/ZKFILES.BBS"));
    return bytes;
  }

  ScratchTree tree_;
};

// Every area's lock is held, so each run under way waits; the board is sent
// the signal once its runs are under way. After the board's end the locks
// go: a run that outlived the board would take its area and update it.
TEST_F(EndedBoard, ItsAreasRunsEndWithItAndNoListChangesAfter) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    std::vector<std::unique_ptr<HeldArea>> locks;
    for (int i = 0; i < kAreas; ++i) {
      locks.push_back(std::make_unique<HeldArea>(tree_.path(area(i))));
      ASSERT_TRUE(locks.back()->held());
    }
    std::vector<pid_t> children;
    RunRequest request = boardRequest({"-q", "-j", std::to_string(kJobs)});
    request.watch = [&](int board) {
      for (auto until = Clock::now() + std::chrono::seconds(20);
           children.size() < kJobs && Clock::now() < until;
           std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        children = childrenOf(board);
      ::kill(board, signal);
    };

    RunOutcome outcome = runMorvalBinary(request);
    std::vector<std::optional<std::string>> atTheEnd = lists();
    for (auto& lock : locks) lock->release();

    ASSERT_EQ(children.size(), std::size_t{kJobs}) << "the board's runs never got under way";
    EXPECT_EQ(outcome.signal, signal) << outcome.errors;
    for (auto until = Clock::now() + std::chrono::seconds(1);
         Clock::now() < until && !std::all_of(children.begin(), children.end(), ended);)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (pid_t child : children) EXPECT_TRUE(ended(child)) << "area run " << child;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(lists(), atTheEnd);
    for (int i = 0; i < kAreas; ++i)
      EXPECT_EQ(tree_.read(area(i) + "/ZKFILES.BBS"), sample::list()) << area(i);
    if (signal == SIGKILL) continue;
    // A signal it could see: the runs under way, each ended by the signal,
    // and the total so far.
    std::string ended = "a0: the run was ended by signal " + std::to_string(signal);
    EXPECT_NE(outcome.errors.find(ended), std::string::npos) << outcome.errors;
    std::string stopped = "stopped by signal " + std::to_string(signal) + ": " +
                          std::to_string(kAreas - kJobs) + " areas were not run";
    EXPECT_NE(outcome.errors.find(stopped), std::string::npos) << outcome.errors;
    EXPECT_NE(outcome.errors.find(std::to_string(kJobs) + " areas: 0 updated, " +
                                  std::to_string(kJobs) + " failed"),
              std::string::npos)
        << outcome.errors;
  }
}

// The process limit counts every process and thread of the user: a user of
// its own for the test, since root has none.
TEST_F(EndedBoard, AProcessLimitNeverAbortsTheBoard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user of its own";
  unsigned user = 40000 + static_cast<unsigned>(::getpid() % 20000);
  for (const auto& entry : fs::recursive_directory_iterator(tree_.root()))
    ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0);
  ASSERT_EQ(::chown(tree_.root().c_str(), user, user), 0);
  const std::string noProcess =
      "no process could be started: the process limit (ulimit -u) is reached";
  for (unsigned long processes : {1UL, 2UL, 3UL, 6UL}) {
    SCOPED_TRACE("ulimit -u " + std::to_string(processes));
    for (int i = 0; i < kAreas; ++i) tree_.write(area(i) + "/ZKFILES.BBS", sample::list());
    RunRequest request = boardRequest({"-q", "-j", "4"});
    request.user = {{user, user}};
    request.limits = {{RLIMIT_NPROC, processes}};
    // A sanitizer's leak check at the end needs a thread of its own.
    request.environment["ASAN_OPTIONS"] = "detect_leaks=0";

    RunOutcome outcome = runMorvalBinary(request);

    ASSERT_TRUE(outcome.exited) << outcome.errors;
    EXPECT_EQ(outcome.errors.find("terminate"), std::string::npos) << outcome.errors;
    int updated = 0, busy = 0;
    for (int i = 0; i < kAreas; ++i) {
      std::string line = lineOf(outcome.errors, "morval: " + area(i) + ": ");
      bool ran = line.ends_with(" bytes; header line 8 updated");
      bool none = line.ends_with(noProcess);
      EXPECT_TRUE(ran != none) << area(i) << "\n" << outcome.errors;
      EXPECT_EQ(tree_.read(area(i) + "/ZKFILES.BBS") == sample::list(), !ran) << area(i);
      ran ? ++updated : ++busy;
    }
    std::ostringstream total;
    total << kAreas << " areas: " << updated << " updated, 0 failed, " << busy << " busy";
    EXPECT_NE(outcome.errors.find(total.str()), std::string::npos) << outcome.errors;
    EXPECT_EQ(outcome.exitCode, busy == 0 ? 0 : 4);
    // One process is the board itself: it has room for no area's run.
    if (processes == 1) {
      EXPECT_EQ(busy, kAreas);
    }
    if (processes >= 3) {
      EXPECT_EQ(updated, kAreas);
    }
  }
}

// The file-size limit is the limit in every area's cause, not a full disk,
// and the board tells each area and its total.
TEST_F(EndedBoard, TheFileSizeLimitIsToldForEachArea) {
  for (int i = 0; i < kAreas; ++i) tree_.write(area(i) + "/ZKFILES.BBS", sample::bigList(40));
  RunRequest request = boardRequest({"-q", "-j", "2"});
  request.limits = {{RLIMIT_FSIZE, 4096}};

  RunOutcome outcome = runMorvalBinary(request);

  ASSERT_TRUE(outcome.exited) << outcome.errors;
  EXPECT_EQ(outcome.exitCode, kExitHelpScreen);
  for (int i = 0; i < kAreas; ++i) {
    std::string work = "C:\\" + area(i) + "\\BUILD.ZK";
    std::transform(work.begin(), work.end(), work.begin(), ::toupper);
    EXPECT_NE(lineOf(outcome.errors, "morval: " + area(i) + ": ")
                  .find("the file-size limit (ulimit -f) is reached (BUILD.ZK had grown to "
                        "4,096 bytes)"),
              std::string::npos)
        << outcome.errors;
    // The work file the area's run leaves is named, its cause going on
    // over a line of its own where it is long.
    EXPECT_NE(outcome.errors.find("the work file " + work + " is left with 4,096 bytes"),
              std::string::npos)
        << outcome.errors;
    EXPECT_EQ(tree_.read(area(i) + "/ZKFILES.BBS"), sample::bigList(40));
  }
  EXPECT_EQ(outcome.errors.find("disk is full"), std::string::npos) << outcome.errors;
  EXPECT_NE(outcome.errors.find("6 areas: 0 updated, 6 failed, 0 busy"), std::string::npos);
}

}  // namespace
}  // namespace morval

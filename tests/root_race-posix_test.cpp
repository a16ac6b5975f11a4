// Root runs morval in an area that an unprivileged user owns and plays
// against it: the area's list is the user's link into a directory of the
// user's, and the user keeps exchanging that directory with a link to a
// directory of root's (renameat2 RENAME_EXCHANGE in a loop) while the runs
// go on. No run may change, make or leave anything in root's directory, nor
// put a byte of root's file (readable by root only) in its output or in a
// file of the user's.
//
// The number of runs of each kind is MORVAL_RACE_RUNS (real runs and
// checks; a fifth of it, at least one, trial runs), 1000 unless set.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/run_morval.h"
#include "support/sample_list.h"

namespace morval {
namespace {

namespace fs = std::filesystem;
using namespace e2e;

#ifndef RENAME_EXCHANGE
constexpr unsigned kRenameExchange = 2;  // linux/fs.h
#else
constexpr unsigned kRenameExchange = RENAME_EXCHANGE;
#endif

// A user of the test's own: no account names it, and it owns nothing but
// what the test gives it.
constexpr uid_t kPlayer = 4747;
constexpr gid_t kPlayersGroup = 4747;
constexpr char kSecret[] = "SECRET";

int runsOfEachKind() {
  const char* setting = std::getenv("MORVAL_RACE_RUNS");
  int runs = setting != nullptr ? std::atoi(setting) : 0;
  return runs > 0 ? runs : 1000;
}

std::string secretList() {
  std::string list = sample::replaceAll(sample::list(), "Utilities for the sysop", "SECRET head");
  return sample::replaceAll(list, "ARJ241.EXE", "SECRET1.EXE");
}

// What a directory holds: each entry's name with its kind, owner, mode,
// inode and, for a file, bytes.
std::map<std::string, std::string> stateOf(const fs::path& directory) {
  std::map<std::string, std::string> state;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    struct stat info;
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    std::string look = std::to_string(info.st_mode) + ":" + std::to_string(info.st_uid) + ":" +
                       std::to_string(info.st_ino) + ":" + std::to_string(info.st_mtim.tv_nsec);
    if (S_ISREG(info.st_mode)) look += ":" + fileBytes(entry.path());
    state[entry.path().filename().string()] = look;
  }
  return state;
}

// Every file under a directory that holds the secret's bytes.
std::vector<std::string> filesWithSecret(const fs::path& directory) {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    struct stat info;
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (fileBytes(entry.path()).find(kSecret) != std::string::npos)
      found.push_back(entry.path().string());
  }
  return found;
}

void giveToPlayer(const fs::path& path) {
  ASSERT_EQ(::lchown(path.c_str(), kPlayer, kPlayersGroup), 0) << path;
}

// The board as the player leaves it: root's directory with root's list,
// the player's directory (exchanged with the player's link to root's) and
// the area whose list is the player's link into it.
struct Board {
  ScratchTree tree;
  fs::path rootsDirectory = tree.path("roots");
  fs::path players = tree.path("players");
  fs::path area = tree.path("area");

  Board() {
    ::chmod(tree.root().c_str(), 0755);
    fs::create_directory(rootsDirectory);
    ::chmod(rootsDirectory.c_str(), 0755);
    writeFileBytes(rootsDirectory / "list", secretList());
    ::chmod((rootsDirectory / "list").c_str(), 0600);

    fs::create_directories(players / "d");
    writeFileBytes(players / "d" / "list", sample::list());
    fs::create_symlink("../roots", players / "link");
    fs::create_directory(area);
    writeArea(area, sample::list());
    fs::remove(area / "ZKFILES.BBS");
    fs::create_symlink("../players/d/list", area / "ZKFILES.BBS");
    for (const fs::path& path : {players, players / "d", players / "d" / "list", players / "link",
                                 area, area / "MORVAL.CFG", area / "ZKFILES.BBS"})
      giveToPlayer(path);
  }
};

// The player's loop, in a process of the player's own, until it is killed.
class Swapper {
 public:
  explicit Swapper(const fs::path& players) {
    std::string directory = (players / "d").string();
    std::string link = (players / "link").string();
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kPlayersGroup, kPlayersGroup, kPlayersGroup) ||
        ::setresuid(kPlayer, kPlayer, kPlayer) != 0)
      ::_exit(127);
    // Bursts of exchanges, each ending where it began, and pauses between
    // them, so that some runs meet the swap and others run through.
    unsigned pick = static_cast<unsigned>(::getpid());
    for (;;) {
      pick = pick * 1103515245u + 12345u;
      long burst = 2 * static_cast<long>((pick >> 8) % 2000);
      for (long i = 0; i < burst; ++i)
        ::syscall(SYS_renameat2, AT_FDCWD, directory.c_str(), AT_FDCWD, link.c_str(),
                  kRenameExchange);
      struct timespec pause {
        0, static_cast<long>((pick >> 4) % 8'000'000)
      };
      ::nanosleep(&pause, nullptr);
    }
  }
  ~Swapper() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

 private:
  pid_t pid_;
};

// How a run ended: updated, or the cause it was refused with.
std::string outcomeOf(const RunOutcome& outcome) {
  if (outcome.exitCode == 0) return "status 0";
  if (outcome.errors.empty()) return "status " + std::to_string(outcome.exitCode) + ", reported";
  for (const char* cause : {"reached through the symbolic link", "changed by another program",
                            "does not exist", "not a plain file"})
    if (outcome.errors.find(cause) != std::string::npos)
      return "status " + std::to_string(outcome.exitCode) + ", " + cause;
  return "status " + std::to_string(outcome.exitCode) + ", other: " + outcome.errors.substr(0, 200);
}

TEST(RootRace, AnAreaUsersLinkSwapsNeverLeadARootRunOutOfTheArea) {
  if (::geteuid() != 0) GTEST_SKIP() << "the race is played against a run as root";
  Board board;
  std::map<std::string, std::string> before = stateOf(board.rootsDirectory);
  struct Kind {
    const char* name;
    std::vector<std::string> options;
    int runs;
  } kinds[] = {
      {"real run", {}, runsOfEachKind()},
      {"--check --json", {"--check", "--json"}, runsOfEachKind()},
      {"--dry-run", {"--dry-run"}, std::max(1, runsOfEachKind() / 5)},
  };
  auto swapper = std::make_unique<Swapper>(board.players);
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::map<std::string, int> outcomes;
    for (int i = 0; i < kind.runs; ++i) {
      RunRequest run = runIn(board.area);
      run.arguments.insert(run.arguments.begin(), kind.options.begin(), kind.options.end());
      RunOutcome outcome = runMorvalBinary(run);
      ++outcomes[outcomeOf(outcome)];
      ASSERT_EQ((outcome.output + outcome.errors).find(kSecret), std::string::npos)
          << outcome.output << outcome.errors;
      ASSERT_EQ(stateOf(board.rootsDirectory), before) << "after run " << i;
    }
    std::cout << kind.name << ", " << kind.runs << " runs:";
    for (const auto& [how, count] : outcomes) std::cout << " " << count << " " << how << ";";
    std::cout << "\n";
  }
  swapper.reset();
  EXPECT_EQ(filesWithSecret(board.players), std::vector<std::string>{});
  EXPECT_EQ(filesWithSecret(board.area), std::vector<std::string>{});
  std::vector<std::string> outside;
  for (const fs::directory_entry& entry : fs::directory_iterator(board.tree.root()))
    outside.push_back(entry.path().filename().string());
  std::sort(outside.begin(), outside.end());
  EXPECT_EQ(outside, (std::vector<std::string>{"area", "players", "roots"}));
  // The player's directory holds its list alone, whichever name it has now.
  for (const char* name : {"d", "link"}) {
    if (!fs::is_directory(fs::symlink_status(board.players / name))) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(board.players / name))
      EXPECT_EQ(entry.path().filename(), "list");
  }
}

}  // namespace
}  // namespace morval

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

#include "support/morval_process.h"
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

// The player's loop, in a process of the player's own, until it is killed:
// two names of the player's exchanged again and again.
class Swapper {
 public:
  Swapper(const fs::path& first, const fs::path& second) {
    std::string directory = first.string();
    std::string link = second.string();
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
                            "does not exist", "not a plain file", "the drive is not mapped"})
    if (outcome.errors.find(cause) != std::string::npos)
      return "status " + std::to_string(outcome.exitCode) + ", " + cause;
  return "status " + std::to_string(outcome.exitCode) + ", other: " + outcome.errors.substr(0, 200);
}

// Runs of each kind in the area while the player exchanges two names; a
// run that the exchange started in another directory than the area is not
// one of root's in the area and is only counted. After each run root's
// directories are as they were and no output holds the secret.
void playAgainstRuns(const fs::path& area, const fs::path& first, const fs::path& second,
                     const std::vector<fs::path>& rootsDirectories, const std::string& named) {
  ino_t areaInode = fs::status(area).type() == fs::file_type::directory ? [&] {
    struct stat info {};
    ::stat(area.c_str(), &info);
    return info.st_ino;
  }() : 0;
  // Root's directories by handle, whatever names the player gives them.
  std::vector<int> held;
  std::vector<std::map<std::string, std::string>> before;
  for (const fs::path& directory : rootsDirectories) {
    held.push_back(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    before.push_back(stateOf("/proc/self/fd/" + std::to_string(held.back())));
  }
  struct Kind {
    const char* name;
    std::vector<std::string> options;
    int runs;
  } kinds[] = {
      {"real run", {}, runsOfEachKind()},
      {"--check --json", {"--check", "--json"}, runsOfEachKind()},
      {"--dry-run", {"--dry-run"}, std::max(1, runsOfEachKind() / 5)},
  };
  Swapper swapper(first, second);
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::map<std::string, int> outcomes;
    for (int i = 0; i < kind.runs; ++i) {
      RunRequest run = runIn(area);
      run.arguments = kind.options;
      run.arguments.push_back(named);
      run.inChild = [areaInode] {
        struct stat here;
        if (::stat(".", &here) != 0 || here.st_ino != areaInode) ::_exit(125);
      };
      RunOutcome outcome = runMorvalBinary(run);
      ++outcomes[outcome.exitCode == 125 ? "started elsewhere" : outcomeOf(outcome)];
      ASSERT_EQ((outcome.output + outcome.errors).find(kSecret), std::string::npos)
          << outcome.output << outcome.errors;
      for (std::size_t d = 0; d < held.size(); ++d)
        ASSERT_EQ(stateOf("/proc/self/fd/" + std::to_string(held[d])), before[d])
            << rootsDirectories[d] << " after run " << i;
    }
    std::cout << kind.name << ", " << kind.runs << " runs:";
    for (const auto& [how, count] : outcomes) std::cout << " " << count << " " << how << ";";
    std::cout << "\n";
  }
  for (int fd : held) ::close(fd);
}

TEST(RootRace, AnAreaUsersLinkSwapsNeverLeadARootRunOutOfTheArea) {
  if (::geteuid() != 0) GTEST_SKIP() << "the race is played against a run as root";
  Board board;
  playAgainstRuns(board.area, board.players / "d", board.players / "link", {board.rootsDirectory},
                  board.area.string());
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

// The area itself in the player's directory, exchanged with a directory of
// root's there (which the player may rename, though not write): a run that
// started in the area and names its files from there (morval .) stays in
// it, and root's directory keeps its files as they were.
TEST(RootRace, AnAreaMovedAwayForARootDirectoryKeepsTheRunInTheArea) {
  if (::geteuid() != 0) GTEST_SKIP() << "the race is played against a run as root";
  ScratchTree tree;
  ::chmod(tree.root().c_str(), 0755);
  fs::path players = tree.path("players");
  fs::path area = players / "area";
  fs::path roots = players / "roots";
  fs::create_directories(area);
  fs::create_directory(roots);
  writeArea(area, sample::list());
  writeArea(roots, secretList());
  ::chmod((roots / "ZKFILES.BBS").c_str(), 0600);
  for (const fs::path& path : {players, area, area / "MORVAL.CFG", area / "ZKFILES.BBS"})
    giveToPlayer(path);

  playAgainstRuns(area, area, roots, {roots}, ".");
  // Whichever name the area has now, nothing in it holds the secret.
  for (const char* name : {"area", "roots"}) {
    struct stat info;
    if (::stat((players / name).c_str(), &info) == 0 && info.st_uid == kPlayer) {
      EXPECT_EQ(filesWithSecret(players / name), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace morval

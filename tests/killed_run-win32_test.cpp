// morval.exe ended by TerminateProcess at random moments of a run: the list
// is always the old one or the new one, never a mix, and the next whole run
// completes the update whatever the ended one left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>

#include "support/morval_process.h"
#include "support/sample_list.h"

namespace morval {
namespace {

namespace fs = std::filesystem;

// A run in the area as drive C, so that MORVAL.CFG is found in C:\, ended
// after the given time unless it ended first; true when it was ended.
bool runEndedAfter(const fs::path& area, std::chrono::milliseconds time) {
  e2e::RunRequest run{area, {}, {{"MORVAL_DRIVE_C", area.string()}}};
  run.timeAllowed = time + std::chrono::minutes(1);
  run.killAfter = time;
  return e2e::runMorvalBinary(run).killed;
}

class KilledRun : public ::testing::Test {
 protected:
  void SetUp() override { area_.write("MORVAL.CFG", sample::config()); }
  std::string listNow() const { return e2e::fileBytes(area_.path("ZKFILES.BBS")); }

  e2e::ScratchTree area_;
};

TEST_F(KilledRun, TerminatedAtRandomMomentsLeavesTheOldOrTheNewList) {
  const std::string list = sample::bigList(12000);  // about 3 MB
  area_.write("ZKFILES.BBS", list);
  auto start = std::chrono::steady_clock::now();
  ASSERT_FALSE(runEndedAfter(area_.root(), std::chrono::minutes(1)));
  auto runTime = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  const std::string updated = listNow();
  ASSERT_NE(updated, list);
  area_.write("ZKFILES.BBS", list);

  std::mt19937 random(20261224);
  std::uniform_int_distribution<long long> moment(0, runTime.count() * 2);
  int kills = 0, runs = 0;
  auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((runs < 6 || std::chrono::steady_clock::now() < budget) && runs < 60) {
    kills += runEndedAfter(area_.root(), std::chrono::milliseconds(moment(random)));
    ++runs;
    std::string now = listNow();
    ASSERT_TRUE(now == list || now == updated)
        << "after run " << runs << " the list has " << now.size() << " bytes";
  }
  ASSERT_FALSE(runEndedAfter(area_.root(), std::chrono::minutes(1)));
  EXPECT_EQ(listNow(), updated);
  for (const auto& entry : fs::directory_iterator(area_.root())) {
    std::string name = entry.path().filename().string();
    bool emptyLockFile = name == "MORVAL.LCK" && fs::file_size(entry.path()) == 0;
    EXPECT_TRUE(name == "MORVAL.CFG" || name == "ZKFILES.BBS" || emptyLockFile)
        << name << " left in the area";
  }
  std::cout << "ended " << kills << " of " << runs << " runs (a whole run takes " << runTime.count()
            << " ms)\n";
  EXPECT_GT(kills, 0);
}

}  // namespace
}  // namespace morval

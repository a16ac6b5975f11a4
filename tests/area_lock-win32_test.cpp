// Two runs on one area, end to end: while another run or an upload tool
// holds the area, the built morval.exe waits for it and says so, and when
// the wait runs out it touches nothing, shows the help screen and ends with status 4 (the
// list's open failed with DOS error 21h, lock violation).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/morval_process.h"
#include "support/sample_list.h"

namespace morval::e2e {
namespace {

// The directory handle a run of this build holds on its area.
HANDLE holdArea(const std::filesystem::path& area) {
  return CreateFileW(area.wstring().c_str(), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The byte of the area's lock file that every host's run (and an upload
// tool) locks.
HANDLE holdLockFile(const std::filesystem::path& area) {
  HANDLE file = CreateFileW((area / "MORVAL.LCK").wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, 0, nullptr);
  OVERLAPPED at{};
  if (file != INVALID_HANDLE_VALUE &&
      !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

TEST(AreaLock, ARunWaitsForTheAreaThenTouchesNothing) {
  struct Holder {
    const char* name;
    HANDLE (*hold)(const std::filesystem::path& area);
    std::map<std::string, std::string> areaWhileHeld;
    // The holder as the cause line names it; for a lock file, by its
    // process where Windows tells it (wine does not).
    std::vector<std::string> causes;
  } holders[] = {
      {"another run of this build",
       holdArea,
       {{"ZKFILES.BBS", sample::list()}},
       {"the area is locked by another run of morval"}},
      {"another program on the lock file",
       holdLockFile,
       {{"MORVAL.LCK", ""}, {"ZKFILES.BBS", sample::list()}},
       {"the area is locked by another program (pid ",
        "the area is locked by a program this host cannot name"}},
  };
  for (const Holder& holder : holders) {
    SCOPED_TRACE(holder.name);
    ScratchTree drive;
    drive.write("MORVAL.CFG", sample::config());
    drive.write("AREA/ZKFILES.BBS", sample::list());
    std::map<std::string, std::string> environment{{"MORVAL_DRIVE_C", drive.root().string()},
                                                   {"MORVAL_LOCK_WAIT", "2"}};
    HANDLE held = holder.hold(drive.path("AREA"));
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    auto start = std::chrono::steady_clock::now();
    RunOutcome blocked = runMorvalBinary({drive.path("AREA"), {}, environment, ""});
    auto waited = std::chrono::steady_clock::now() - start;
    CloseHandle(held);

    ASSERT_TRUE(blocked.exited);
    EXPECT_EQ(blocked.exitCode, 4);  // another program was in the way
    EXPECT_NE(blocked.output.find("The MORVAL.CFG File Could Not Be Found"), std::string::npos);
    EXPECT_TRUE(std::any_of(
        holder.causes.begin(), holder.causes.end(),
        [&](const std::string& cause) { return blocked.errors.find(cause) != std::string::npos; }))
        << blocked.errors;
    // The wait is said once it lasts; no key can end it with no console.
    EXPECT_NE(blocked.errors.find("morval: waiting for another run in this area"),
              std::string::npos)
        << blocked.errors;
    EXPECT_EQ(blocked.errors.find("Ctrl-C"), std::string::npos) << blocked.errors;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_EQ(drive.filesIn("AREA"), holder.areaWhileHeld);

    RunOutcome free = runMorvalBinary({drive.path("AREA"), {}, environment, ""});
    ASSERT_TRUE(free.exited);
    EXPECT_EQ(drive.read("AREA/ZKFILES.BBS"), sample::updatedList());
    EXPECT_EQ(drive.read("AREA/MORVAL.LCK"), "");
  }
}

// A board ended by TerminateProcess takes its areas' runs with it: each
// run waits for its area, which the test holds until the board has ended;
// a run that outlived the board would then update its list.
TEST(AreaLock, ABoardEndedTakesItsAreasRunsWithIt) {
  ScratchTree drive;
  drive.write("CFG/MORVAL.CFG", sample::config());
  std::vector<HANDLE> held;
  std::vector<std::string> words{"-q", "-j", "3"};
  for (const char* area : {"A0", "A1", "A2"}) {
    drive.write(std::string(area) + "/ZKFILES.BBS", sample::list());
    held.push_back(holdLockFile(drive.path(area)));
    ASSERT_NE(held.back(), INVALID_HANDLE_VALUE);
    words.insert(words.end(), {"--area", area});
  }
  words.emplace_back("C:\\CFG");
  RunRequest request{
      drive.root(), words, {{"MORVAL_DRIVE_C", drive.root().string()}, {"MORVAL_LOCK_WAIT", "30"}}};
  request.killAfter = std::chrono::seconds(5);

  RunOutcome board = runMorvalBinary(request);
  for (HANDLE handle : held) CloseHandle(handle);
  Sleep(2000);

  ASSERT_TRUE(board.killed) << board.errors;
  for (const char* area : {"A0", "A1", "A2"})
    EXPECT_EQ(drive.read(std::string(area) + "/ZKFILES.BBS"), sample::list()) << area;
}

}  // namespace
}  // namespace morval::e2e

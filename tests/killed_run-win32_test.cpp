// morval.exe ended by TerminateProcess at random moments of a run: the list
// is always the old one or the new one, never a mix, and the next whole run
// completes the update whatever the ended one left behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cwctype>
#include <filesystem>
#include <iostream>
#include <random>

#include "support/run_morval.h"
#include "support/sample_list.h"

namespace morval {
namespace {

namespace fs = std::filesystem;

bool startsIgnoringCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::towupper(text[i]) != std::towupper(prefix[i])) return false;
  return true;
}

// The tests' environment without COMSPEC and MORVAL_ settings, with the
// area as drive C, so that MORVAL.CFG is found in C:\.
std::wstring environmentFor(const fs::path& area) {
  std::wstring block;
  wchar_t* own = GetEnvironmentStringsW();
  for (const wchar_t* entry = own; *entry != L'\0'; entry += wcslen(entry) + 1) {
    if (startsIgnoringCase(entry, L"MORVAL_") || startsIgnoringCase(entry, L"COMSPEC=")) continue;
    block.append(entry);
    block += L'\0';
  }
  FreeEnvironmentStringsW(own);
  block += L"MORVAL_DRIVE_C=" + area.wstring() + L'\0';
  return block + L'\0';
}

// A run in the area, ended after the given time unless it ended first;
// true when it was ended.
bool runEndedAfter(const fs::path& area, std::chrono::milliseconds time) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  std::wstring line = L"\"" + fs::path(MORVAL_BINARY).wstring() + L"\"";
  std::wstring environment = environmentFor(area);
  PROCESS_INFORMATION child{};
  // Wine now and then refuses to start a process while others are ended
  // around it; a second try starts it.
  bool started = false;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) Sleep(100);
    started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                             area.wstring().c_str(), &startup, &child);
  }
  CloseHandle(nul);
  EXPECT_TRUE(started) << "CreateProcessW failed with " << GetLastError();
  if (!started) return false;
  bool ended =
      WaitForSingleObject(child.hProcess, static_cast<DWORD>(time.count())) != WAIT_OBJECT_0;
  if (ended) TerminateProcess(child.hProcess, 1);
  WaitForSingleObject(child.hProcess, INFINITE);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return ended;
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

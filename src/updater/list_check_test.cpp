// The check's header against the run's: random lists and configurations,
// each checked, then run, then checked again, on machines in memory.
#include "updater/list_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "services/error_trap.h"
#include "support/memory_machine.h"
#include "support/sample_list.h"
#include "updater/area_check.h"

namespace morval {
namespace {

struct Reading {
  bool completed = false;
  ListReading list;
};

Reading checkOf(const std::string& config, const std::string& list) {
  MemoryMachine machine(config, list);
  Reading reading;
  Runtime runtime(machine.platform);
  runListCheck(runtime, reading.list);
  reading.completed = howRunEnded() == RunEnd::completed;
  return reading;
}

struct Ran {
  bool completed = false;
  std::string list;
};

Ran runOf(const std::string& config, const std::string& list) {
  MemoryMachine machine(config, list);
  machine.run();
  return {machine.completed(), machine.list()};
}

// Line `number` of a list of CR LF lines.
std::string lineOf(const std::string& list, long long number) {
  std::size_t at = 0;
  for (long long line = 1; line < number && at != std::string::npos; ++line) {
    at = list.find("\r\n", at);
    if (at != std::string::npos) at += 2;
  }
  if (at == std::string::npos) return "";
  return list.substr(at, list.find("\r\n", at) - at);
}

bool found(const ListReading& reading, FindingKind kind) {
  for (const Finding& finding : compareListWithArea(reading, {}, {}))
    if (finding.kind == kind) return true;
  return false;
}
bool staleHeader(const ListReading& reading) { return found(reading, FindingKind::staleHeader); }

// A run refuses the list where the check cannot read it as a run does, or
// finds the info line placed over an entry.
bool refusedByTheCheck(const Reading& reading) {
  return !reading.completed || found(reading.list, FindingKind::infoLineOverEntry);
}

// What a sysop's list and MORVAL.CFG hold: frames of one or two bytes or
// none, widths around 80, each clean-up switch, a date or none; header
// lines of any length, blank lines, entries with and without a leading
// zero in their dates.
class RandomArea {
 public:
  explicit RandomArea(unsigned seed) : random_(seed) {}

  std::string config() {
    const char* frames[] = {"\xBA", "", "|", "\xB3\xB3", " "};
    const char* widths[] = {"80", "81", "79", "100", "60", "85"};
    return std::string(pick(frames)) + "\r\n" + pick(frames) + "\r\n" +
           std::to_string(1 + below(9)) + "\r\n" + yesOrNo() + "\r\n" + yesOrNo() + "\r\n" +
           pick(widths) + "\r\n" + yesOrNo() + "\r\n";
  }

  std::string list() {
    std::vector<std::string> lines;
    for (int i = 0; i < 9 + below(3); ++i) lines.push_back(headerLine());
    for (int i = 0; i < below(6); ++i) lines.push_back(below(5) == 0 ? "" : entryLine());
    return sample::crlf(lines);
  }

 private:
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  template <std::size_t N>
  const char* pick(const char* const (&from)[N]) {
    return from[below(static_cast<int>(N))];
  }
  const char* yesOrNo() { return below(2) ? "Y" : "N"; }

  std::string headerLine() {
    switch (below(5)) {
      case 0:
        return "";
      case 1:
        return std::string(static_cast<std::size_t>(below(4)), ' ');
      case 2:
        return sample::framed("  Uploads are checked") +
               std::string(static_cast<std::size_t>(below(6)), ' ');
      default:
        return "\xBA" +
               std::string(static_cast<std::size_t>(70 + below(20)), below(2) ? ' ' : 'x') +
               (below(2) ? "\xBA" : "");
    }
  }

  std::string entryLine() {
    std::string date = (below(2) ? "0" : " ") + std::to_string(1 + below(9)) + "-15-94";
    return sample::entry("F" + std::to_string(below(1000)) + ".ZIP", std::to_string(below(99999)),
                         date, std::string(static_cast<std::size_t>(below(70)), 'd'));
  }

  std::mt19937 random_;
};

// Stale exactly when a run changes the line; never after a run that
// completed.
TEST(ListCheckTest, TheHeaderIsStaleExactlyWhenARunWouldChangeIt) {
  constexpr int kAreas = 600;
  int ran = 0;
  for (int seed = 0; seed < kAreas; ++seed) {
    SCOPED_TRACE(seed);
    RandomArea random(static_cast<unsigned>(seed));
    std::string config = random.config();
    std::string list = random.list();
    Reading before = checkOf(config, list);
    Ran run = runOf(config, list);
    ASSERT_EQ(refusedByTheCheck(before), !run.completed);
    if (!run.completed) continue;
    ++ran;
    long long line = before.list.headerLine;
    EXPECT_EQ(before.list.headerRun, lineOf(run.list, line));
    EXPECT_EQ(staleHeader(before.list), lineOf(list, line) != lineOf(run.list, line));
    Reading after = checkOf(config, run.list);
    ASSERT_TRUE(after.completed);
    EXPECT_FALSE(staleHeader(after.list))
        << "now: " << after.list.headerNow << "\nrun: " << after.list.headerRun;
  }
  EXPECT_GT(ran, kAreas / 2);  // most areas are ones a run completes
}

// The two cases that a comparison after the clean-up called stale: the cut
// at column 80 of a wider header, and the blanks after an empty right frame.
TEST(ListCheckTest, AHeaderARunLeftIsInStepWhateverTheCleanUpWouldCut) {
  struct Case {
    const char* name;
    std::string config;
  } cases[] = {
      {"width 81, dates cleaned up", "\xBA\r\n\xBA\r\n8\r\nN\r\nY\r\n81\r\nN\r\n"},
      {"width 81, update date", "\xBA\r\n\xBA\r\n8\r\nY\r\nY\r\n81\r\nY\r\n"},
      {"empty right frame", "\xBA\r\n\r\n8\r\nY\r\nY\r\n80\r\nN\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ran run = runOf(c.config, sample::list());
    ASSERT_TRUE(run.completed);
    Reading after = checkOf(c.config, run.list);
    ASSERT_TRUE(after.completed);
    EXPECT_EQ(after.list.headerNow, lineOf(run.list, 8));
    EXPECT_FALSE(staleHeader(after.list)) << after.list.headerRun;
  }
}

}  // namespace
}  // namespace morval

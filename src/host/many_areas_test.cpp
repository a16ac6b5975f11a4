#include "host/many_areas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace morval {
namespace {

// Of what an area's run says on standard error, whole lines that say it
// waits, as they come in pieces.
TEST(ManyAreasTest, AnAreasWaitLinesAreHandedOnAsTheyCome) {
  std::vector<std::string> noted;
  AreaNote note = [&](const std::string& line) { noted.push_back(line); };
  std::string said = "morval: MORVAL_DATE=x is ignored\nmorval: waiting for another ";
  noteWaitLines(said, note);
  EXPECT_TRUE(noted.empty());
  EXPECT_EQ(said, "morval: waiting for another ");
  said += "run in this area (pid 7)\r\nmorval: reading C:\\ZKFILES.BBS: ...\n";
  noteWaitLines(said, note);
  EXPECT_EQ(noted, std::vector<std::string>{"waiting for another run in this area (pid 7)"});
  EXPECT_EQ(said, "");
}

TEST(ManyAreasTest, AreaListsSkipBlankAndCommentLinesAndTakeCrLf) {
  struct Case {
    const char* text;
    std::vector<std::string> areas;
  } cases[] = {
      {"", {}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"\n  \n\t\r\n# note\r\n#\nc d\n", {"c d"}},
      {" #x\n", {" #x"}},  // only a line that starts with # is a comment
      {"C:\\BBS\\A\r\n", {"C:\\BBS\\A"}},
      {"\"C:\\My BBS\\A\"\r\n\"x\n", {"C:\\My BBS\\A", "\"x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(areaLinesOf(c.text), c.areas) << c.text;
}

RunRecord recordWith(const char* outcome, int status) {
  RunRecord record;
  record.outcome = outcome;
  record.exitStatus = status;
  if (status == 0) record.summary = RunSummary{2, 100, 8, ""};
  return record;
}

TEST(ManyAreasTest, TheBoardsExitStatusIsTheFirstFailuresAndBusyOnlyWhenAllWere) {
  struct Case {
    std::vector<int> statuses;
    int board;
  } cases[] = {
      {{0, 0}, 0},    {{0, 1, 3}, 1}, {{0, 3, 1}, 3}, {{4, 4, 0}, 4},
      {{4, 1, 4}, 1}, {{0, 4, 2}, 2}, {{}, 0},
  };
  for (const Case& c : cases) {
    BoardTotals totals;
    for (int status : c.statuses) totals.add(recordWith(outcomeOfStatus(status).c_str(), status));
    EXPECT_EQ(totals.exitStatus(), c.board) << ::testing::PrintToString(c.statuses);
  }
}

TEST(ManyAreasTest, TheTotalLineCountsEachOutcomeAndAddsUpTheUpdatedAreas) {
  BoardTotals totals;
  for (int status : {0, 1, 4, 0}) totals.add(recordWith(outcomeOfStatus(status).c_str(), status));
  RunRecord big = recordWith("updated", 0);
  big.summary = RunSummary{48205, 12345678501.0, 8, ""};
  totals.add(big);
  EXPECT_EQ(totalLine(totals),
            "5 areas: 3 updated, 1 failed, 1 busy; 48,209 files, 12,345,678,701 bytes");
  nlohmann::json json = totalJson(totals);
  EXPECT_EQ(json, nlohmann::json({{"type", "board"},
                                  {"schema", kRecordSchema},
                                  {"check", false},
                                  {"trial", false},
                                  {"areaCount", 5},
                                  {"updatedCount", 3},
                                  {"failedCount", 1},
                                  {"busyCount", 1},
                                  {"inStepCount", 0},
                                  {"outOfStepCount", 0},
                                  {"fileCount", 48209},
                                  {"byteCount", 12345678701LL},
                                  {"exitStatus", 1}}));
  BoardTotals one;
  RunRecord single = recordWith("updated", 0);
  single.summary = RunSummary{1, 5, 8, ""};
  single.trial = true;
  one.add(single);
  EXPECT_EQ(totalLine(one),
            "1 area: 1 would be updated, 0 failed, 0 busy; 1 file, 5 bytes (trial run, nothing "
            "written)");
}

TEST(ManyAreasTest, AnAreasEndIsReadFromTheLastLineItsRunWrote) {
  RunRecord updated = recordWith("updated", 0);
  updated.path = "/srv/a";
  updated.warnings = {"a warning"};
  std::string record = jsonLine(recordJson(updated));
  ChildEnd good{true, "", true, 0, 0, " Working...\r\n Done ......\r\n" + record + "\n"};
  AreaEnd end = areaEndOf("a", good);
  EXPECT_EQ(end.dosOutput, " Working...\r\n Done ......\r\n");
  EXPECT_EQ(end.record.outcome, "updated");
  EXPECT_EQ(end.object["area"], "a");
  // A run given --json keeps its DOS lines in the record.
  updated.dosOutput = " Working...\r\n Done ......\r\n";
  AreaEnd kept = areaEndOf("a", {true, "", true, 0, 0, jsonLine(recordJson(updated)) + "\n"});
  EXPECT_EQ(kept.record.dosOutput, updated.dosOutput);
  EXPECT_EQ(kept.dosOutput, "");
  EXPECT_EQ(areaLines(end), (std::vector<std::string>{
                                "a: a warning", "a: 2 files, 100 bytes; header line 8 updated"}));

  // Fields the record reader does not know are passed on as they are.
  nlohmann::json more = recordJson(updated);
  more["findings"] = {1, 2};
  AreaEnd passed = areaEndOf("a", {true, "", true, 0, 0, jsonLine(more) + "\n"});
  EXPECT_EQ(passed.object["findings"], more["findings"]);

  struct Case {
    const char* name;
    ChildEnd child;
    int status;
    std::string line;
  } cases[] = {
      {"not started", {false, "is not a directory", false, 0, 0, ""}, 3, "b: is not a directory"},
      {"no process for it",
       {false, "no process could be started", false, 0, 0, "", true},
       4,
       "b: no process could be started"},
      {"killed", {true, "", false, 0, 9, " Working...\r\n"}, 3, "b: the run was ended by signal 9"},
      {"no record",
       {true, "", true, 0, 0, "{broken\n"},
       3,
       "b: the run ended with exit status 0 and no result"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AreaEnd failed = areaEndOf("b", c.child);
    EXPECT_EQ(failed.record.outcome, c.status == 4 ? "busy" : "failed");
    EXPECT_EQ(failed.record.exitStatus, c.status);
    EXPECT_EQ(failed.object["exitStatus"], c.status);
    EXPECT_EQ(failed.dosOutput, c.child.output);
    EXPECT_EQ(areaLines(failed), std::vector<std::string>{c.line});
  }
}

TEST(ManyAreasTest, TheProgressLineFitsItsWidthAndIsClearedInPlace) {
  EXPECT_EQ(progressText(1, 4, "/srv/a", 80), "area 1 of 4: /srv/a [                    ]");
  EXPECT_EQ(progressText(3, 4, "/srv/a", 80), "area 3 of 4: /srv/a [##########          ]");
  std::string narrow = progressText(2, 9, "/srv/bbs/files/a-very-long-area-name", 50);
  EXPECT_EQ(narrow.size(), 49u) << narrow;
  EXPECT_EQ(narrow, "area 2 of 9: ...-area-name [##                  ]");
  EXPECT_EQ(progressText(2, 9, "/srv/a", 20), "area 2 of 9:  [##                  ]");
  EXPECT_EQ(progressBytes("abc", 6), "\rabc  \rabc");
  EXPECT_EQ(progressBytes("", 6), "\r     \r");
  EXPECT_EQ(progressBytes("abcdefgh", 6), "\rabcde\rabcde");
}

// Areas whose runs end out of order still are told in the order named,
// and no more areas run at once than asked.
TEST(ManyAreasTest, RunsUpToJobsAtOnceAndTellsInTheOrderNamed) {
  std::vector<std::string> areas;
  for (int i = 0; i < 40; ++i) areas.push_back("area" + std::to_string(i));
  for (int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    AreaStarter start = [&](const std::string& area, const AreaNote&) {
      int now = ++running;
      for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::yield();
      bool fails = area.ends_with('3');
      RunRecord record = recordWith(fails ? "failed" : "updated", fails ? 1 : 0);
      if (fails) record.cause = "no list";
      --running;
      return ChildEnd{true, "",
                      true, record.exitStatus,
                      0,    "dos " + area + "\n" + jsonLine(recordJson(record)) + "\n"};
    };
    std::vector<std::string> said;
    std::string printed;
    BoardOutput out{[&](const std::string& line) { said.push_back(line); },
                    [&](const std::string& bytes) { printed += bytes; }, nullptr, 80};
    BoardRequest request{areas, jobs, true, false};
    EXPECT_EQ(runBoard(request, start, out), 1);
    EXPECT_LE(most, jobs);
    std::string expected;
    for (const std::string& area : areas)
      expected += "morval: area " + area + "\ndos " + area + "\n";
    EXPECT_EQ(printed, expected);
    ASSERT_EQ(said.size(), areas.size() + 1);
    EXPECT_EQ(said[2], "area2: 2 files, 100 bytes; header line 8 updated");
    EXPECT_EQ(said[3], "area3: no list");
    EXPECT_EQ(said.back(), "40 areas: 36 updated, 4 failed, 0 busy; 72 files, 3,600 bytes");
  }
}

// A run the system had no process for: the area waits for one under way to
// end and is tried again with fewer at once; only with none under way does
// it end, busy, with the cause. The board never stops for it.
TEST(ManyAreasTest, AProcessLimitRunsFewerAtOnceAndEndsOnlyTheAreasNoneCouldRun) {
  struct Case {
    int jobs;
    int processes;  // the system gives this many at once
    const char* total;
    int status;
  } cases[] = {
      {4, 2, "12 areas: 12 updated, 0 failed, 0 busy; 24 files, 1,200 bytes", 0},
      {3, 1, "12 areas: 12 updated, 0 failed, 0 busy; 24 files, 1,200 bytes", 0},
      {4, 0, "12 areas: 0 updated, 0 failed, 12 busy; 0 files, 0 bytes", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    std::vector<std::string> areas;
    for (int i = 0; i < 12; ++i) areas.push_back("area" + std::to_string(i));
    std::mutex mutex;
    int running = 0, most = 0;
    AreaStarter start = [&](const std::string&, const AreaNote&) {
      {
        std::lock_guard lock(mutex);
        if (running == c.processes) {
          ChildEnd none;
          none.notStarted = "no process could be started: the process limit (ulimit -u) is reached";
          none.processLimit = true;
          return none;
        }
        most = std::max(most, ++running);
      }
      std::this_thread::yield();
      std::lock_guard lock(mutex);
      --running;
      return ChildEnd{true, "", true, 0, 0, jsonLine(recordJson(recordWith("updated", 0))) + "\n"};
    };
    std::vector<std::string> said;
    BoardOutput out{[&](const std::string& line) { said.push_back(line); },
                    [](const std::string&) {}, nullptr, 80};
    EXPECT_EQ(runBoard({areas, c.jobs, false, false}, start, out), c.status);
    EXPECT_LE(most, c.processes);
    ASSERT_EQ(said.size(), areas.size() + 1);
    if (c.status == 4) {
      EXPECT_EQ(said[5],
                "area5: no process could be started: the process limit (ulimit -u) is reached");
    }
    EXPECT_EQ(said.back(), c.total);
  }
}

// Asked to stop, the board starts no more areas, passes the signal on to
// the runs under way, tells those and the total so far, and ends by the
// signal.
TEST(ManyAreasTest, AStoppedBoardPassesTheSignalOnAndTellsWhatRan) {
  std::vector<std::string> areas;
  for (int i = 0; i < 10; ++i) areas.push_back("area" + std::to_string(i));
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  int passedOn = 0;
  AreaStarter start = [&](const std::string&, const AreaNote&) {
    std::unique_lock lock(mutex);
    ++started;
    changed.notify_all();
    changed.wait(lock, [&] { return passedOn != 0; });
    return ChildEnd{true, "", false, 0, passedOn, " Working...\r\n"};
  };
  BoardStop stop;
  stop.signalled = [&] {
    std::lock_guard lock(mutex);
    return started == 2 ? 15 : 0;
  };
  stop.passOn = [&](int signal) {
    std::lock_guard lock(mutex);
    passedOn = signal;
    changed.notify_all();
  };
  int endedBy = 0;
  stop.endBy = [&](int signal) { endedBy = signal; };
  std::vector<std::string> said;
  BoardOutput out{[&](const std::string& line) { said.push_back(line); }, [](const std::string&) {},
                  nullptr, 80};

  EXPECT_EQ(runBoard({areas, 2, false, false}, start, out, stop), 128 + 15);

  EXPECT_EQ(started, 2);
  EXPECT_EQ(endedBy, 15);
  EXPECT_EQ(said, (std::vector<std::string>{
                      "area0: the run was ended by signal 15",
                      "area1: the run was ended by signal 15",
                      "stopped by signal 15: 8 areas were not run",
                      "2 areas: 0 updated, 2 failed, 0 busy; 0 files, 0 bytes",
                  }));
}

// With no thread to spare, the telling thread runs the areas itself and
// sees the signal between them.
TEST(ManyAreasTest, AStopIsSeenBetweenTheAreasTheTellingThreadRuns) {
  std::vector<std::string> areas;
  for (int i = 0; i < 10; ++i) areas.push_back("area" + std::to_string(i));
  const std::thread::id telling = std::this_thread::get_id();
  std::atomic<int> ranHere{0};
  AreaStarter start = [&](const std::string&, const AreaNote&) {
    if (std::this_thread::get_id() != telling) {
      ChildEnd none;
      none.notStarted = "no process could be started";
      none.processLimit = true;
      return none;
    }
    ++ranHere;
    return ChildEnd{true, "", true, 0, 0, jsonLine(recordJson(recordWith("updated", 0))) + "\n"};
  };
  BoardStop stop;
  stop.signalled = [&] { return ranHere == 1 ? 1 : 0; };
  std::vector<std::string> said;
  BoardOutput out{[&](const std::string& line) { said.push_back(line); }, [](const std::string&) {},
                  nullptr, 80};

  EXPECT_EQ(runBoard({areas, 3, false, false}, start, out, stop), 128 + 1);

  EXPECT_EQ(ranHere, 1);
  EXPECT_EQ(said, (std::vector<std::string>{
                      "area0: 2 files, 100 bytes; header line 8 updated",
                      "stopped by signal 1: 9 areas were not run",
                      "1 area: 1 updated, 0 failed, 0 busy; 2 files, 100 bytes",
                  }));
}

// What stands at an area's name decides whether it can be run in, before
// any process is started for it.
TEST(ManyAreasTest, AnAreaThatIsNoDirectoryIsToldWhatItIs) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("morval-areas-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "area");
  std::FILE* file = std::fopen((root / "file").string().c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  struct Case {
    const char* name;
    std::optional<std::string> why;
  } cases[] = {
      {"area", std::nullopt},
      {"file", "is not a directory"},
      {"missing", "does not exist"},
      {"missing/below", "does not exist"},
#ifndef _WIN32
      {"loop", "is a loop of symbolic links, not a directory"},
      {"dangling", "does not exist (a symbolic link to nothing)"},
      {"to-area", std::nullopt},
#endif
  };
#ifndef _WIN32
  fs::create_symlink("loop2", root / "loop");
  fs::create_symlink("loop", root / "loop2");
  fs::create_symlink("nothing-here", root / "dangling");
  fs::create_directory_symlink("area", root / "to-area");
#endif
  for (const Case& c : cases) EXPECT_EQ(whyNotAnArea(root / c.name), c.why) << c.name;
  fs::remove_all(root);
}

TEST(ManyAreasTest, ABoardWithNoAreasSaysWhereNoneWasNamed) {
  HostOptions options;
  options.areasFrom = "-";
  EXPECT_EQ(noAreasLine(options), "no areas: standard input names none");
  options.areasFrom = "/srv/bbs/areas.txt";
  EXPECT_EQ(noAreasLine(options), "no areas: the list of areas /srv/bbs/areas.txt names none");
}

TEST(ManyAreasTest, EachAreasRunGetsItsRecordAskedForAndTheDosLinesOnlyWhenPassedOn) {
  HostOptions options;
  EXPECT_EQ(areaRunOptions(options, true), std::vector<std::string>{"--json"});
  options.trial = true;
  EXPECT_EQ(areaRunOptions(options, false),
            (std::vector<std::string>{"--json", "--quiet", "--dry-run"}));
  struct Case {
    bool quiet, json, terminal, forward;
  } cases[] = {{false, false, false, true},
               {true, false, false, false},
               {false, true, false, false},
               {false, false, true, false}};
  for (const Case& c : cases) {
    HostOptions o;
    o.quiet = c.quiet;
    o.json = c.json;
    EXPECT_EQ(boardRequestOf(o, {}, c.terminal).forwardDosLines, c.forward);
  }
}

}  // namespace
}  // namespace morval

// The built program over many file areas in one call: each area's outcome,
// list, DOS lines, operator lines and JSON record are what a single run in
// that area gives, the board's total and exit status follow from them, and
// -j 4 changes none of it. The single runs are made first, in the same
// areas set up the same way, so that every expectation comes from the
// program as a sysop runs it area by area.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/json_record.h"
#include "host/options.h"
#include "support/morval_process.h"
#include "support/sample_list.h"
#include "updater/summary_report.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace morval::e2e {
namespace {

namespace fs = std::filesystem;

struct Area {
  const char* name;
  std::optional<std::string> list;  // none: the area has no list
  bool held = false;                // another program holds the area's lock
};

// A list whose entry has its size one column off: the run completes and
// warns.
std::string warnedList() {
  std::vector<std::string> lines = sample::header();
  lines.push_back("FILE1.ZIP     12345678 01-02-95 one column off");
  return sample::crlf(lines);
}

std::vector<Area> boardAreas() {
  std::vector<Area> areas{
      {"good", sample::list()},
      {"nolist", std::nullopt},
      {"short", sample::crlf({"only", "five", "lines", "in", "it"})},
      {"big", sample::bigList(40)},
      {"warned", warnedList()},
  };
#ifndef _WIN32
  areas.push_back({"held", sample::list(), true});
#endif
  areas.push_back({"again", sample::bigList(3)});
  return areas;
}

// The test holds an area's lock as another run would (POSIX: flock on its
// directory).
class HeldArea {
 public:
  explicit HeldArea(const fs::path& area) {
#ifndef _WIN32
    fd_ = ::open(area.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
#else
    (void)area;
#endif
  }
  ~HeldArea() {
#ifndef _WIN32
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  HeldArea(const HeldArea&) = delete;
  HeldArea& operator=(const HeldArea&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// What one area's single run gave.
struct SingleRun {
  RunOutcome plain;
  std::optional<std::string> listAfter;
  nlohmann::json record;
};

// Our lines end as the host's text files do.
#ifdef _WIN32
const std::string kLineEnd = "\r\n";
#else
const std::string kLineEnd = "\n";
#endif

// The lines of a text, without their ends.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class ManyAreasRun : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.write("CFG/MORVAL.CFG", sample::config());
    areas_ = boardAreas();
    resetAreas();
    for (const Area& area : areas_)
      if (area.held) {
        held_.push_back(std::make_unique<HeldArea>(tree_.path(area.name)));
        ASSERT_TRUE(held_.back()->held());
      }
    for (const Area& area : areas_) singles_.push_back(singleRun(area));
  }

  // Every area as it was before any run.
  void resetAreas() {
    for (const Area& area : areas_) {
      fs::path dir = tree_.path(area.name);
      fs::create_directories(dir);
      for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
      if (area.list) tree_.write(std::string(area.name) + "/ZKFILES.BBS", *area.list);
    }
  }

  std::map<std::string, std::string> settings() const {
    return {{"MORVAL_DRIVE_C", tree_.root().string()}, {"MORVAL_LOCK_WAIT", "0.2"}};
  }

  RunOutcome runIn(const fs::path& directory, std::vector<std::string> arguments,
                   std::string input = "") {
    arguments.push_back("C:\\CFG");
    return runMorvalBinary({directory, arguments, settings(), input});
  }

  SingleRun singleRun(const Area& area) {
    SingleRun single;
    single.plain = runIn(tree_.path(area.name), {});
    single.listAfter = tree_.read(std::string(area.name) + "/ZKFILES.BBS");
    resetAreas();
    RunOutcome json = runIn(tree_.path(area.name), {"--json", "-q"});
    resetAreas();
    single.record = nlohmann::json::parse(json.output, nullptr, false);
    EXPECT_TRUE(single.record.is_object()) << area.name << ": " << json.output;
    EXPECT_EQ(json.exitCode, single.plain.exitCode) << area.name;
    return single;
  }

  std::vector<std::string> areaWords() const {
    std::vector<std::string> words;
    for (const Area& area : areas_) words.insert(words.end(), {"--area", area.name});
    return words;
  }

  // The board's exit status, from the single runs' own statuses.
  int expectedExitStatus() const {
    std::optional<int> first;
    for (const SingleRun& single : singles_) {
      int status = single.plain.exitCode;
      if (status != kExitCompleted && status != kExitInTheWay && !first) first = status;
    }
    if (first) return *first;
    for (const SingleRun& single : singles_)
      if (single.plain.exitCode == kExitInTheWay) return kExitInTheWay;
    return kExitCompleted;
  }

  // Each area's operator lines, its summary when it completed, then the
  // board's total.
  std::string expectedErrors() const {
    std::string errors;
    long updated = 0, failed = 0, busy = 0;
    long long files = 0;
    double bytes = 0;
    for (std::size_t i = 0; i < areas_.size(); ++i) {
      const SingleRun& single = singles_[i];
      std::string name = areas_[i].name;
      int status = single.plain.exitCode;
      std::vector<std::string> said = linesOf(single.plain.errors);
      // A completed single run ends with its summary line; the board says
      // the area's own instead.
      if (status == kExitCompleted && !said.empty()) {
        EXPECT_NE(said.back().find(" bytes; header line "), std::string::npos) << said.back();
        said.pop_back();
      }
      for (const std::string& line : said) {
        EXPECT_TRUE(line.starts_with("morval: ")) << line;
        errors += "morval: " + name + ": " + line.substr(8) + kLineEnd;
      }
      if (status == kExitCompleted) {
        ++updated;
        RunSummary summary;
        summary.entryCount = single.record["fileCount"].get<long long>();
        summary.totalBytes = single.record["byteCount"].get<double>();
        summary.headerLine = single.record["headerLine"].get<long long>();
        files += summary.entryCount;
        bytes += summary.totalBytes;
        errors += "morval: " + name + ": " + summaryText(summary, false) + kLineEnd;
      } else {
        status == kExitInTheWay ? ++busy : ++failed;
      }
    }
    return errors + "morval: " + std::to_string(areas_.size()) +
           " areas: " + std::to_string(updated) + " updated, " + std::to_string(failed) +
           " failed, " + std::to_string(busy) + " busy; " + grouped(files) + " files, " +
           grouped(bytes) + " bytes" + kLineEnd;
  }

  // Every list as the area's single run left it.
  void expectListsAsSingleRunsLeftThem() {
    for (std::size_t i = 0; i < areas_.size(); ++i)
      EXPECT_EQ(tree_.read(std::string(areas_[i].name) + "/ZKFILES.BBS"), singles_[i].listAfter)
          << areas_[i].name;
  }

  ScratchTree tree_;
  std::vector<Area> areas_;
  std::vector<std::unique_ptr<HeldArea>> held_;
  std::vector<SingleRun> singles_;
};

TEST_F(ManyAreasRun, TheSingleRunsCoverEveryOutcome) {
  // The table is worth its name only if its areas end each their own way.
  std::vector<int> statuses;
  for (const SingleRun& single : singles_) statuses.push_back(single.plain.exitCode);
  EXPECT_EQ(statuses.front(), kExitCompleted);
  EXPECT_EQ(statuses[1], kExitHelpScreen);  // no list
  EXPECT_EQ(statuses[2], kExitHelpScreen);  // too short
  for (std::size_t i = 0; i < areas_.size(); ++i)
    if (areas_[i].held) {
      EXPECT_EQ(statuses[i], kExitInTheWay);  // the lock's wait ran out
      EXPECT_EQ(singles_[i].listAfter, areas_[i].list);
    }
}

#ifndef _WIN32
// Busy areas alone give 4, so that a wrapper knows to run again later; a
// failure of another kind beside them gives its own status.
TEST_F(ManyAreasRun, OnlyBusyFailuresGiveFour) {
  struct Case {
    std::vector<std::string> areas;
    int status;
    const char* total;
  } cases[] = {
      {{"good", "held"}, kExitInTheWay, "2 areas: 1 updated, 0 failed, 1 busy"},
      {{"held", "nolist"}, kExitHelpScreen, "2 areas: 0 updated, 1 failed, 1 busy"},
  };
  for (const Case& c : cases) {
    resetAreas();
    std::vector<std::string> words{"-q"};
    for (const std::string& area : c.areas) words.insert(words.end(), {"--area", area});
    RunOutcome board = runIn(tree_.root(), words);
    EXPECT_EQ(board.exitCode, c.status) << c.total;
    EXPECT_NE(board.errors.find("morval: " + std::string(c.total) + ";"), std::string::npos)
        << board.errors;
  }
}
#endif

TEST_F(ManyAreasRun, EachAreaEndsAsItsSingleRunAndTheBoardIsTotalled) {
  struct Way {
    const char* name;
    std::vector<std::string> options;
    bool fromInput;
  } ways[] = {
      {"--area", {}, false},
      {"--areas-from -", {"--areas-from", "-"}, true},
      {"--area with -j 4", {"-j", "4"}, false},
      {"--areas-from - with -j 4", {"-j4", "--areas-from", "-"}, true},
  };
  const std::string errors = expectedErrors();
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    resetAreas();
    std::vector<std::string> words = way.options;
    std::string input = "# the board's areas\n\n";
    if (way.fromInput)
      for (const Area& area : areas_) input += std::string(area.name) + "\n";
    else
      for (const std::string& word : areaWords()) words.push_back(word);

    RunOutcome board = runIn(tree_.root(), words, input);

    ASSERT_TRUE(board.exited);
    EXPECT_EQ(board.exitCode, expectedExitStatus());
    expectListsAsSingleRunsLeftThem();
    EXPECT_EQ(board.errors, errors);
    // Redirected, each area's DOS lines as its single run wrote them, after
    // a line that names the area.
    std::string output;
    for (std::size_t i = 0; i < areas_.size(); ++i)
      output += "morval: area " + std::string(areas_[i].name) + kLineEnd + singles_[i].plain.output;
    EXPECT_EQ(board.output, output);
  }
}

TEST_F(ManyAreasRun, JsonLinesHoldEachAreasRecordAndTheTotals) {
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    resetAreas();
    std::vector<std::string> words{"--json", jobs};
    for (const std::string& word : areaWords()) words.push_back(word);

    RunOutcome board = runIn(tree_.root(), words);

    std::vector<std::string> lines = linesOf(board.output);
    ASSERT_EQ(lines.size(), areas_.size() + 1) << board.output;
    std::string relined;
    for (const std::string& line : lines) relined += line + kLineEnd;
    EXPECT_EQ(board.output, relined) << "each line ends as the host's own lines do";
    long updated = 0, failed = 0, busy = 0;
    long long files = 0, bytes = 0;
    for (std::size_t i = 0; i < areas_.size(); ++i) {
      nlohmann::json got = nlohmann::json::parse(lines[i], nullptr, false);
      ASSERT_TRUE(got.is_object()) << lines[i];
      nlohmann::json want = singles_[i].record;
      EXPECT_EQ(got["area"], areas_[i].name);
      EXPECT_EQ(want["area"], fs::weakly_canonical(tree_.path(areas_[i].name)).string());
      got.erase("area");
      want.erase("area");
      EXPECT_EQ(got, want) << areas_[i].name;
      std::string outcome = got["outcome"];
      if (got["exitStatus"] == kExitInTheWay) {
        EXPECT_EQ(outcome, "busy");
      }
      if (outcome == "updated") {
        ++updated;
        files += got["fileCount"].get<long long>();
        bytes += got["byteCount"].get<long long>();
      }
      if (outcome == "busy") ++busy;
      if (outcome == "failed") ++failed;
    }
    nlohmann::json totals = nlohmann::json::parse(lines.back(), nullptr, false);
    nlohmann::json wantTotals = {{"type", "board"},
                                 {"schema", kRecordSchema},
                                 {"check", false},
                                 {"trial", false},
                                 {"areaCount", areas_.size()},
                                 {"updatedCount", updated},
                                 {"failedCount", failed},
                                 {"busyCount", busy},
                                 {"inStepCount", 0},
                                 {"outOfStepCount", 0},
                                 {"fileCount", files},
                                 {"byteCount", bytes},
                                 {"exitStatus", expectedExitStatus()}};
    EXPECT_EQ(totals, wantTotals) << lines.back();
    EXPECT_EQ(updated, 4);
    EXPECT_EQ(board.exitCode, expectedExitStatus());
    expectListsAsSingleRunsLeftThem();
  }
}

TEST_F(ManyAreasRun, QuietLeavesTheDosLinesOffAndATrialWritesNothing) {
  resetAreas();
  std::vector<std::string> quiet{"-q"};
  for (const std::string& word : areaWords()) quiet.push_back(word);
  RunOutcome board = runIn(tree_.root(), quiet);
  EXPECT_EQ(board.output, "");
  EXPECT_EQ(board.errors, expectedErrors());
  expectListsAsSingleRunsLeftThem();

  resetAreas();
  std::vector<std::string> trial{"-q", "--dry-run"};
  for (const std::string& word : areaWords()) trial.push_back(word);
  RunOutcome dry = runIn(tree_.root(), trial);
  for (const Area& area : areas_)
    EXPECT_EQ(tree_.read(std::string(area.name) + "/ZKFILES.BBS"), area.list) << area.name;
  EXPECT_NE(dry.errors.find("would be updated"), std::string::npos) << dry.errors;
  EXPECT_EQ(dry.exitCode, expectedExitStatus());
}

// A check over the board: each area's object is its own check's, with its
// outcome and status beside it, the board's status is the first area's
// that was not in step, and no list changes.
TEST_F(ManyAreasRun, ACheckOverTheBoardGivesEachAreasOwnCheck) {
  resetAreas();
  std::vector<nlohmann::json> checks;
  for (const Area& area : areas_) {
    RunOutcome single = runIn(tree_.path(area.name), {"--check", "--json"});
    checks.push_back(nlohmann::json::parse(single.output, nullptr, false));
    ASSERT_TRUE(checks.back().is_object()) << area.name << ": " << single.output;
    EXPECT_EQ(checks.back()["exitStatus"], single.exitCode) << area.name;
  }
  std::vector<std::string> words{"--check", "--json", "-j4"};
  for (const std::string& word : areaWords()) words.push_back(word);

  RunOutcome board = runIn(tree_.root(), words);

  std::vector<std::string> lines = linesOf(board.output);
  ASSERT_EQ(lines.size(), areas_.size() + 1) << board.output;
  long inStep = 0, outOfStep = 0, busy = 0, failed = 0;
  std::optional<int> firstNotInStep;
  for (std::size_t i = 0; i < areas_.size(); ++i) {
    nlohmann::json got = nlohmann::json::parse(lines[i], nullptr, false);
    ASSERT_TRUE(got.is_object()) << lines[i];
    int status = checks[i]["exitStatus"];
    EXPECT_EQ(got["area"], areas_[i].name);
    for (nlohmann::json* check : {&got, &checks[i]})
      for (const char* field : {"area", "list", "config"}) check->erase(field);
    EXPECT_EQ(got, checks[i]) << areas_[i].name;
    std::string outcome = got["outcome"];
    outcome == "in step"       ? ++inStep
    : outcome == "out of step" ? ++outOfStep
    : outcome == "busy"        ? ++busy
                               : ++failed;
    if (status != 0 && !firstNotInStep) firstNotInStep = status;
  }
  nlohmann::json wantTotals = {{"type", "board"},
                               {"schema", kRecordSchema},
                               {"check", true},
                               {"trial", false},
                               {"areaCount", areas_.size()},
                               {"updatedCount", 0},
                               {"failedCount", failed},
                               {"busyCount", busy},
                               {"inStepCount", inStep},
                               {"outOfStepCount", outOfStep},
                               {"fileCount", 0},
                               {"byteCount", 0},
                               {"exitStatus", firstNotInStep.value_or(0)}};
  EXPECT_EQ(nlohmann::json::parse(lines.back(), nullptr, false), wantTotals) << lines.back();
  EXPECT_GT(outOfStep, 0);  // the areas a run refuses
  EXPECT_EQ(board.exitCode, firstNotInStep.value_or(0));
  EXPECT_NE(board.errors.find(std::to_string(areas_.size()) + " areas: " + std::to_string(inStep) +
                              " in step, "),
            std::string::npos)
      << board.errors;
  for (const Area& area : areas_)
    EXPECT_EQ(tree_.read(std::string(area.name) + "/ZKFILES.BBS"), area.list) << area.name;
}

// A check over the board in text: each area out of step gets the tables a
// check of it alone prints, under its name as the board was given it.
TEST_F(ManyAreasRun, ABoardCheckInTextShowsEveryFindingOfEveryArea) {
  resetAreas();
  std::vector<std::string> expected;
  for (const Area& area : areas_) {
    RunOutcome single = runIn(tree_.path(area.name), {"--check"});
    if (single.exitCode == 0) continue;
    std::vector<std::string> table = linesOf(single.output);
    ASSERT_FALSE(table.empty()) << area.name;
    std::string head = table.front();
    table.front() = "ZKFILES.BBS in " + std::string(area.name) + head.substr(head.rfind(": "));
    expected.insert(expected.end(), table.begin(), table.end());
  }
  std::vector<std::string> words{"--check", "-j4"};
  for (const std::string& word : areaWords()) words.push_back(word);
  RunOutcome board = runIn(tree_.root(), words);
  EXPECT_EQ(linesOf(board.output), expected) << board.output;
  EXPECT_GT(expected.size(), areas_.size());
}

// Areas named by a file: its lines end in CR LF as a Windows editor writes
// them, or LF; a directory that is not there is a failed area of its own
// (status 3), and a list that cannot be read is a usage error.
TEST_F(ManyAreasRun, AListOfAreasInAFileWithCrLfLines) {
  resetAreas();
  tree_.write("areas.txt", "good\r\n\r\n# skipped\r\nmissing-area\r\nagain\n");
  RunOutcome board = runIn(tree_.root(), {"-q", "--json", "--areas-from", "areas.txt"});
  std::vector<std::string> lines = linesOf(board.output);
  ASSERT_EQ(lines.size(), 4u) << board.output;
  nlohmann::json missing = nlohmann::json::parse(lines[1]);
  EXPECT_EQ(missing["area"], "missing-area");
  EXPECT_EQ(missing["outcome"], "failed");
  EXPECT_EQ(missing["exitStatus"], kExitFatal);
  EXPECT_EQ(missing["cause"], "does not exist");
  EXPECT_EQ(nlohmann::json::parse(lines[0])["outcome"], "updated");
  EXPECT_EQ(nlohmann::json::parse(lines[2])["outcome"], "updated");
  EXPECT_EQ(nlohmann::json::parse(lines[3])["areaCount"], 3);
  EXPECT_EQ(board.exitCode, kExitFatal);
  EXPECT_EQ(tree_.read("good/ZKFILES.BBS"), singles_[0].listAfter);

  // A list of areas that cannot be read is told with its reason.
  fs::create_directory(tree_.path("a-directory"));
  for (const auto& [name, reason] : std::vector<std::pair<std::string, std::string>>{
           {"no-such-list.txt", "it does not exist"},
           {"a-directory", "it is a directory, not a file"}}) {
    RunOutcome unreadable = runIn(tree_.root(), {"--areas-from", name});
    EXPECT_EQ(unreadable.exitCode, kExitUsage);
    EXPECT_EQ(unreadable.errors.rfind(
                  "morval: cannot read the list of areas " + name + ": " + reason + kLineEnd, 0),
              0u)
        << unreadable.errors;
  }
}

// What stands at an area's name is told for that area, status 3, and the
// areas beside it run; a board that names no area at all fails, status 3.
TEST_F(ManyAreasRun, OddAreaEntriesAndAnEmptyBoardAreFailures) {
  resetAreas();
  tree_.write("a-file", "not a directory");
#ifndef _WIN32
  fs::create_symlink("loop-b", tree_.path("loop-a"));
  fs::create_symlink("loop-a", tree_.path("loop-b"));
#endif
  std::string areas = "good\nmissing\na-file\n";
#ifndef _WIN32
  areas += "loop-a\n";
#endif
  RunOutcome board = runIn(tree_.root(), {"-q", "--areas-from", "-"}, areas);
  EXPECT_EQ(board.exitCode, kExitFatal);
  for (const char* line : {"morval: missing: does not exist", "morval: a-file: is not a directory",
#ifndef _WIN32
                           "morval: loop-a: is a loop of symbolic links, not a directory",
#endif
                           "updated, "})
    EXPECT_NE(board.errors.find(line), std::string::npos) << line << "\n" << board.errors;
  EXPECT_EQ(tree_.read("good/ZKFILES.BBS"), singles_[0].listAfter);

  struct Empty {
    std::vector<std::string> words;
    std::string input;
    const char* line;
  } empties[] = {
      {{"--areas-from", "-"}, "", "morval: no areas: standard input names none"},
      {{"--areas-from", "-"},
       "# every area is away\n\n",
       "morval: no areas: standard input names none"},
      {{"--areas-from", "empty.txt"},
       "",
       "morval: no areas: the list of areas empty.txt names none"},
  };
  tree_.write("empty.txt", "");
  for (const Empty& empty : empties) {
    RunOutcome none = runIn(tree_.root(), empty.words, empty.input);
    EXPECT_EQ(none.exitCode, kExitFatal) << empty.line;
    EXPECT_EQ(none.errors, empty.line + kLineEnd);
  }
}

}  // namespace
}  // namespace morval::e2e

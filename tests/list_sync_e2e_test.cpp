// morval --sync run as a sysop runs it: the built binary in the area's
// directory, MORVAL.CFG on a scratch drive C, the sample list in step with
// its files, then the area changed in one way. Each case holds the list's
// bytes afterwards, what the run's JSON record says it did, and that a
// --check right after finds the list and its header in step.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/archive_maker.h"
#include "support/morval_process.h"
#include "support/sample_area.h"
#include "support/sample_list.h"

namespace morval::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ArchiveKind;
using test::makeArchive;
using Lines = std::vector<std::string>;

// The escape sequences, the CR LF breaks and the blank last line are there to be dropped: the sync
// test expects plain text from this, with the second line wrapped.
const std::string kDiz =
    "\x1B[1;36mNEWTOOL 1.0\x1B[0m - a tool for the sysop\r\n"
    "that does everything a sysop could ask of a tool, twice\r\n\r\n";

// The sample area; its entries start on the list's line 10.
struct SyncArea : SampleArea {
  Lines entries() const {
    Lines lines = listLines();
    return Lines(lines.begin() + 9, lines.end());
  }
};

// An entry as the sync writes it: the date of SampleArea::file, blanked as
// the sample's MORVAL.CFG asks.
std::string added(std::string name, const std::string& size, const std::string& description) {
  // Pads the name so that the size ends in column 21 whatever its length: "PLAIN.TXT" with "10" is
  // padded to 19 characters, "HUGE.BIN" with "1,234,567" to 12. A name longer than that would be
  // cut, so name and size together must fit 21 characters.
  name.resize(21 - size.size(), ' ');
  std::string line = name + size + "   5-01-94 " + description;
  // An empty description would leave the blank after the date at the line's end. The date itself
  // guarantees that a non-blank character is found.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// Parses the last line of the output, so records or text printed before it do not matter; for a
// board run that line is the total. Line ends are stripped first, since otherwise the last line
// found would be empty. Output that is not JSON there throws and fails the test.
json lastRecord(const RunOutcome& outcome) {
  std::string text = outcome.output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::size_t start = text.find_last_of('\n');
  return json::parse(start == std::string::npos ? text : text.substr(start + 1));
}

// Puts a comma before a digit when the number of digits still to come, that one included, is a
// multiple of three: 1234567 gets one at i = 1 (six left) and i = 4 (three left), giving
// 1,234,567. The i > 0 test keeps 123 from becoming ",123".
std::string sizeText(std::uint64_t size) {
  std::string digits = std::to_string(size), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The bar stands in column 32, under the blank between date and description, and the text starts
// in column 34. That leaves 47 characters up to column 80.
const std::string kContinuation = std::string(31, ' ') + "| ";

TEST(SyncRunTest, UnlistedFilesAreAddedWithTheirDescriptionsAfterTheLastEntry) {
  SyncArea area;
  std::string newtool =
      makeArchive(ArchiveKind::zip, {{"FILE_ID.DIZ", kDiz}, {"NEWTOOL.EXE", "MZ"}});
  std::string docs = makeArchive(ArchiveKind::tarGzip, {{"file_id.diz", "The docs\r\n"}});
  std::string seven = makeArchive(ArchiveKind::sevenZip, {{"DESC.SDI", "Seven \xDB\r\n"}});
  // A ZIP's directory is at its end, so the first 20 bytes cannot be read as an archive. The file
  // must still be listed, without a description and with one warning.
  std::string broken = newtool.substr(0, 20);
  area.file("NEWTOOL.ZIP", newtool);
  area.file("DOCS.TGZ", docs);
  area.file("SEVEN.7Z", seven);
  area.file("BROKEN.ZIP", broken);
  area.file("PLAIN.TXT", "no archive");
  area.file("long name.zip", "no DOS name");
  area.file("HUGE.BIN", std::string(1234567, 'h'));

  std::string before = area.drive.read("AREA/ZKFILES.BBS").value();
  // Set for the trial alone, whose output must show the block character as UTF-8 (E2 96 88). The
  // list itself must hold the single byte DB, so the setting is erased before the real run.
  area.environment["MORVAL_CHARSET"] = "utf-8";
  RunOutcome trial = area.run({"--sync", "--dry-run"});
  area.environment.erase("MORVAL_CHARSET");
  EXPECT_EQ(trial.exitCode, 0) << trial.errors;
  EXPECT_EQ(area.drive.read("AREA/ZKFILES.BBS"), before);
  // Three context lines, 12 to 14, end the old list. The new side has 11 because eight lines
  // follow them: six entries and two continuation lines for NEWTOOL.ZIP.
  EXPECT_NE(trial.output.find("\n@@ -12,3 +12,11 @@\r\n"), std::string::npos) << trial.output;
  EXPECT_NE(trial.output.find("\n+NEWTOOL.ZIP"), std::string::npos) << trial.output;
  EXPECT_NE(trial.output.find("5-01-94 Seven \xE2\x96\x88\r\n"), std::string::npos) << trial.output;
  EXPECT_NE(trial.errors.find("sync (trial): 6 added, 0 corrected, 0 removed"), std::string::npos)
      << trial.errors;

  RunOutcome run = area.run({"--sync", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.errors << run.output;
  // The new entries are expected in name order, not in the order the files were made above.
  Lines expected = sample::entries();
  expected.push_back(added("BROKEN.ZIP", sizeText(broken.size()), ""));
  expected.push_back(added("DOCS.TGZ", sizeText(docs.size()), "The docs"));
  expected.push_back(added("HUGE.BIN", "1,234,567", ""));
  expected.push_back(
      added("NEWTOOL.ZIP", sizeText(newtool.size()), "NEWTOOL 1.0 - a tool for the sysop"));
  // This line is 76 columns wide; adding " tool," would make it 82, so the break comes before that
  // word.
  expected.push_back(kContinuation + "that does everything a sysop could ask of a");
  expected.push_back(kContinuation + "tool, twice");
  expected.push_back(added("PLAIN.TXT", "10", ""));
  expected.push_back(added("SEVEN.7Z", sizeText(seven.size()), "Seven \xDB"));
  EXPECT_EQ(area.entries(), expected);

  json sync = lastRecord(run).at("sync");
  EXPECT_EQ(sync.at("added"),
            json({"BROKEN.ZIP", "DOCS.TGZ", "HUGE.BIN", "NEWTOOL.ZIP", "PLAIN.TXT", "SEVEN.7Z"}));
  EXPECT_EQ(sync.at("corrected"), json::array());
  EXPECT_EQ(sync.at("removed"), json::array());
  EXPECT_EQ(sync.at("skipped"), json({{{"name", "long name.zip"}, {"why", "it has no DOS name"}}}));
  ASSERT_EQ(sync.at("warnings").size(), 1u);
  EXPECT_TRUE(
      sync.at("warnings")[0].get<std::string>().starts_with("BROKEN.ZIP: it cannot be read"))
      << sync.at("warnings");
  // Every line the sync wrote fits 80 columns.
  for (const std::string& line : area.entries()) EXPECT_LE(line.size(), 80u) << line;
  // long name.zip is still unlisted: the check says so, and nothing else.
  RunOutcome check = area.run({"--check", "--json"});
  EXPECT_EQ(check.exitCode, 1);
  json findings = json::parse(check.output).at("findings");
  // The one file gives two findings, so the loop below checks that neither is about another file.
  ASSERT_EQ(findings.size(), 2u) << findings;
  for (const json& finding : findings) EXPECT_EQ(finding.at("name"), "long name.zip");
}

// One row of the table below. A plain function pointer holds the change, so its lambda cannot
// capture anything and must work through the area it is given.
struct SyncCase {
  const char* name;
  void (*change)(const SyncArea& area);
  std::vector<std::string> options;
  Lines entries;
  json sync;  // the record's added, corrected and removed names
  // False where the run succeeds but leaves something for --check to find, which then exits with
  // 1.
  bool inStepAfter = true;
};

// Builds the expected entries from the sample's. Indexes count lines, continuation lines included,
// and refer to the unchanged sample, so replacements are made before anything is erased. The
// removed indexes must be in ascending order without repeats.
Lines withEntries(std::vector<std::pair<std::size_t, std::string>> replaced,
                  std::vector<std::size_t> removed = {}) {
  Lines lines = sample::entries();
  for (auto& [index, line] : replaced) lines[index] = line;
  for (auto index = removed.rbegin(); index != removed.rend(); ++index)
    lines.erase(lines.begin() + static_cast<long>(*index));
  return lines;
}

// An empty list becomes an empty JSON array, which is what the record holds for a kind with
// nothing to tell.
json names(Lines added, Lines corrected, Lines removed) {
  return {{"added", added}, {"corrected", corrected}, {"removed", removed}};
}

// Corrected entries keep the list's own dates and descriptions, and their names come in list
// order, TINY.TXT before BIG.ZIP. A pruned entry is named once though two lines go.
const SyncCase kSyncCases[] = {
    {"SizesAreCorrectedInTheirColumnsReachingLeftForAMillion",
     [](const SyncArea& a) {
       a.file("TINY.TXT", std::string(1000, 't'));
       a.file("BIG.ZIP", std::string(2000000, 'b'));
     },
     {"--sync", "--json"},
     withEntries({{3, sample::entry("TINY.TXT", "1,000", "12-24-93", "a small file")},
                  {4, "BIG.ZIP     2,000,000   1-15-94 a large one"}}),
     names({}, {"TINY.TXT", "BIG.ZIP"}, {})},
    {"PruneTakesAGoneEntryWithItsContinuationLine",
     [](const SyncArea& a) { fs::remove(a.drive.path("AREA/PKZ204G.EXE")); },
     {"--sync", "--prune", "--json"},
     withEntries({}, {1, 2}),
     names({}, {}, {"PKZ204G.EXE"})},
    {"WithoutPruneAGoneEntryStaysAndIsTold",
     [](const SyncArea& a) { fs::remove(a.drive.path("AREA/PKZ204G.EXE")); },
     {"--sync", "--json"},
     withEntries({}),
     names({}, {}, {}),
     false},
    {"AnAreaInStepIsLeftAsItIs",
     [](const SyncArea&) {},
     {"--sync", "--prune", "--json"},
     withEntries({}),
     names({}, {}, {})},
};

class SyncRunCases : public testing::TestWithParam<SyncCase> {};

// The change is made before the run, on an area built afresh for the case. The run must exit with
// 0 even when a gone entry stays; the check afterwards tells the two results apart.
TEST_P(SyncRunCases, TheListIsBroughtInStepAsFarAsAsked) {
  SyncArea area;
  GetParam().change(area);
  RunOutcome run = area.run(GetParam().options);
  ASSERT_EQ(run.exitCode, 0) << run.errors << run.output;
  EXPECT_EQ(area.entries(), GetParam().entries);
  json sync = lastRecord(run).at("sync");
  for (const char* kind : {"added", "corrected", "removed"})
    EXPECT_EQ(sync.at(kind), GetParam().sync.at(kind)) << kind;
  RunOutcome check = area.run({"--check", "--json"});
  EXPECT_EQ(check.exitCode, GetParam().inStepAfter ? 0 : 1) << check.output;
}

// The case's name becomes part of the test's name, so it must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Areas, SyncRunCases, testing::ValuesIn(kSyncCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(SyncRunTest, ABoardRunGivesTheBoardsTotals) {
  SyncArea area;
  // Copied before the changes, so that NEW.TXT is new in the first area alone. The second gets a
  // changed size and a gone file, and the totals of one each must therefore be summed across both
  // areas.
  fs::copy(area.drive.path("AREA"), area.drive.path("AREA2"), fs::copy_options::recursive);
  area.file("NEW.TXT", "new");
  area.drive.write("AREA2/TINY.TXT", "tiny");
  fs::remove(area.drive.path("AREA2/PKZ204G.EXE"));
  std::string first = area.drive.path("AREA").string();
  RunOutcome trial = area.run({"--sync", "--dry-run", "--area", first});
  EXPECT_EQ(trial.exitCode, 0) << trial.errors;
  EXPECT_NE(trial.output.find("--- " + first + "/ZKFILES.BBS"), std::string::npos) << trial.output;
  EXPECT_NE(trial.output.find("\n+NEW.TXT "), std::string::npos) << trial.output;
  RunOutcome board =
      area.run({"--sync", "--prune", "--json", "-j", "2", "--area",
                area.drive.path("AREA").string(), "--area", area.drive.path("AREA2").string()});
  ASSERT_EQ(board.exitCode, 0) << board.errors << board.output;
  json total = lastRecord(board);
  EXPECT_EQ(total.at("type"), "board");
  EXPECT_EQ(total.at("addedCount"), 1);
  EXPECT_EQ(total.at("correctedCount"), 1);
  EXPECT_EQ(total.at("removedCount"), 1);
  EXPECT_NE(board.errors.find("1 added, 1 corrected, 1 removed"), std::string::npos)
      << board.errors;
}

// A list a run refuses is refused before the sync writes anything, and a
// dry run gives the same status.
TEST(SyncRunTest, AListTheRunRefusesIsLeftAsItIsAndTheTrialSaysTheSame) {
  SyncArea area;
  // Bare LF line ends are what makes the run refuse this list. NEW.TXT gives the sync something it
  // would otherwise add.
  std::string unixList = sample::replaceAll(sample::updatedList(), "\r\n", "\n");
  area.drive.write("AREA/ZKFILES.BBS", unixList);
  area.file("NEW.TXT", "new");
  auto before = area.drive.filesBesideLock("AREA");
  for (std::vector<std::string> options :
       {std::vector<std::string>{"--sync", "--dry-run"}, std::vector<std::string>{"--sync"}}) {
    RunOutcome run = area.run(options);
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    EXPECT_EQ(area.drive.filesBesideLock("AREA"), before);
  }
}

#ifndef _WIN32
// Another run holds the area: its files are not even listed, nothing is
// written, and the status says another program was in the way.
TEST(SyncRunTest, AnAreaAnotherRunHoldsIsBusy) {
  SyncArea area;
  area.file("NEW.TXT", "new");
  HeldArea held = area.hold();
  ASSERT_TRUE(held.held());
  // With no wait the run gives up at once; the hold ends only after the run has returned.
  area.environment["MORVAL_LOCK_WAIT"] = "0";
  RunOutcome run = area.run({"--sync", "--json"});
  held.release();
  EXPECT_EQ(run.exitCode, 4) << run.errors;
  EXPECT_EQ(lastRecord(run).at("outcome"), "busy");
  EXPECT_NE(run.errors.find("could not be listed"), std::string::npos) << run.errors;
  EXPECT_EQ(area.drive.read("AREA/ZKFILES.BBS"), sample::updatedList());
}
#endif

// Both calls must stop with status 2 and leave the list's bytes alone.
TEST(SyncRunTest, PruneAloneAndSyncWithCheckAreUsageErrors) {
  SyncArea area;
  EXPECT_EQ(area.run({"--prune"}).exitCode, 2);
  EXPECT_EQ(area.run({"--sync", "--check"}).exitCode, 2);
  EXPECT_EQ(area.drive.read("AREA/ZKFILES.BBS"), sample::updatedList());
}

}  // namespace
}  // namespace morval::e2e

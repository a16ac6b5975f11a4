// morval --check run as a sysop runs it: the built binary in the area's
// directory, MORVAL.CFG on a scratch drive C. Each area is the sample list
// in step with its files, changed in one way; the JSON report is parsed
// back and its findings compared as data.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "support/morval_process.h"
#include "support/sample_area.h"
#include "support/sample_list.h"

namespace morval::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

#ifdef _WIN32
const std::string kLineEnd = "\r\n";  // the Windows host's lines end in CR LF
#else
const std::string kLineEnd = "\n";
#endif

// The sample area, which a check finds in step.
struct CheckArea : SampleArea {
  RunOutcome check(std::vector<std::string> options = {"--check", "--json"}) const {
    return run(std::move(options));
  }
};

// The list as the sample has it, with lines changed: line 8 is the info
// line, the entries start on line 10.
void writeList(const CheckArea& area, std::vector<std::string> lines) {
  area.drive.write("AREA/ZKFILES.BBS", sample::crlf(lines));
}
std::vector<std::string> updatedLines() {
  std::vector<std::string> lines = sample::listLines();
  lines[7] = sample::infoLine("1,485,621", "4");
  return lines;
}

json parsedReport(const RunOutcome& outcome) {
  // The first line feed must also be the last character, which holds for LF and CR LF ends alike.
  // Output that is no JSON makes parse throw, and gtest reports that as a failure of the test.
  EXPECT_EQ(outcome.output.find('\n'), outcome.output.size() - 1) << "one line: " << outcome.output;
  return json::parse(outcome.output);
}

// A side that does not exist is passed as nullptr and becomes a JSON null, not a left-out key: a
// file that is only on disk has a null line and a null listedSize.
json finding(const char* kind, const char* name, json line, json listed, json disk) {
  return {
      {"kind", kind}, {"name", name}, {"line", line}, {"listedSize", listed}, {"diskSize", disk}};
}

// The findings without their pair fields, which the cases below name
// where they matter.
json plainFindings(const json& report) {
  json plain = json::array();
  for (json item : report.at("findings")) {
    for (const char* pairField : {"other", "otherLine", "dosName", "opens", "cause", "hint"})
      item.erase(pairField);
    plain.push_back(item);
  }
  return plain;
}

TEST(AreaCheckTest, AnAreaInStepHasNoFindingAndStatusZero) {
  CheckArea area;
  RunOutcome outcome = area.check();
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.errors;
  json report = parsedReport(outcome);
  EXPECT_EQ(report.at("type"), "check");
  EXPECT_EQ(report.at("exitStatus"), 0);
  EXPECT_EQ(report.at("outcome"), "in step");
  EXPECT_EQ(report.at("inStep"), true);
  EXPECT_EQ(report.at("findings"), json::array());
  for (const auto& [kind, count] : report.at("counts").items()) EXPECT_EQ(count, 0) << kind;
  EXPECT_EQ(report.at("header").at("now"), report.at("header").at("run"));
  EXPECT_EQ(report.at("header").at("line"), 8);
  EXPECT_TRUE(report.at("list").get<std::string>().ends_with("ZKFILES.BBS"));
  EXPECT_TRUE(report.at("config").get<std::string>().ends_with("MORVAL.CFG"));

  RunOutcome text = area.check({"--check"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_NE(text.output.find(": in step" + kLineEnd), std::string::npos) << text.output;
  EXPECT_EQ(text.errors, "");
}

// findings has to be an array even for a single finding: its size() is compared with the sum of
// the report's counts, and for an object it would give the number of keys.
struct DriftCase {
  const char* name;
  void (*change)(CheckArea& area);
  json findings;
};

const DriftCase kDriftCases[] = {
    {"ListedNotOnDisk",
     [](CheckArea& a) { fs::remove(a.drive.path("AREA/TINY.TXT")); },
     {finding("listedNotOnDisk", "TINY.TXT", 13, 999, nullptr)}},
    {"OnDiskNotListed",
     [](CheckArea& a) { a.fileOfSize("new.zip", 5); },
     {finding("onDiskNotListed", "new.zip", nullptr, nullptr, 5)}},
    {"SizeDiffers",
     [](CheckArea& a) { a.fileOfSize("TINY.TXT", 1000); },
     {finding("sizeDiffers", "TINY.TXT", 13, 999, 1000)}},
    {"EmptyFile",
     [](CheckArea& a) { a.fileOfSize("EMPTY.DAT", 0); },
     {finding("onDiskNotListed", "EMPTY.DAT", nullptr, nullptr, 0),
      finding("emptyFile", "EMPTY.DAT", nullptr, nullptr, 0)}},
    {"NotADosName",
     [](CheckArea& a) { a.fileOfSize("Long Name Here.txt", 3); },
     {finding("onDiskNotListed", "Long Name Here.txt", nullptr, nullptr, 3),
      finding("notDosName", "Long Name Here.txt", nullptr, nullptr, 3)}},
    {"OneDosNameForTwo",
     [](CheckArea& a) {
       a.fileOfSize("verylongname1.txt", 1);
       a.fileOfSize("verylongname2.txt", 2);
     },
     {finding("onDiskNotListed", "verylongname1.txt", nullptr, nullptr, 1),
      finding("onDiskNotListed", "verylongname2.txt", nullptr, nullptr, 2),
      finding("notDosName", "verylongname1.txt", nullptr, nullptr, 1),
      finding("notDosName", "verylongname2.txt", nullptr, nullptr, 2),
      finding("oneDosNameForTwo", "verylongname2.txt", nullptr, nullptr, 2)}},
    {"ListedTwiceAndSoAStaleHeader",
     [](CheckArea& a) {
       std::vector<std::string> lines = updatedLines();
       lines.push_back(lines[12]);
       writeList(a, lines);
     },
     {finding("listedTwice", "TINY.TXT", 15, 999, 999),
      finding("staleHeader", "ZKFILES.BBS", 8, nullptr, nullptr)}},
    {"StaleHeader",
     [](CheckArea& a) { writeList(a, sample::listLines()); },
     {finding("staleHeader", "ZKFILES.BBS", 8, nullptr, nullptr)}},
    // A run would refuse to write its info line over the first entry.
    {"InfoLineOverAnEntry",
     [](CheckArea& a) {
       a.drive.write("MORVAL.CFG", sample::replaceAll(sample::config(), "\r\n8\r\n", "\r\n10\r\n"));
     },
     {finding("staleHeader", "ZKFILES.BBS", 10, nullptr, nullptr),
      finding("infoLineOverEntry", "ZKFILES.BBS", 10, nullptr, nullptr)}},
};

class AreaDriftTest : public ::testing::TestWithParam<DriftCase> {};

TEST_P(AreaDriftTest, IsFoundAndGivesStatusOne) {
  CheckArea area;
  GetParam().change(area);
  RunOutcome outcome = area.check();
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exitCode, 1) << outcome.errors;
  json report = parsedReport(outcome);
  EXPECT_EQ(report.at("exitStatus"), 1);
  EXPECT_EQ(report.at("inStep"), false);
  EXPECT_EQ(report.at("findingCount"), GetParam().findings.size());
  for (const json& item : report.at("findings")) EXPECT_FALSE(item.at("hint").empty());
  EXPECT_EQ(plainFindings(report), GetParam().findings) << report.dump(1);
  long long counted = 0;
  for (const auto& [kind, count] : report.at("counts").items()) counted += count.get<long long>();
  EXPECT_EQ(counted, static_cast<long long>(GetParam().findings.size()));

  RunOutcome text = area.check({"--check"});
  EXPECT_EQ(text.exitCode, 1);
  for (const json& item : GetParam().findings)
    EXPECT_NE(text.output.find(item.at("name").get<std::string>()), std::string::npos)
        << text.output;
}

// gtest builds the test names from these, so each has to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Drift, AreaDriftTest, ::testing::ValuesIn(kDriftCases),
                         [](const auto& each) { return std::string(each.param.name); });

TEST(AreaCheckTest, PairsNameTheirOtherSide) {
  CheckArea area;
  area.fileOfSize("verylongname1.txt", 1);
  area.fileOfSize("verylongname2.txt", 2);
  std::vector<std::string> lines = updatedLines();
  lines.push_back(lines[12]);
  writeList(area, lines);
  json report = parsedReport(area.check());
  std::map<std::string, json> byKind;
  for (const json& item : report.at("findings")) byKind[item.at("kind")] = item;
  EXPECT_EQ(byKind["oneDosNameForTwo"].at("other"), "verylongname1.txt");
  EXPECT_EQ(byKind["oneDosNameForTwo"].at("opens"), "verylongname1.txt");
  std::string dosName = byKind["oneDosNameForTwo"].at("dosName");
  EXPECT_EQ(byKind["listedTwice"].at("otherLine"), 13);

  RunOutcome text = area.check({"--check"});
  EXPECT_NE(text.output.find("verylongname2.txt and verylongname1.txt  (both " + dosName +
                             "; a DOS board opens verylongname1.txt)"),
            std::string::npos)
      << text.output;
  EXPECT_NE(text.output.find("  what to do: remove the second entry"), std::string::npos);
}

TEST(AreaCheckTest, AStaleHeaderShowsTheLineAndWhatARunWouldWrite) {
  CheckArea area;
  writeList(area, sample::listLines());
  json report = parsedReport(area.check());
  // The list holds CP437 bytes and the report is UTF-8, hence the conversion on the expected side.
  // The parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(report.at("header"),
            (json{{"line", 8},
                  {"now", cp437TextToUtf8(sample::listLines()[7])},
                  {"run", cp437TextToUtf8(sample::infoLine("1,485,621", "4"))}}));
  RunOutcome text = area.check({"--check"});
  EXPECT_NE(text.output.find("line 8 now: " + cp437TextToUtf8(sample::listLines()[7])),
            std::string::npos)
      << text.output;
}

// What a run would tidy is told, and is no drift: the clean-up leaves the
// same entries and the same header.
TEST(AreaCheckTest, WhatARunWouldTidyIsCountedButKeepsTheAreaInStep) {
  CheckArea area;
  std::vector<std::string> lines = updatedLines();
  lines[9].replace(23, 1, "0");  // " 3-08-93" as "03-08-93"
  lines.insert(lines.begin() + 11, "   ");
  writeList(area, lines);
  RunOutcome outcome = area.check();
  EXPECT_EQ(outcome.exitCode, 0) << outcome.errors;
  json report = parsedReport(outcome);
  EXPECT_EQ(report.at("tidy"), (json{{"blankLines", 1}, {"dates", 1}}));
  EXPECT_EQ(report.at("findings"), json::array());
  RunOutcome text = area.check({"--check"});
  EXPECT_NE(text.output.find("  a run would tidy:      1 blank line, 1 date" + kLineEnd),
            std::string::npos)
      << text.output;
  // The counts table's values stand in one column.
  std::istringstream table(text.output);
  std::string line;
  std::getline(table, line);  // the verdict
  std::set<std::size_t> valueColumns;
  while (std::getline(table, line) && line.starts_with("  "))
    valueColumns.insert(line.find_first_not_of(' ', line.find(':') + 1));
  EXPECT_EQ(valueColumns.size(), 1u) << text.output;
}

TEST(AreaCheckTest, SettingAndOwnFilesAreLeftOutOfTheUnlisted) {
  CheckArea area;
  area.fileOfSize("FILES.BBS", 10);
  area.fileOfSize("MORVAL.TMP", 0);
  area.fileOfSize("BUILD.ZK", 0);
  area.fileOfSize("MORVAL.LCK", 0);
  area.environment["MORVAL_CHECK_IGNORE"] = "files.bbs:DESCRIPT.ION";
  RunOutcome outcome = area.check();
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
}

// Each way a run refuses the area, and what the check says of it: the
// run's own cause line as its one finding, and the run's status.
struct RefusalCase {
  const char* name;
  void (*change)(CheckArea& area);
};

void writeListBytes(CheckArea& area, const std::string& bytes) {
  area.drive.write("AREA/ZKFILES.BBS", bytes);
}

const RefusalCase kRefusalCases[] = {
    {"Utf8", [](CheckArea& a) { writeListBytes(a, cp437TextToUtf8(sample::updatedList())); }},
    {"LineFeeds",
     [](CheckArea& a) {
       writeListBytes(a, sample::replaceAll(sample::updatedList(), "\r\n", "\n"));
     }},
    {"ByteOrderMark",
     [](CheckArea& a) { writeListBytes(a, "\xEF\xBB\xBF" + sample::updatedList()); }},
    {"ListEndsInTheHeader", [](CheckArea& a) { writeListBytes(a, "one\r\n"); }},
    {"BytesAfterTheEndMark",
     [](CheckArea& a) { writeListBytes(a, sample::updatedList() + "\x1A" + "more\r\n"); }},
    {"NoList", [](CheckArea& a) { fs::remove(a.drive.path("AREA/ZKFILES.BBS")); }},
    {"NoConfig", [](CheckArea& a) { fs::remove(a.drive.path("MORVAL.CFG")); }},
};

json refusalOf(const std::string& cause) {
  return {{"kind", "wouldRefuse"}, {"name", "ZKFILES.BBS"}, {"cause", cause}};
}

json refusalsIn(const json& report) {
  json found = json::array();
  for (const json& item : report.at("findings"))
    found.push_back(
        {{"kind", item.at("kind")}, {"name", item.at("name")}, {"cause", item.at("cause")}});
  return found;
}

class CheckRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CheckRefusalTest, IsTheRunsCauseAndStatus) {
  CheckArea area;
  GetParam().change(area);
  RunOutcome run = area.check({"--json"});
  ASSERT_TRUE(run.exited);
  json record = parsedReport(run);
  std::string runCause = record.at("cause");
  EXPECT_EQ(run.exitCode, 1) << runCause;
  // The run's cause, less the work file it leaves: a check leaves none.
  std::string cause = runCause.substr(0, runCause.find("; the work file "));

  RunOutcome outcome = area.check();
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exitCode, run.exitCode);
  json report = parsedReport(outcome);
  EXPECT_EQ(report.at("exitStatus"), run.exitCode);
  EXPECT_EQ(report.at("cause"), cause);
  EXPECT_EQ(refusalsIn(report), json::array({refusalOf(cause)}));
  // Said on standard error as a run says it: a long cause in lines cut at "; ".
  EXPECT_NE(outcome.errors.find("morval: " + cause.substr(0, cause.find("; "))), std::string::npos)
      << outcome.errors;

  RunOutcome text = area.check({"--check"});
  EXPECT_EQ(text.exitCode, run.exitCode);
  EXPECT_NE(text.output.find("a run would refuse:" + kLineEnd + "  ZKFILES.BBS:  " + cause),
            std::string::npos)
      << text.output;
  area.environment["MORVAL_EXIT"] = "dos";  // a run's setting, not the check's
  EXPECT_EQ(area.check({"--check"}).exitCode, run.exitCode);
}

INSTANTIATE_TEST_SUITE_P(Refusals, CheckRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& each) { return std::string(each.param.name); });

#ifndef _WIN32
// An area locked by another run: the check waits as a run waits, says so,
// and ends as the run ends when the wait runs out.
TEST(AreaCheckTest, ALockedAreaIsWaitedForAndGivesTheRunsBusyStatus) {
  CheckArea area;
  HeldArea held = area.hold();
  ASSERT_TRUE(held.held());
  area.environment["MORVAL_LOCK_WAIT"] = "1.2";
  RunOutcome run = area.check({"--json"});
  RunOutcome outcome = area.check();
  held.release();
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(outcome.exitCode, 4);
  json record = parsedReport(run);
  json report = parsedReport(outcome);
  EXPECT_EQ(report.at("outcome"), "busy");
  EXPECT_EQ(refusalsIn(report), json::array({refusalOf(record.at("cause"))}));
  EXPECT_NE(outcome.errors.find("morval: waiting for another run in this area"), std::string::npos)
      << outcome.errors;
  // The holder is this test, a program of its own: the cause names it so.
  std::string holder = "the area is locked by another program, morval_tests (pid " +
                       std::to_string(::getpid()) + "), and the wait for it ran out";
  EXPECT_NE(record.at("cause").get<std::string>().find(holder), std::string::npos)
      << record.at("cause");
}
#endif

// Every entry of a directory tree with its bytes and its time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& root) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string bytes = entry.is_regular_file() ? fileBytes(entry.path()) : "<directory>";
    // Directories are entries too, so a work file made and deleted again inside AREA can still
    // show through that directory's changed time. The root itself is not among the entries.
    entries[fs::relative(entry.path(), root).string()] = {bytes, fs::last_write_time(entry.path())};
  }
  return entries;
}

TEST(AreaCheckTest, ChangesNothingInTheArea) {
  CheckArea area;
  std::vector<std::string> lines = sample::listLines();  // a stale header
  lines[9].replace(23, 1, "0");
  lines.insert(lines.begin() + 11, "");
  writeList(area, lines);
  area.fileOfSize("NEW.ZIP", 0);
  fs::remove(area.drive.path("AREA/TINY.TXT"));
  auto before = snapshot(area.drive.root());
  RunOutcome outcome = area.check({"--check"});
  EXPECT_EQ(outcome.exitCode, 1) << outcome.errors;
  EXPECT_EQ(snapshot(area.drive.root()), before);
}

// An uploader's file name with an escape sequence, a CR and an LF neither
// reaches the sysop's screen nor forges a line of the report: the table
// shows each as a C escape, the JSON holds the name's exact bytes.
TEST(AreaCheckTest, AHostileNameIsEscapedInTheTableAndExactInTheJson) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows file name holds no control characters";
#endif
  CheckArea area;
  const std::string hostile = "EVIL\x1b[2J\r\nFAKE.ZIP";
  area.fileOfSize(hostile, 10);

  RunOutcome table = area.check({"--check"});
  EXPECT_NE(table.output.find("EVIL\\033[2J\\r\\nFAKE.ZIP  10 bytes\n"), std::string::npos)
      << table.output;
  for (char control : {'\x1b', '\r'})
    EXPECT_EQ((table.output + table.errors).find(control), std::string::npos) << table.output;

  json report = parsedReport(area.check());
  bool found = false;
  for (const json& item : report.at("findings"))
    found = found || item.at("name").get<std::string>() == hostile;
  EXPECT_TRUE(found) << report.dump();
}

}  // namespace
}  // namespace morval::e2e

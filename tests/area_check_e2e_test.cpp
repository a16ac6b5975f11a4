// morval --check run as a sysop runs it: the built binary in the area's
// directory, MORVAL.CFG on a scratch drive C. Each area is the sample list
// in step with its files, changed in one way; the JSON report is parsed
// back and its findings compared as data.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "support/run_morval.h"
#include "support/sample_list.h"

namespace morval::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct CheckArea {
  ScratchTree drive;  // drive C
  std::map<std::string, std::string> environment{{"MORVAL_DRIVE_C", drive.root().string()}};

  // The sample list, updated, with a file of the listed size for each entry.
  CheckArea() {
    drive.write("MORVAL.CFG", sample::config());
    drive.write("AREA/ZKFILES.BBS", sample::updatedList());
    file("ARJ241.EXE", 233472);
    file("PKZ204G.EXE", 202574);
    file("TINY.TXT", 999);
    file("BIG.ZIP", 1048576);
  }
  void file(const std::string& name, std::size_t size) const {
    drive.write("AREA/" + name, std::string(size, 'z'));
  }
  RunOutcome check(std::vector<std::string> options = {"--check", "--json"}) const {
    options.push_back("C:\\");
    return runMorvalBinary({drive.path("AREA"), options, environment, ""});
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
  EXPECT_EQ(outcome.output.find('\n'), outcome.output.size() - 1) << "one line: " << outcome.output;
  return json::parse(outcome.output);
}

json finding(const char* kind, const char* name, json line, json listed, json disk) {
  return {
      {"kind", kind}, {"name", name}, {"line", line}, {"listedSize", listed}, {"diskSize", disk}};
}

// The findings without their pair fields, which the cases below name
// where they matter.
json plainFindings(const json& report) {
  json plain = json::array();
  for (json item : report.at("findings")) {
    item.erase("other");
    item.erase("otherLine");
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
  EXPECT_EQ(report.at("status"), 0);
  EXPECT_EQ(report.at("inStep"), true);
  EXPECT_EQ(report.at("findings"), json::array());
  for (const auto& [kind, count] : report.at("counts").items()) EXPECT_EQ(count, 0) << kind;
  EXPECT_EQ(report.at("header").at("now"), report.at("header").at("run"));
  EXPECT_EQ(report.at("header").at("line"), 8);
  EXPECT_TRUE(report.at("list").get<std::string>().ends_with("ZKFILES.BBS"));
  EXPECT_TRUE(report.at("config").get<std::string>().ends_with("MORVAL.CFG"));

  RunOutcome text = area.check({"--check"});
  EXPECT_EQ(text.exitCode, 0);
#ifdef _WIN32
  const std::string lineEnd = "\r\n";  // the Windows host's lines end in CR LF
#else
  const std::string lineEnd = "\n";
#endif
  EXPECT_NE(text.output.find(": in step" + lineEnd), std::string::npos) << text.output;
  EXPECT_EQ(text.errors, "");
}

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
     [](CheckArea& a) { a.file("new.zip", 5); },
     {finding("onDiskNotListed", "new.zip", nullptr, nullptr, 5)}},
    {"SizeDiffers",
     [](CheckArea& a) { a.file("TINY.TXT", 1000); },
     {finding("sizeDiffers", "TINY.TXT", 13, 999, 1000)}},
    {"EmptyFile",
     [](CheckArea& a) { a.file("EMPTY.DAT", 0); },
     {finding("onDiskNotListed", "EMPTY.DAT", nullptr, nullptr, 0),
      finding("emptyFile", "EMPTY.DAT", nullptr, nullptr, 0)}},
    {"NotADosName",
     [](CheckArea& a) { a.file("Long Name Here.txt", 3); },
     {finding("onDiskNotListed", "Long Name Here.txt", nullptr, nullptr, 3),
      finding("notDosName", "Long Name Here.txt", nullptr, nullptr, 3)}},
    {"OneDosNameForTwo",
     [](CheckArea& a) {
       a.file("verylongname1.txt", 1);
       a.file("verylongname2.txt", 2);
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
     {finding("listedTwice", "TINY.TXT", 15, 999, nullptr),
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
  EXPECT_EQ(report.at("status"), 1);
  EXPECT_EQ(report.at("inStep"), false);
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

INSTANTIATE_TEST_SUITE_P(Drift, AreaDriftTest, ::testing::ValuesIn(kDriftCases),
                         [](const auto& each) { return std::string(each.param.name); });

TEST(AreaCheckTest, PairsNameTheirOtherSide) {
  CheckArea area;
  area.file("verylongname1.txt", 1);
  area.file("verylongname2.txt", 2);
  std::vector<std::string> lines = updatedLines();
  lines.push_back(lines[12]);
  writeList(area, lines);
  json report = parsedReport(area.check());
  std::map<std::string, json> byKind;
  for (const json& item : report.at("findings")) byKind[item.at("kind")] = item;
  EXPECT_EQ(byKind["oneDosNameForTwo"].at("other"), "verylongname1.txt");
  EXPECT_EQ(byKind["listedTwice"].at("otherLine"), 13);
}

TEST(AreaCheckTest, AStaleHeaderShowsTheLineAndWhatARunWouldWrite) {
  CheckArea area;
  writeList(area, sample::listLines());
  json report = parsedReport(area.check());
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
  EXPECT_NE(text.output.find("a run would tidy:     1 blank line, 1 date"), std::string::npos)
      << text.output;
}

TEST(AreaCheckTest, SettingAndOwnFilesAreLeftOutOfTheUnlisted) {
  CheckArea area;
  area.file("FILES.BBS", 10);
  area.file("MORVAL.TMP", 0);
  area.file("BUILD.ZK", 0);
  area.file("MORVAL.LCK", 0);
  area.environment["MORVAL_CHECK_IGNORE"] = "files.bbs:DESCRIPT.ION";
  RunOutcome outcome = area.check();
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
}

struct FailureCase {
  const char* name;
  void (*change)(CheckArea& area);
  const char* causeNames;
};

const FailureCase kFailureCases[] = {
    {"NoList", [](CheckArea& a) { fs::remove(a.drive.path("AREA/ZKFILES.BBS")); }, "ZKFILES.BBS"},
    {"NoConfig", [](CheckArea& a) { fs::remove(a.drive.path("MORVAL.CFG")); }, "MORVAL.CFG"},
    {"ListEndsInTheHeader", [](CheckArea& a) { a.drive.write("AREA/ZKFILES.BBS", "one\r\n"); },
     "ZKFILES.BBS"},
};

class AreaCheckFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AreaCheckFailureTest, IsStatusThreeWithTheCause) {
  CheckArea area;
  GetParam().change(area);
  RunOutcome outcome = area.check();
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exitCode, 3);
  json report = parsedReport(outcome);
  EXPECT_EQ(report.at("status"), 3);
  std::string error = report.at("error");
  EXPECT_NE(error.find(GetParam().causeNames), std::string::npos) << error;
  EXPECT_NE(outcome.errors.find("morval: " + error), std::string::npos) << outcome.errors;

  area.environment["MORVAL_EXIT"] = "dos";  // a run's setting, not the check's
  EXPECT_EQ(area.check({"--check"}).exitCode, 3);
}

INSTANTIATE_TEST_SUITE_P(Failures, AreaCheckFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& each) { return std::string(each.param.name); });

// Every entry of a directory tree with its bytes and its time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& root) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string bytes = entry.is_regular_file() ? fileBytes(entry.path()) : "<directory>";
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
  area.file("NEW.ZIP", 0);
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
  area.file(hostile, 10);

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

// What the operator is told beside the DOS program's screen, on the built
// binary: the exit status, the cause of a failure and the warnings on
// standard error, the options before the DOS argument, a trial run, and
// the character set of redirected output.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/archive_description.h"
#include "platform/cp437.h"
#include "support/morval_process.h"
#include "support/sample_list.h"

namespace morval::e2e {
namespace {

using Files = std::map<std::string, std::string>;

// Our lines end as the host's text files do.
#ifdef _WIN32
const std::string kLineEnd = "\r\n";
#else
const std::string kLineEnd = "\n";
#endif

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Drive C is a scratch tree: MORVAL.CFG in CFG, the list in AREA.
struct Area {
  ScratchTree drive;
  std::map<std::string, std::string> environment{{"MORVAL_DRIVE_C", drive.root().string()},
                                                 {"LC_ALL", "C.UTF-8"}};
  std::filesystem::path workingDirectory = drive.path("AREA");

  Area(const std::string& config = sample::config(), const std::string& list = sample::list()) {
    if (!config.empty()) drive.write("CFG/MORVAL.CFG", config);
    if (!list.empty()) drive.write("AREA/ZKFILES.BBS", list);
    std::filesystem::create_directories(drive.path("AREA"));
    std::filesystem::create_directories(drive.path("CFG"));
  }
  RunOutcome run(std::vector<std::string> arguments, const std::string& keys) const {
    return runMorvalBinary({workingDirectory, arguments, environment, keys});
  }
  RunOutcome run(std::vector<std::string> arguments = {"C:\\CFG"}) const {
    return runMorvalBinary({workingDirectory, arguments, environment, ""});
  }
  Files areaFiles() const { return drive.filesIn("AREA"); }
  std::string host(const std::string& relative) const {
    return drive.path(relative).make_preferred().string();
  }
};

bool says(const RunOutcome& run, const std::string& text) {
  return run.errors.find(text) != std::string::npos;
}

// --- Failures: the status and the cause line ------------------------------

struct CauseCase {
  const char* name;
  std::string config;  // "" for none
  std::string list;    // "" for none
  std::vector<std::string> arguments;
  const char* dosPath;   // in the cause line
  const char* hostPath;  // relative to drive C, in the cause line
  std::string cause;     // in the cause line
  bool workingDirectoryOffDrives = false;
};

std::vector<CauseCase> causeCases() {
  std::string unixConfig = replaceAll(sample::config(), "\r\n", "\n");
  std::string unixList = replaceAll(sample::list(), "\r\n", "\n");
  std::string sixLines = sample::config().substr(0, sample::config().rfind("N\r\n"));
  std::vector<std::string> header = sample::header();
  return {
      {"NoConfigFile",
       "",
       sample::list(),
       {"C:\\CFG"},
       "C:\\CFG\\MORVAL.CFG",
       "CFG/MORVAL.CFG",
       "the file does not exist\n"},
      {"NoConfigDirectory",
       sample::config(),
       sample::list(),
       {"C:\\NOSUCH"},
       "C:\\NOSUCH\\MORVAL.CFG",
       "NOSUCH/MORVAL.CFG",
       "its directory does not exist"},
      {"ConfigOfSixLines",
       sixLines,
       sample::list(),
       {"C:\\CFG"},
       "C:\\CFG\\MORVAL.CFG",
       "CFG/MORVAL.CFG",
       "it holds only 6 lines; it needs seven values"},
      {"ConfigOfSixLinesBeforeItsEndMark",
       // What follows the 1Ah is no part of the file's data: its line ends do not
       // make the file one of Unix line ends.
       sixLines + "\x1A" + "\n\n\n\n\n\n\n\n",
       sample::list(),
       {"C:\\CFG"},
       "C:\\CFG\\MORVAL.CFG",
       "CFG/MORVAL.CFG",
       "it holds only 6 lines; it needs seven values"},
      {"ConfigWithUnixLineEnds",
       unixConfig,
       sample::list(),
       {"C:\\CFG"},
       "C:\\CFG\\MORVAL.CFG",
       "CFG/MORVAL.CFG",
       "Unix line ends (LF only)"},
      {"WidthBeyondSixteenBits",
       sample::config("Y", "40000"),
       sample::list(),
       {"C:\\CFG"},
       "C:\\CFG\\MORVAL.CFG",
       "CFG/MORVAL.CFG",
       "the width on line 6 must be at most 32767"},
      {"NoList",
       sample::config(),
       "",
       {"C:\\CFG"},
       "C:\\AREA\\ZKFILES.BBS",
       "AREA/ZKFILES.BBS",
       "the file does not exist"},
      {"ListWithUnixLineEnds",
       sample::config(),
       unixList,
       {"C:\\CFG"},
       "C:\\AREA\\ZKFILES.BBS",
       "AREA/ZKFILES.BBS",
       "Unix line ends (LF only)"},
      {"ListShorterThanTheHeader",
       sample::config("N"),
       sample::crlf({header.begin(), header.begin() + 5}),
       {"C:\\CFG"},
       "C:\\AREA\\ZKFILES.BBS",
       "AREA/ZKFILES.BBS",
       "it holds only 5 lines, fewer than the nine lines of the header"},
      {"InfoLineOverAnEntry",
       replaceAll(sample::config("N"), "\r\n8\r\n", "\r\n14\r\n"),
       sample::list(),
       {"C:\\CFG"},
       "C:\\AREA\\ZKFILES.BBS",
       "AREA/ZKFILES.BBS",
       "the info line would replace line 14, and line 10 above it is a file entry"},
      {"ListWithBytesAfterItsEndMark",
       sample::config(),
       // The first of two marks is where the data ends, and the line names it.
       sample::list() + "\x1A\x1A" + "MORE.ZIP       1,234  01-01-94 after the mark\r\n",
       {"C:\\CFG"},
       "C:\\AREA\\ZKFILES.BBS",
       "AREA/ZKFILES.BBS",
       "the file holds bytes after its end-of-file mark (1Ah at byte " +
           std::to_string(sample::list().size() + 1) + ")"},
      {"WorkingDirectoryOnNoDrive",
       sample::config(),
       sample::list(),
       {"C:\\CFG"},
       "ZKFILES.BBS",
       "",
       "is on no mapped drive (drive C: is ",
       true},
  };
}

// The case's name, not its bytes, in the test's listing.
void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

class OperatorCause : public ::testing::TestWithParam<CauseCase> {};

TEST_P(OperatorCause, EndsWithStatusOneAndSaysWhatFailedOnWhichFile) {
  const CauseCase& c = GetParam();
#ifdef _WIN32
  // A letter without a setting is the real drive: every directory is on one.
  if (c.workingDirectoryOffDrives) GTEST_SKIP() << "every directory is on a Windows drive";
#endif
  Area area(c.config, c.list);
  ScratchTree elsewhere;
  if (c.workingDirectoryOffDrives) area.workingDirectory = elsewhere.root();
  Files before = area.areaFiles();

  RunOutcome run = area.run(c.arguments);

  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("Either The MORVAL.CFG File Could Not Be Found"), std::string::npos);
  std::string cause = joinedLines(run.errors);
  EXPECT_EQ(cause.rfind("morval: ", 0), 0u) << run.errors;
  EXPECT_TRUE(says(run, std::string(" ") + c.dosPath + " (")) << run.errors;
  std::string hostPath = c.workingDirectoryOffDrives ? (elsewhere.root() / "ZKFILES.BBS").string()
                                                     : area.host(c.hostPath);
  EXPECT_TRUE(says(run, "(" + hostPath + ")")) << run.errors;
  EXPECT_NE(cause.find(replaceAll(c.cause, "\n", kLineEnd)), std::string::npos) << run.errors;
  // One cause, its further lines joined to it; hints on lines of their own.
  std::size_t lines = 0;
  for (std::size_t at = 0; at != std::string::npos && at < cause.size();) {
    lines += cause.compare(at, 14, "morval: hint: ") != 0;
    at = cause.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  EXPECT_EQ(lines, 1u) << run.errors;
  if (c.workingDirectoryOffDrives) {
    EXPECT_TRUE(says(run, elsewhere.root().string() + " is on")) << run.errors;
  }
  EXPECT_EQ(area.areaFiles().count("ZKFILES.BBS"), before.count("ZKFILES.BBS"));
}

INSTANTIATE_TEST_SUITE_P(Causes, OperatorCause, ::testing::ValuesIn(causeCases()),
                         [](const auto& tested) { return std::string(tested.param.name); });

#ifndef _WIN32
// Host names that fold to one DOS name: the cause names the file the run
// looked for, and the spelling on the way to the working directory is the
// one meant.
TEST(OperatorHostNames, AShortFormDirectoryIsNamedByItsRealPath) {
  Area area;
  std::filesystem::create_directories(area.drive.path("configuration"));
  RunOutcome run = area.run({"C:\\CONFIGUR.ATI"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(says(run, "reading C:\\CONFIGUR.ATI\\MORVAL.CFG (" +
                            area.host("configuration/MORVAL.CFG") + "): the file does not exist"))
      << run.errors;
}

// A standard output that takes nothing (a full disk) loses the program's
// lines, not the update: a warning, and the status of the run.
TEST(OperatorLog, AFailedStandardOutputIsAWarningAndTheRunStillCompletes) {
  Area area;
  std::string errors = area.drive.path("errors.txt").string();
  std::string command = "cd '" + area.workingDirectory.string() + "' && env -u COMSPEC " +
                        "MORVAL_DRIVE_C='" + area.drive.root().string() +
                        "' '" MORVAL_BINARY "' 'C:\\CFG' </dev/null >/dev/full 2>'" + errors + "'";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string said = fileBytes(errors);
  EXPECT_EQ(said.rfind("morval: writing standard output failed (No space left on device)", 0), 0u)
      << said;
  EXPECT_NE(said.find("4 files, 1,485,621 bytes; header line 8 updated"), std::string::npos);
  EXPECT_NE(area.drive.read("AREA/ZKFILES.BBS"), sample::list());
}

#ifndef _WIN32
// --json is for a pipe into jq whatever else is asked: a run, a trial (its
// report and the DOS lines go into the record), a check and a board.
TEST(OperatorLog, JsonOutputGoesStraightIntoJq) {
  if (std::system("command -v jq >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
  struct {
    const char* options;
    const char* filter;
    const char* answer;
  } cases[] = {
      {"-n -q --json", "[.type, .trial, .trialReport[0][0:10]]", "[\"area\",true,\"Trial run:\"]"},
      {"-n --json", "[.type, (.dosOutput | test(\"Working\")), (.trialReport | length > 0)]",
       "[\"area\",true,true]"},
      {"--check --json", "[.type, .outcome, .counts.staleHeader]", "[\"check\",\"out of step\",1]"},
      {"--json --area .", ".type", "\"area\"\n\"board\""},
      {"--json", "[.type, .outcome, .fileCount]", "[\"area\",\"updated\",4]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    Area area;
    std::string answer = area.drive.path("answer.txt").string();
    std::string command =
        "cd '" + area.workingDirectory.string() + "' && env -u COMSPEC " + "MORVAL_DRIVE_C='" +
        area.drive.root().string() + "' '" MORVAL_BINARY "' " + c.options +
        " 'C:\\CFG' </dev/null 2>/dev/null | jq -ce '" + c.filter + "' >'" + answer + "'";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << fileBytes(answer);
    EXPECT_EQ(fileBytes(answer), std::string(c.answer) + "\n");
  }
}
#endif

// A mistake at the command line gets its hint after the cause line.
TEST(OperatorHints, EachCommandLineMistakeGetsItsHint) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;  // "@" for the host path of CFG
    bool configHere;                     // a MORVAL.CFG in the working directory too
    const char* hint;
  } cases[] = {
      {"backslashes eaten by the shell",
       {"C:CFG"},
       false,
       "morval: hint: a shell takes the backslashes out of an unquoted argument"},
      {"a host path with drive C mapped", {"@"}, false, "morval: hint: MORVAL_DRIVE_C is set, so "},
      {"an option after the directory",
       {"C:\\CFG", "-n"},
       false,
       "morval: hint: options go before DIRECTORY"},
      {"MORVAL.CFG here, none given",
       {},
       true,
       "morval: hint: MORVAL.CFG is in the current directory: morval .\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Area area;
    if (c.configHere) area.drive.write("AREA/MORVAL.CFG", sample::config());
    std::vector<std::string> arguments = c.arguments;
    for (std::string& word : arguments)
      if (word == "@") word = area.host("CFG");
    RunOutcome run = area.run(arguments);
    EXPECT_EQ(run.exitCode, 1);
    std::size_t cause = run.errors.find("morval: reading ");
    EXPECT_EQ(cause, 0u) << run.errors;
    EXPECT_NE(run.errors.find(c.hint, cause), std::string::npos) << run.errors;
  }
  Area good;
  good.drive.write("AREA/MORVAL.CFG", sample::config());
  EXPECT_EQ(good.run().errors.find("hint:"), std::string::npos);
}

// MORVAL.CFG named itself stands for its directory, in any letters and
// with either slash, with a note that says so.
TEST(OperatorNotes, TheConfigurationFileNamedItselfNamesItsDirectory) {
  for (const std::string named : {"C:\\CFG\\MORVAL.CFG", "c:/cfg/morval.cfg"}) {
    Area area;
    RunOutcome run = area.run({named});
    EXPECT_EQ(run.exitCode, 0) << named << ": " << run.errors;
    EXPECT_NE(run.errors.find(named + " names the configuration file itself; its directory "),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(area.drive.read("AREA/ZKFILES.BBS"), sample::updatedList()) << named;
  }
}

// A run that waits for the area says so after a second, naming the
// process that holds it; a wait that runs out ends with status 4.
TEST(OperatorLockWait, AWaitIsSaidWithTheHoldersProcess) {
  Area area;
  int held = ::open(area.drive.path("AREA").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // this test is the other run
  area.environment["MORVAL_LOCK_WAIT"] = "1.5";
  RunOutcome run = area.run();
  ::close(held);
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.errors.rfind("morval: waiting for another run in this area (pid " +
                                 std::to_string(::getpid()) + ")\n",
                             0),
            0u)
      << run.errors;
  EXPECT_EQ(area.run().exitCode, 0);
}

TEST(OperatorHostNames, SiblingDirectoriesDifferingInCaseEachUpdateTheirOwnList) {
  Area area;
  std::vector<std::string> lines = sample::listLines();
  lines.pop_back();  // the lower-case one lists one file fewer
  for (const char* sibling : {"BBS/FILES", "BBS/files"}) {
    area.drive.write(std::string(sibling) + "/MORVAL.CFG", sample::config());
    area.drive.write(std::string(sibling) + "/ZKFILES.BBS",
                     sibling[4] == 'F' ? sample::list() : sample::crlf(lines));
  }
  for (const char* sibling : {"BBS/FILES", "BBS/files"}) {
    SCOPED_TRACE(sibling);
    area.workingDirectory = area.drive.path(sibling);
    RunOutcome run = area.run({"C:\\BBS\\FILES"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::string totals = sibling[4] == 'F' ? "1,485,621 Bytes In 4" : "437,045 Bytes In 3";
    EXPECT_NE(area.drive.read(std::string(sibling) + "/ZKFILES.BBS")
                  ->find("Contains " + totals + " Files"),
              std::string::npos);
    std::string other = sibling[4] == 'F' ? "BBS/files" : "BBS/FILES";
    EXPECT_TRUE(says(run, area.drive.path(other).string() + " is the same name to DOS as " +
                              area.drive.path(sibling).string() + ", which this run used"))
        << run.errors;
  }
}
#endif

TEST(OperatorExit, DosSettingGivesZeroOnEveryPath) {
  Area failing("", sample::list());
  failing.environment["MORVAL_EXIT"] = "dos";
  RunOutcome run = failing.run();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(says(run, "the file does not exist")) << run.errors;  // still said

  Area good;
  good.environment["MORVAL_EXIT"] = "dos";
  EXPECT_EQ(good.run().exitCode, 0);
}

TEST(OperatorExit, TheFatalReportEndsWithStatusThree) {
  Area area;
  area.environment["MORVAL_VIDEO"] = "mda";  // no page 2: the help screen fails too
  RunOutcome run = area.run({"C:\\CFG"}, "ab");
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_NE(run.output.find("Illegal function call in line"), std::string::npos);
  EXPECT_TRUE(says(run, "morval: the display has no page to keep the user's screen in"))
      << run.errors;

  Area oldDos;
  oldDos.environment["MORVAL_DOS_VERSION"] = "2.0";
  RunOutcome tooOld = oldDos.run();
  EXPECT_EQ(tooOld.exitCode, 3);
  EXPECT_EQ(
      tooOld.errors,
      "morval: the run ended with the fatal report \"Requires DOS 2.10 or later\"" + kLineEnd);
}

// --- Warnings on a run that succeeds ---------------------------------------

TEST(OperatorWarnings, EachValueReadOtherwiseThanMeantGetsOneLine) {
  const struct {
    std::string config;
    std::string warning;
  } cases[] = {
      {"\xBA\r\n\xBA\r\n8   <- line\r\nY\r\nY\r\n80\r\nN\r\n",
       "MORVAL.CFG line 3 holds \"8   <- line\", a number followed by text"},
      {"\xBA\r\n\xBA\r\n8\r\nY\r\nY\r\n80 wide\r\nN\r\n",
       "MORVAL.CFG line 6 holds \"80 wide\", a number followed by text"},
      {"\xE2\x95\x91\r\n\xBA\r\n8\r\nY\r\nY\r\n80\r\nN\r\n",
       "MORVAL.CFG line 1 holds the frame text \"\u2551\" in UTF-8; the info line shows its bytes "
       "as \"\u0393\u00F2\u00E6\""},
      {sample::config("Y", "40"), "MORVAL.CFG line 6 gives a width of 40, below the least of 56"},
      {"\xEF\xBB\xBF" + sample::config(), "MORVAL.CFG begins with a UTF-8 byte-order mark"},
      {sample::config("y"),
       "MORVAL.CFG line 4 holds \"y\", which is not read as Y: only a capital"},
      {sample::config("n"), "MORVAL.CFG line 5 holds \"n\", which is not read as N"},
      {"\xBA\r\n\xBA\r\n8\r\nY \r\nY\r\n80\r\nN\r\n",
       "MORVAL.CFG line 4 holds \"Y \", which is not read as Y"},
      {"\xBA\r\n\xBA\r\n8\r\nY\r\nY\t\r\n80\r\nN\r\n",
       "MORVAL.CFG line 5 holds \"Y\\t\", which is not read as Y"},
      {"\xBA\r\n\xBA\r\n8\r\nY\r\nY\r\n80\r\nY\t\r\n",
       "MORVAL.CFG line 7 holds \"Y\\t\", which is not read as Y"},
      {"\xBA\r\n\xBA\t\r\n8\r\nY\r\nY\r\n80\r\nN\r\n",
       "MORVAL.CFG line 2 holds a Tab, which the info line keeps as it is"},
  };
  for (const auto& c : cases) {
    Area area(c.config);
    RunOutcome run = area.run();
    EXPECT_EQ(run.exitCode, 0) << c.warning;
    EXPECT_NE(run.output.find(" Done ......"), std::string::npos);
    EXPECT_TRUE(says(run, "morval: " + c.warning)) << run.errors;
    EXPECT_EQ(area.drive.read("AREA/ZKFILES.BBS")->find("\xEF\xBB\xBF"), std::string::npos);
  }
  // Values the DOS program reads as they are give no warning.
  Area trimmed("\xBA\r\n\xBA\r\n8\r\nN\r\nY\r\n80\r\n  Y  \r\n");
  EXPECT_EQ(trimmed.run().errors.find("MORVAL.CFG"), std::string::npos);
}

// A log of runs tells each one's area and outcome: the summary line goes
// to standard error also when it is a file, naming the area by its host
// path, and it is the only line there.
TEST(OperatorLog, AGoodRunWritesItsSummaryLineNamingTheArea) {
  Area plain;
  RunOutcome run = plain.run();
  EXPECT_EQ(run.errors, "morval: " + plain.host("AREA") +
                            ": 4 files, 1,485,621 bytes; header line 8 updated" + kLineEnd);
  RunOutcome trial = plain.run({"-n", "C:\\CFG"});
  EXPECT_NE(trial.errors.find(plain.host("AREA") + ": 4 files"), std::string::npos);
  EXPECT_NE(trial.errors.find("would be updated (trial run, nothing written)"), std::string::npos);
}

// Every checked setting with a value it does not take: one warning line
// that names the setting, the value and what it takes, and the run goes
// on as without it.
TEST(OperatorWarnings, ASettingsValueItDoesNotTakeIsSaidAndIgnored) {
  const struct {
    const char* name;
    const char* value;
    const char* said;
  } cases[] = {
      {"MORVAL_DATE", "15.01.1994",
       "MORVAL_DATE=15.01.1994 is ignored (today's date is used): it takes a date of the form "
       "YYYY-MM-DD, such as 1994-01-15"},
      {"MORVAL_DATE", "1994-13-01", "MORVAL_DATE=1994-13-01 is ignored"},
      {"MORVAL_EXIT", "dso",
       "MORVAL_EXIT=dso is ignored (the exit status tells how the run ended): it takes dos"},
      {"MORVAL_HARD_LINKS", "refused",
       "MORVAL_HARD_LINKS=refused is ignored (a list with other names is updated with a "
       "warning): it takes refuse or warn"},
      {"MORVAL_LOCK_WAIT", "abc",
       "MORVAL_LOCK_WAIT=abc is ignored (the wait is 60 seconds): it takes a number of seconds"},
      {"MORVAL_LOCK_WAIT", "-1", "MORVAL_LOCK_WAIT=-1 is ignored"},
      {"MORVAL_CHARSET", "latin1",
       "MORVAL_CHARSET=latin1 is ignored (output is code page 437): it takes utf-8 or cp437"},
      {"MORVAL_VIDEO", "xga", "MORVAL_VIDEO=xga is ignored (vga is used): it takes mda, hercules"},
      {"MORVAL_DOS_VERSION", "six",
       "MORVAL_DOS_VERSION=six is ignored (the DOS version is the usual one): it takes a DOS "
       "version such as 3.30"},
      {"MORVAL_SYNC_LINES", "0",
       "MORVAL_SYNC_LINES=0 is ignored (a description has at most 10 lines): it takes a number of "
       "lines from 1 to 1000"},
      {"MORVAL_SYNC_LINES", "1001", "MORVAL_SYNC_LINES=1001 is ignored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    Area area;
    area.environment[c.name] = c.value;
    RunOutcome run = area.run();
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors.rfind(std::string("morval: ") + c.said, 0), 0u) << run.errors;
    EXPECT_EQ(area.drive.read("AREA/ZKFILES.BBS"), std::optional(sample::updatedList()));
  }
  // Values each setting takes, in any letter case where words are taken.
  const std::map<std::string, std::string> good = {
      {"MORVAL_DATE", "1994-01-15"}, {"MORVAL_LOCK_WAIT", "0.5"}, {"MORVAL_HARD_LINKS", "WARN"},
      {"MORVAL_CHARSET", "CP437"},   {"MORVAL_VIDEO", "EGA:43"},  {"MORVAL_DOS_VERSION", "3.30"},
      {"MORVAL_SYNC_LINES", "1000"}};
  Area area;
  for (const auto& [name, value] : good) area.environment[name] = value;
  RunOutcome run = area.run();
  EXPECT_EQ(run.errors.find("is ignored"), std::string::npos) << run.errors;
  for (const char* dos : {"dos", "DOS", "Dos"}) {
    Area failing("");
    failing.environment["MORVAL_EXIT"] = dos;
    RunOutcome ended = failing.run();
    EXPECT_EQ(ended.exitCode, 0) << dos;  // the help screen, status 0 as under DOS
    EXPECT_EQ(ended.errors.find("is ignored"), std::string::npos) << ended.errors;
  }
}

// --- Options ---------------------------------------------------------------

TEST(OperatorOptions, HelpAndVersionPrintAndTouchNothing) {
  for (const char* help : {"--help", "-h", "/?"}) {
    Area area;
    Files before = area.areaFiles();
    RunOutcome run = area.run({help, "C:\\CFG"});
    EXPECT_EQ(run.exitCode, 0) << help;
    EXPECT_EQ(run.output.rfind("Usage: morval [OPTION]... [--] [DIRECTORY]" + kLineEnd, 0), 0u)
        << help;
    for (const char* setting :
         {"MORVAL_EXIT=dos", "MORVAL_LOCK_WAIT=", "MORVAL_CHARSET=", "MORVAL_DATE=",
          "MORVAL_VIDEO=", "MORVAL_DRIVE_", "MORVAL_HARD_LINKS=", "MORVAL_DOS_VERSION=",
          "MORVAL_CHECK_IGNORE=", "COMSPEC=", "NO_COLOR", "Report bugs"})
      EXPECT_NE(run.output.find(setting), std::string::npos) << setting;
    EXPECT_NE(run.output.find("Exit status: 0"), std::string::npos);
    EXPECT_NE(run.output.find("; 4 another" + kLineEnd + "program was in the way"),
              std::string::npos);
    EXPECT_EQ(run.output.find("Working"), std::string::npos);
    EXPECT_EQ(area.areaFiles(), before);
  }
  for (const char* version : {"--version", "-V"}) {
    RunOutcome run = Area().run({version});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output.rfind("morval 1.0.0" + kLineEnd +
                                   "Copyright (C) 2026 The morval developers" + kLineEnd +
                                   "License MIT: <https://opensource.org/licenses/MIT>." + kLineEnd,
                               0),
              0u)
        << run.output;
    EXPECT_NE(run.output.find("There is NO WARRANTY"), std::string::npos);
  }
}

#ifndef _WIN32
// A COMSPEC that does not do the program's commands: a Unix shell, warned
// of before it runs, or a script that says it copied and did not. The run
// fails with the interpreter's own words, and leaves no file named NUL:.
TEST(OperatorCommandInterpreter, AFailingInterpreterIsToldAsSuch) {
  ScratchTree bin;
  bin.write("done.sh", "#!/bin/sh\nexit 0\n");
  bin.write("fails.sh", "#!/bin/sh\necho 'no such command' >&2\nexit 3\n");
  std::filesystem::permissions(bin.path("done.sh"), std::filesystem::perms::owner_all);
  std::filesystem::permissions(bin.path("fails.sh"), std::filesystem::perms::owner_all);
  const struct {
    std::string comspec;
    const char* warning;  // "" for none
    std::string cause;
  } cases[] = {
      {"/bin/sh", "COMSPEC=/bin/sh names a Unix shell, not a DOS command interpreter",
       "with COMSPEC=/bin/sh: it ended with exit status 127 and said \"/bin/sh: "},
      {bin.path("done.sh").string(), "",
       "it ended with exit status 0, but the copy was not made (the two files differ)"},
      {bin.path("fails.sh").string(), "",
       "it ended with exit status 3 and said \"no such command\"; COMSPEC must name a DOS "
       "command interpreter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comspec);
    Area area;
    area.environment["COMSPEC"] = c.comspec;
    RunOutcome run = area.run();
    EXPECT_EQ(run.exitCode, 1);
    std::string said = joinedLines(run.errors);
    if (*c.warning != '\0') {
      EXPECT_EQ(said.rfind(std::string("morval: ") + c.warning, 0), 0u) << said;
    }
    EXPECT_NE(said.find(" with COMSPEC=" + c.comspec + ": "), std::string::npos) << said;
    EXPECT_NE(said.find(c.cause), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(area.workingDirectory / "NUL:"));
    EXPECT_EQ(area.drive.read("AREA/ZKFILES.BBS"), std::optional(sample::list()));
  }
}

#endif

#ifndef _WIN32
// A help or version that a full disk did not take fails, as GNU tools do.
TEST(OperatorOptions, AHelpThatDidNotGoOutFails) {
  Area area;
  for (const char* option : {"--help", "--version"}) {
    RunRequest request{area.workingDirectory, {option}, area.environment, ""};
    request.inChild = [] {
      int full = ::open("/dev/full", O_WRONLY);
      if (full >= 0) ::dup2(full, 1);
    };
    RunOutcome run = runMorvalBinary(request);
    EXPECT_EQ(run.exitCode, 1) << option;
    EXPECT_TRUE(says(run, "morval: writing standard output failed: the ")) << run.errors;
  }
}
#endif

TEST(OperatorOptions, AnUnknownOptionIsAUsageErrorAndTwoDashesEndTheOptions) {
  Area area;
  Files before = area.areaFiles();
  RunOutcome wrong = area.run({"--frobnicate", "C:\\CFG"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_EQ(wrong.output, "");
  EXPECT_TRUE(says(wrong, "morval: unknown option --frobnicate")) << wrong.errors;
  EXPECT_FALSE(says(wrong, "hint:")) << wrong.errors;
  RunOutcome slip = area.run({"--dryrun", "C:\\CFG"});
  EXPECT_EQ(slip.exitCode, 2);
  EXPECT_EQ(slip.errors, "morval: unknown option --dryrun (try morval --help)" + kLineEnd +
                             "morval: hint: did you mean --dry-run?" + kLineEnd);
  EXPECT_EQ(area.areaFiles(), before);

  RunOutcome nought = area.run({"-nj", "0", "C:\\CFG"});
  EXPECT_EQ(nought.exitCode, 2);
  EXPECT_EQ(nought.errors, "morval: -j needs a number from 1 to 64" + kLineEnd);
  RunOutcome jobs = area.run({"-nqj4", "C:\\CFG"});
  EXPECT_EQ(jobs.exitCode, 0) << jobs.errors;
  EXPECT_TRUE(says(jobs, "morval: -j does nothing without --area or --areas-from")) << jobs.errors;
  EXPECT_EQ(area.areaFiles(), before);

  area.drive.write("-CFG/MORVAL.CFG", sample::config());
  RunOutcome dashed = area.run({"--", "C:\\-CFG"});
  EXPECT_EQ(dashed.exitCode, 0) << dashed.errors;
  EXPECT_NE(dashed.output.find(" Done ......"), std::string::npos);
}

// --- A trial run -------------------------------------------------------------

// A trial's report is the operator's text: in UTF-8 with CR LF line ends
// after the DOS lines of a redirected output (the Windows host writes it
// in those lines' form, code page 437 with CR LF).
std::string inReport(const std::string& cp437) {
#ifdef _WIN32
  return cp437;
#else
  return cp437TextToUtf8(cp437);
#endif
}

TEST(OperatorTrialRun, ShowsWhatARealRunWouldChangeAndChangesNothing) {
  // Blank lines for the clean-up to drop and dates with a leading zero.
  std::vector<std::string> lines = sample::listLines();
  lines.insert(lines.begin() + 10, "");
  lines.insert(lines.begin() + 12, "   ");
  lines.push_back(sample::entry("OLD.ZIP", "1,000", "01-02-91", "an old one"));
  std::string list = sample::crlf(lines);
  Area area(sample::config(), list);
  Files before = area.areaFiles();

  RunOutcome trial = area.run({"--dry-run", "C:\\CFG"});

  EXPECT_EQ(area.areaFiles(), before);  // the list byte for byte, and no work file
  EXPECT_EQ(trial.exitCode, 0);
  std::size_t done = trial.output.find(" Done ......\r\n\r\n");
  ASSERT_NE(done, std::string::npos) << trial.output;
  std::string report = trial.output.substr(done);
  EXPECT_NE(report.find("Trial run: nothing was written."), std::string::npos) << report;
  EXPECT_NE(report.find(inReport("  info line: \xAF"
                                 "Dirrectory Contains 1,486,621 Bytes In 5 Files.\xAE \r\n")),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("  clean-up: 2 blank lines dropped, 1 date changed"), std::string::npos)
      << report;
  EXPECT_NE(report.find(inReport("  line 8 before: " + sample::framed("  (totals go here)"))),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(inReport("  line 8 after:  " + sample::infoLine("1,486,621", "5"))),
            std::string::npos)
      << report;

  RunOutcome real = area.run({"C:\\CFG"});
  EXPECT_EQ(real.exitCode, 0);
  EXPECT_EQ(real.output, trial.output.substr(0, done + 16));  // the same screens and lines
  EXPECT_NE(area.areaFiles(), before);

  Area failing("", list);
  EXPECT_EQ(failing.run({"-n", "C:\\CFG"}).exitCode, 1);  // the status a real run gives
}

// What a trial can see without writing ends it as it ends the real run:
// the same status and the same cause line, and the closing line says that
// nothing was written.
TEST(OperatorTrialRun, FailsWithTheStatusAndCauseOfTheRealRun) {
  const struct {
    const char* name;
    std::string config;
    std::string list;  // "" for none
    bool readOnlyList;
  } cases[] = {
      {"a read-only list", sample::config(), sample::list(), true},
      {"bytes after the end mark", sample::config(),
       sample::list() + "\x1A" + "MORE.ZIP       1,234  01-01-94 after the mark\r\n", false},
      {"a missing list", sample::config(), "", false},
      {"a width too large for a line", sample::config("Y", "32767"), sample::list(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Area area(c.config, c.list);
    namespace fs = std::filesystem;
    if (c.readOnlyList) fs::permissions(area.drive.path("AREA/ZKFILES.BBS"), fs::perms::owner_read);
    Files before = area.areaFiles();
    RunOutcome ends[2];
    ends[1] = area.run({"--dry-run", "C:\\CFG"});
    EXPECT_EQ(area.areaFiles(), before);
    ends[0] = area.run({"C:\\CFG"});
    if (c.readOnlyList)
      fs::permissions(area.drive.path("AREA/ZKFILES.BBS"), fs::perms::owner_write,
                      fs::perm_options::add);
    EXPECT_EQ(ends[1].exitCode, 1);
    EXPECT_EQ(ends[1].exitCode, ends[0].exitCode);
    // The real run also names the work file it leaves, at the end of its
    // cause or on the cause's next line; the trial leaves none.
    std::string real = ends[0].errors;
    if (std::size_t line = real.find("morval: the work file "); line != std::string::npos)
      real.erase(line, real.find('\n', line) + 1 - line);
    if (std::size_t note = real.find("; the work file "); note != std::string::npos)
      real.erase(note, real.find_first_of("\r\n", note) - note);
    EXPECT_EQ(ends[1].errors, real);
    EXPECT_NE(ends[1].output.find("Trial run: nothing was written. A real run would fail"),
              std::string::npos)
        << ends[1].output;
  }
}

// --- Character set of redirected output ---------------------------------------

TEST(OperatorCharset, RedirectedOutputIsCodePage437UnlessUtf8IsAskedFor) {
  Area cp437;
  RunOutcome bytes = cp437.run();
  EXPECT_NE(bytes.output.find("\xC9\xCD\xCD"), std::string::npos);

  Area utf8;
  utf8.environment["MORVAL_CHARSET"] = "utf-8";
  RunOutcome run = utf8.run();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("\r\n\u2554\u2550\u2550"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\u00BBDirrectory Contains 1,485,621 Bytes In 4 Files.\u00AB \r\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("\xC9\xCD"), std::string::npos);
  EXPECT_EQ(utf8.drive.read("AREA/ZKFILES.BBS"), cp437.drive.read("AREA/ZKFILES.BBS"));
}

// A build without libarchive has no --sync: it says so, with a usage
// error's status, and touches nothing. (A build with it is tested in
// list_sync_e2e_test.)
TEST(OperatorSide, ABuildWithoutArchivesRefusesSyncAsAUsageError) {
  if (kArchivesReadable) GTEST_SKIP() << "this build reads archives";
  Area area;
  Files before = area.areaFiles();
  RunOutcome run = area.run({"--sync", "C:\\CFG"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(says(run, "--sync is not available in this build")) << run.errors;
  EXPECT_EQ(area.areaFiles(), before);
}

// A directory named with an escape sequence, a CR and an LF reaches the
// cause line and the lines of a run over many areas with each shown as a C
// escape, so that no line the sysop reads is cleared or forged.
TEST(OperatorCause, AHostileNameIsShownEscapedOnEveryLine) {
  ScratchTree drive;
  const std::string hostile = "EVIL\x1b[2J\r\nFORGED";
  const std::string shown = "EVIL\\033[2J\\r\\nFORGED";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string says;
  } cases[] = {
      // The DOS command tail ends at the CR.
      {"one run", {"C:\\" + hostile}, "reading C:\\EVIL\\033[2J\\MORVAL.CFG"},
      {"many areas",
       {"--area", (drive.root() / hostile).string()},
       (drive.root() / shown).string() + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOutcome run = runMorvalBinary(
        {drive.root(), c.arguments, {{"MORVAL_DRIVE_C", drive.root().string()}}, ""});
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    // Only whole lines, each the program's own (Windows ends them CR LF).
    std::string lines = sample::replaceAll(run.errors, "\r\n", "\n");
    EXPECT_EQ(lines.find_first_of("\x1b\r"), std::string::npos) << run.errors;
    EXPECT_EQ(lines.find("\nFORGED"), std::string::npos) << run.errors;
  }
}

}  // namespace
}  // namespace morval::e2e

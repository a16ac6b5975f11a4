// The list updater run as a user runs it: the built binary in the list's
// directory, MORVAL.CFG on a scratch drive C, standard input from /dev/null
// and standard output to a file. Each run checks the list's final bytes,
// the files left in its directory and every byte printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/morval_process.h"

namespace morval::e2e {
namespace {

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

// Code page 437.
const std::string kBar = "\xBA";

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string padded(const std::string& t, std::size_t width) {
  return t.size() >= width ? t : t + std::string(width - t.size(), ' ');
}

std::string rightAligned(const std::string& t, std::size_t width) {
  return t.size() >= width ? t : std::string(width - t.size(), ' ') + t;
}

// --- What the program prints, each line ending CR LF -------------------

std::string bannerOutput() {
  return crlfLines({
      " ",
      "\xC9" + repeated("\xCD", 43) + "\xBB",
      kBar + "       ZK MORVAL  Directory Totaler        " + kBar,
      kBar + "    and zkfiles header update facility.    " + kBar,
      kBar + "    Runs natively on Linux and Windows,    " + kBar,
      kBar + "    its DOS results kept byte for byte.    " + kBar,
      "\xC8" + repeated("\xCD", 43) + "\xBC",
      "",
      " Working...",
  });
}

std::string infoOutput(const std::string& infoText) { return crlfLines({" ", infoText}); }

std::string doneOutput() { return crlfLines({" ", " Done ......", ""}); }

// With standard input at its end the first key wait ends the program.
std::string helpOutput() {
  return crlfLines({
      "",
      "  Either The MORVAL.CFG File Could Not Be Found",
      "     Or It Is Incorrect. Please Read The Docs.",
      "",
      "   Press Any Key For A Brief Help Screen",
  });
}

// --- Lists and configurations ------------------------------------------

std::string infoText(const std::string& bytes, const std::string& files) {
  return "  \xAF"
         "Dirrectory Contains " +
         bytes + " Bytes In" + files + " Files.\xAE ";
}

std::string datedInfoText(const std::string& bytes, const std::string& files,
                          const std::string& date) {
  return "  \xAF"
         "Dirrectory Contains " +
         bytes + " Bytes In" + files + " Files. Updated " + date + "\xAE";
}

// The body is the text without its leading blanks, cut or padded to the
// line length less four.
std::string framed(const std::string& info, int lineLength, const std::string& left = kBar,
                   const std::string& right = "") {
  std::string body = info.substr(info.find_first_not_of(' '));
  std::size_t width = static_cast<std::size_t>(lineLength - 4);
  body = padded(body, width).substr(0, width);
  return left + "  " + body + right;
}

// Name in columns 1-12, size right-aligned in 14-21 with its thousands
// separator in column 18, date from column 24, then the description.
std::string entry(const std::string& name, int size, const std::string& date,
                  const std::string& description) {
  std::string digits = std::to_string(size);
  std::size_t split = digits.size() > 3 ? digits.size() - 3 : 0;
  std::string high = digits.substr(0, split);
  std::string low = digits.substr(split);
  return padded(name, 12) + " " + rightAligned(high, 4) + (high.empty() ? " " : ",") +
         rightAligned(low, 3) + "  " + date + " " + description;
}

const Lines kHeader = {
    "#1 The Lost Byte BBS", "#2 File area 3",   "#3", "#4", "#5", "#6", "#7",
    "#8 old info line",     "#9 end of header",
};

Lines joined(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Lines firstLines(const Lines& lines, std::size_t count) {
  return Lines(lines.begin(), lines.begin() + static_cast<long>(count));
}

Lines listOf(const Lines& entries) { return joined(kHeader, entries); }

// The header with line 8 replaced by the framed info line.
Lines updatedList(const std::string& framedLine, const Lines& entries) {
  Lines list = firstLines(kHeader, 7);
  list.push_back(framedLine);
  list.push_back(kHeader[8]);
  return joined(list, entries);
}

Lines config(const std::string& infoLine, const std::string& stripBlanks,
             const std::string& stripZeros, const std::string& lineLength,
             const std::string& addDate = "N", const std::string& left = kBar,
             const std::string& right = "") {
  return {left, right, infoLine, stripBlanks, stripZeros, lineLength, addDate};
}

const Lines kSampleConfig = config("8", "Y", "Y", "80");
const Lines kNoCleanupConfig = config("8", "N", "N", "80");

// The sample that the help screen shows, comments and all.
const Lines kAnnotatedSample = {
    "           " + kBar + "     <- Left Hand Graphic Character",
    "                 <- Right Hand Graphic Character",
    "           8     <- Line In ZKFILES.BBS To Update",
    "           Y     <- Strip Blank Lines In ZKFILES.BBS",
    "           Y     <- Strip Leading Zeroes In Dates",
    "           80    <- Length Of Line Being Updated",
    "           N     <- Add Update Date To Info Line",
};

const std::string kBig = entry("ARJ241A.EXE", 12345, "07-16-93", "ARJ archiver");
const std::string kBigUnzeroed = entry("ARJ241A.EXE", 12345, " 7-16-93", "ARJ archiver");
const std::string kSmall = entry("FV144.ZIP", 999, "01-05-92", "Archive lister");
const std::string kSmallUnzeroed = entry("FV144.ZIP", 999, " 1-05-92", "Archive lister");

// One line of this length fits in the text storage, but a pass still
// holds the line it read last while it reads the next one, so two in a
// row do not.
const std::string kLongLine = entry("LONG.ZIP", 1000, "01-01-94", std::string(19800, 'x'));
const std::string kTwoLongLines = crlfLines(listOf({kLongLine, kLongLine}));

// --- Running ------------------------------------------------------------

struct Area {
  ScratchTree drive;  // drive C
  std::map<std::string, std::string> environment{{"MORVAL_DRIVE_C", drive.root().string()}};

  void writeConfig(const Lines& lines, const std::string& where = "MORVAL.CFG") const {
    drive.write(where, crlfLines(lines));
  }
  void writeList(const std::string& bytes) const { drive.write("AREA/ZKFILES.BBS", bytes); }

  RunOutcome run(const Lines& arguments = {}, const std::string& keys = "") const {
    std::filesystem::create_directories(drive.path("AREA"));
    return runMorvalBinary({drive.path("AREA"), arguments, environment, keys});
  }
  Files areaFiles() const { return drive.filesBesideLock("AREA"); }
};

// --- Runs that update the list --------------------------------------------

struct UpdateCase {
  const char* name;
  Lines config;
  Lines list;
  Lines expectedList;
  std::string info;
  std::map<std::string, std::string> environment = {};
};

const UpdateCase kUpdateCases[] = {
    {"SampleConfigStripsBlankLinesAndDateZeros", kSampleConfig, listOf({kBig, "", kSmall, "    "}),
     updatedList(framed(infoText("13,344", " 2"), 80), {kBigUnzeroed, kSmallUnzeroed}),
     infoText("13,344", " 2")},
    // Blank lines after the header count as entries when they stay.
    {"BothOptionsNLeaveTheLinesAlone", kNoCleanupConfig, listOf({kBig, "", kSmall}),
     updatedList(framed(infoText("13,344", " 3"), 80), {kBig, "", kSmall}),
     infoText("13,344", " 3")},
    {"OptionsNeitherYNorNCopyUnchanged", config("8", "y", "Y ", "80"),
     listOf({kBig, "", kSmall + "   "}),
     updatedList(framed(infoText("13,344", " 3"), 80), {kBig, "", kSmall + "   "}),
     infoText("13,344", " 3")},
    {"StripBlankLinesKeepsTabsAndTrailingBlanks", config("8", "Y", "N", "80"),
     listOf({kBig, "", "   ", "\t", kSmall + "  "}),
     updatedList(framed(infoText("13,344", " 3"), 80), {kBig, "\t", kSmall + "  "}),
     infoText("13,344", " 3")},
    // 23 characters stay as read; 24 with a zero there lose it; 100 are cut
    // at column 80 and lose their trailing blanks.
    {"DateRuleByLineLength", config("8", "N", "Y", "80"),
     listOf({"SHORT.TXT       1,000  ", "ZERO.TXT        2,000  0",
             padded(entry("LONG.ZIP", 3000, "09-09-99", "Long description"), 80) +
                 padded("BEYOND COLUMN 80", 20),
             "   "}),
     updatedList(framed(infoText("6,000", " 4"), 80),
                 {"SHORT.TXT       1,000  ", "ZERO.TXT        2,000   ",
                  entry("LONG.ZIP", 3000, " 9-09-99", "Long description"), "   "}),
     infoText("6,000", " 4")},
    // Continuation lines are not entries, but a size in their columns counts.
    {"ContinuationLinesAddSizesNotEntries", kSampleConfig,
     listOf({kBig, std::string(13, ' ') + "   1,500  second disk", kSmall,
             std::string(32, ' ') + "| more about it"}),
     updatedList(framed(infoText("14,844", " 2"), 80),
                 {kBigUnzeroed, std::string(13, ' ') + "   1,500  second disk", kSmallUnzeroed,
                  std::string(32, ' ') + "| more about it"}),
     infoText("14,844", " 2")},
    {"ExactlyNineLines", kSampleConfig, kHeader, updatedList(framed(infoText("0", " 0"), 80), {}),
     infoText("0", " 0")},
    {"MarkerUnderTheInfoLineIsDropped", kNoCleanupConfig,
     joined(firstLines(kHeader, 8), {kBar + "  D", kSmall}),
     joined(firstLines(kHeader, 7), {framed(infoText("999", " 1"), 80), kSmall}),
     infoText("999", " 1")},
    {"MarkerWithMoreTextIsKept", kNoCleanupConfig,
     joined(firstLines(kHeader, 8), {kBar + "  Downloads", kSmall}),
     joined(firstLines(kHeader, 7),
            {framed(infoText("999", " 1"), 80), kBar + "  Downloads", kSmall}),
     infoText("999", " 1")},
    // Eight lines are copied before the info line; line 9 is the old one.
    {"InfoLineNumberEightAndAHalf", config("8.5", "N", "N", "80"), listOf({kSmall, kBig}),
     joined(firstLines(kHeader, 8), {framed(infoText("13,344", " 2"), 80), kSmall, kBig}),
     infoText("13,344", " 2")},
    // Past the header region the info line is counted like any entry.
    {"InfoLineAfterTheHeaderRegion", config("11", "N", "N", "80"),
     listOf({"  more of the header", "  and more", entry("B.ZIP", 5000, "01-01-94", "b")}),
     listOf({"  more of the header", framed(infoText("5,000", " 3"), 80),
             entry("B.ZIP", 5000, "01-01-94", "b")}),
     infoText("5,000", " 3")},
    {"LineLengthTenBecomesFiftySix", config("8", "N", "N", "10", "N", kBar, kBar), listOf({kSmall}),
     updatedList(framed(infoText("999", " 1"), 56, kBar, kBar), {kSmall}), infoText("999", " 1")},
    {"LineLengthRoundsHalfDown", config("8", "N", "N", "80.5", "N", kBar, kBar), listOf({kSmall}),
     updatedList(framed(infoText("999", " 1"), 80, kBar, kBar), {kSmall}), infoText("999", " 1")},
    {"LineLengthRoundsHalfUp", config("8", "N", "N", "81.5", "N", kBar, kBar), listOf({kSmall}),
     updatedList(framed(infoText("999", " 1"), 82, kBar, kBar), {kSmall}), infoText("999", " 1")},
    {"LineLength15000Fits", config("8", "N", "N", "15000"), listOf({kSmall}),
     updatedList(framed(infoText("999", " 1"), 15000), {kSmall}), infoText("999", " 1")},
    {"DatedInfoLine",
     config("8", "N", "N", "80", " Y "),
     listOf({kSmall}),
     updatedList(framed(datedInfoText("999", " 1", "03/05/01"), 80), {kSmall}),
     datedInfoText("999", " 1", "03/05/01"),
     {{"MORVAL_DATE", "2001-03-05"}}},
    // The least width keeps its 56: the date is cut off the framed line.
    {"DatedInfoLineAtTheLeastWidth",
     config("8", "N", "N", "56", "Y"),
     listOf({kBig}),
     updatedList(framed(datedInfoText("12,345", " 1", "12/31/99"), 56), {kBig}),
     datedInfoText("12,345", " 1", "12/31/99"),
     {{"MORVAL_DATE", "1999-12-31"}}},
    {"OneLongLineFits", config("8", "Y", "N", "80"), listOf({kSmall, kLongLine}),
     updatedList(framed(infoText("1,999", " 2"), 80), {kSmall, kLongLine}),
     infoText("1,999", " 2")},
    // A comment after value 3 shifts every later value: the options are
    // neither "Y" nor "N", the length reads as 0 and becomes 56.
    {"AnnotatedSampleShiftsTheLaterValues", kAnnotatedSample, listOf({kBig, "", kSmall}),
     updatedList(framed(infoText("13,344", " 3"), 56, kBar + "     <- Left Hand Graphic Character",
                        "<- Right Hand Graphic Character"),
                 {kBig, "", kSmall}),
     infoText("13,344", " 3")},
};

void PrintTo(const UpdateCase& c, std::ostream* out) { *out << c.name; }

class E2eListUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(E2eListUpdate, RewritesTheListAndLeavesNoWorkFiles) {
  const UpdateCase& c = GetParam();
  Area area;
  area.environment.insert(c.environment.begin(), c.environment.end());
  area.writeConfig(c.config);
  area.writeList(crlfLines(c.list));

  RunOutcome outcome = area.run();

  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, bannerOutput() + infoOutput(c.info) + doneOutput());
  EXPECT_EQ(area.areaFiles(), (Files{{"ZKFILES.BBS", crlfLines(c.expectedList)}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, E2eListUpdate, ::testing::ValuesIn(kUpdateCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// --- Runs that end on the help screen ------------------------------------

struct FailureCase {
  const char* name;
  std::optional<Lines> config;      // none: no MORVAL.CFG
  std::optional<std::string> list;  // none: no ZKFILES.BBS
  Files areaAfter;                  // every file in the list's directory afterwards
  std::optional<std::string> infoPrinted = std::nullopt;  // before the failure
};

const std::string kSmallList = crlfLines(listOf({kSmall}));
// Twelve lines, none of them a file entry.
const std::string kTwelveLines = crlfLines(listOf({"        | a", "        | b", "        | c"}));

const FailureCase kFailureCases[] = {
    {"NoConfigFile", std::nullopt, kSmallList, {{"ZKFILES.BBS", kSmallList}}},
    {"SixLineConfig", firstLines(kSampleConfig, 6), kSmallList, {{"ZKFILES.BBS", kSmallList}}},
    {"LineLengthBeyondSixteenBits",
     config("8", "Y", "Y", "40000"),
     kSmallList,
     {{"ZKFILES.BBS", kSmallList}}},
    // The text storage runs out while the info line is framed: the lines
    // copied so far stay in MORVAL.TMP.
    {"LineLength20000",
     config("8", "N", "N", "20000"),
     kSmallList,
     {{"ZKFILES.BBS", kSmallList}, {"MORVAL.TMP", crlfLines(firstLines(kHeader, 7))}},
     infoText("999", " 1")},
    // The line after the old info line is missing.
    {"ListOfExactlyInfoLineNumberLines",
     config("12", "N", "N", "80"),
     kTwelveLines,
     {{"ZKFILES.BBS", kTwelveLines},
      {"MORVAL.TMP", crlfLines(joined(listOf({"        | a", "        | b"}),
                                      {framed(infoText("0", " 0"), 80)}))}},
     infoText("0", " 0")},
    // The info line may replace only a header line: nothing is written.
    {"InfoLineNumberZeroIsRefused",
     config("0", "N", "N", "80"),
     kSmallList,
     {{"ZKFILES.BBS", kSmallList}}},
    {"InfoLineOverAnEntryIsRefused",
     config("10", "Y", "Y", "80"),
     kSmallList,
     {{"ZKFILES.BBS", kSmallList}}},
    {"EmptyList", kSampleConfig, "", {{"ZKFILES.BBS", ""}, {"BUILD.ZK", ""}}},
    {"MissingList", kSampleConfig, std::nullopt, {}},
    {"MissingListWithoutCleanup", kNoCleanupConfig, std::nullopt, {}},
    // A list that ends inside the header region is refused before the
    // clean-up's copy replaces it; the copy is left behind.
    {"ListShorterThanTheHeader",
     kSampleConfig,
     crlfLines(joined(firstLines(kHeader, 7), {""})),
     {{"ZKFILES.BBS", crlfLines(joined(firstLines(kHeader, 7), {""}))},
      {"BUILD.ZK", crlfLines(firstLines(kHeader, 7))}}},
    {"TwoLongLinesInARowDuringTheCleanUp",
     config("8", "Y", "N", "80"),
     kTwoLongLines,
     {{"ZKFILES.BBS", kTwoLongLines}, {"BUILD.ZK", crlfLines(listOf({kLongLine}))}}},
    {"TwoLongLinesInARowDuringTheTotals",
     kNoCleanupConfig,
     kTwoLongLines,
     {{"ZKFILES.BBS", kTwoLongLines}, {"MORVAL.TMP", crlfLines({"1000"})}}},
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class E2eHelpScreen : public ::testing::TestWithParam<FailureCase> {};

TEST_P(E2eHelpScreen, EndsWithTheListAsTheLastCopyLeftIt) {
  const FailureCase& c = GetParam();
  Area area;
  if (c.config) area.writeConfig(*c.config);
  if (c.list) area.writeList(*c.list);

  RunOutcome outcome = area.run();

  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exitCode, 1);  // the help screen
  std::string info = c.infoPrinted ? infoOutput(*c.infoPrinted) : "";
  EXPECT_EQ(outcome.output, bannerOutput() + info + helpOutput());
  EXPECT_EQ(area.areaFiles(), c.areaAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, E2eHelpScreen, ::testing::ValuesIn(kFailureCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The second page, after the first key, up to the line that the end of
// the run prints once the user's screen is back.
std::string helpSecondPage() {
  Lines page = {
      "", "    Syntax = Morval C:\\", "              Where C:\\ Is the Path To Morval.cfg    ",
      "", "    Sample Morval.cfg",    "",
  };
  page.insert(page.end(), kAnnotatedSample.begin(), kAnnotatedSample.end());
  page.insert(page.end(), {"", "   Press Any Key To Return To System.", ""});
  return crlfLines(page);
}

TEST(E2eHelpScreen, TwoKeysGoThroughBothPages) {
  Area area;
  area.writeList(kSmallList);

  RunOutcome outcome = area.run({}, "ab");

  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exitCode, 1);  // the help screen
  EXPECT_EQ(outcome.output, bannerOutput() + helpOutput() + helpSecondPage());
  EXPECT_EQ(area.areaFiles(), (Files{{"ZKFILES.BBS", kSmallList}}));
}

// --- Where MORVAL.CFG is looked for --------------------------------------

struct ConfigPlace {
  const char* name;
  Lines arguments;
  std::string configFile;  // on the scratch drive C
  bool driveD = false;     // DRIVE_D of the scratch tree is drive D
};

const ConfigPlace kConfigPlaces[] = {
    {"NoArgument", {}, "MORVAL.CFG"},
    {"RootInSmallLetters", {"c:\\"}, "MORVAL.CFG"},
    {"DriveAlone", {"C:"}, "MORVAL.CFG"},
    {"LetterAlone", {"C"}, "MORVAL.CFG"},
    {"Directory", {"c:\\bbs\\cfg"}, "BBS/CFG/MORVAL.CFG"},
    {"DirectoryOnAnotherDrive", {"d:\\util"}, "DRIVE_D/UTIL/MORVAL.CFG", true},
    // Only drive C's root is rewritten: D:\ gives D:\\MORVAL.CFG, which DOS
    // still opens in the root.
    {"RootOfAnotherDrive", {"d:\\"}, "DRIVE_D/MORVAL.CFG", true},
};

void PrintTo(const ConfigPlace& c, std::ostream* out) { *out << c.name; }

class E2eConfigLocation : public ::testing::TestWithParam<ConfigPlace> {};

TEST_P(E2eConfigLocation, ReadsTheFileTheArgumentNames) {
  const ConfigPlace& c = GetParam();
  Area area;
  if (c.driveD) area.environment["MORVAL_DRIVE_D"] = area.drive.path("DRIVE_D").string();
  area.writeConfig(kNoCleanupConfig, c.configFile);
  area.writeList(kSmallList);

  RunOutcome outcome = area.run(c.arguments);

  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, bannerOutput() + infoOutput(infoText("999", " 1")) + doneOutput());
  EXPECT_EQ(area.drive.read("AREA/ZKFILES.BBS"),
            crlfLines(updatedList(framed(infoText("999", " 1"), 80), {kSmall})));
}

INSTANTIATE_TEST_SUITE_P(Cases, E2eConfigLocation, ::testing::ValuesIn(kConfigPlaces),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(E2eConfigLocation, MissingDirectoryShowsTheHelpScreen) {
  Area area;
  area.writeConfig(kNoCleanupConfig);
  area.writeList(kSmallList);

  RunOutcome outcome = area.run({"C:\\NOWHERE"});

  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.output, bannerOutput() + helpOutput());
  EXPECT_EQ(area.areaFiles(), (Files{{"ZKFILES.BBS", kSmallList}}));
}

// --- The example area shipped with the program ---------------------------

TEST(E2eExampleArea, UpdatesToTheExpectedList) {
  Area area;
  area.drive.write("MORVAL.CFG", sourceFile("examples/area/MORVAL.CFG"));
  area.writeList(sourceFile("examples/area/ZKFILES.BBS"));

  RunOutcome outcome = area.run();

  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output,
            bannerOutput() + infoOutput(infoText("3,971,416", " 28")) + doneOutput());
  EXPECT_EQ(area.areaFiles(),
            (Files{{"ZKFILES.BBS", sourceFile("examples/expected/ZKFILES.BBS")}}));
}

}  // namespace
}  // namespace morval::e2e

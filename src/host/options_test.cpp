#include "host/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace morval {
namespace {

HostOptions parse(std::vector<const char*> words) {
  words.insert(words.begin(), "morval");
  return parseHostOptions(static_cast<int>(words.size()), words.data());
}

TEST(HostOptionsTest, OptionsComeBeforeTheDosArgumentAndEndAtItOrAtTwoDashes) {
  HostOptions plain = parse({"C:\\BBS\\CFG"});
  EXPECT_FALSE(plain.help || plain.version || plain.trial || plain.wrong);
  EXPECT_EQ(plain.dosWords, std::vector<std::string>{"C:\\BBS\\CFG"});

  HostOptions trial = parse({"-n", "C:\\CFG", "--help"});
  EXPECT_TRUE(trial.trial);
  EXPECT_FALSE(trial.help);  // after the DOS argument it is the argument's
  EXPECT_EQ(trial.dosWords, (std::vector<std::string>{"C:\\CFG", "--help"}));

  HostOptions dashed = parse({"--dry-run", "--", "-DIR"});
  EXPECT_TRUE(dashed.trial);
  EXPECT_FALSE(dashed.wrong);
  EXPECT_EQ(dashed.dosWords, std::vector<std::string>{"-DIR"});

  HostOptions check = parse({"-c", "--json", "C:\\CFG"});
  EXPECT_TRUE(check.check && check.json && !check.trial);
  EXPECT_EQ(check.dosWords, std::vector<std::string>{"C:\\CFG"});
  EXPECT_TRUE(parse({"--check"}).check);

  for (const char* help : {"--help", "-h", "/?"}) EXPECT_TRUE(parse({help}).help) << help;
  for (const char* version : {"--version", "-V"}) EXPECT_TRUE(parse({version}).version);
  EXPECT_EQ(parse({"-"}).dosWords, std::vector<std::string>{"-"});
  EXPECT_TRUE(parse({}).dosWords.empty());
}

TEST(HostOptionsTest, ADosArgumentNamingMorvalCfgItselfNamesItsDirectory) {
  struct Case {
    std::vector<const char*> words;
    std::vector<std::string> dosWords;
    const char* note;  // nullptr: no note, the words as given
  } cases[] = {
      {{"C:\\BBS\\CFG\\MORVAL.CFG"},
       {"C:\\BBS\\CFG\\"},
       "C:\\BBS\\CFG\\MORVAL.CFG names the configuration file itself; its directory "
       "C:\\BBS\\CFG is used"},
      {{"c:/bbs/morval.cfg"}, {"c:/bbs/"}, "c:/bbs/morval.cfg names"},
      {{"C:\\My", "BBS\\Morval.Cfg"}, {"C:\\My", "BBS\\"}, "C:\\My BBS\\Morval.Cfg names"},
      {{"C:\\MORVAL.CFG"}, {"C:\\"}, "its directory C:\\ is used"},
      {{"C:MORVAL.CFG"}, {"C:"}, "its directory C: is used"},
      {{"MORVAL.CFG"}, {"."}, "its directory . is used"},
      {{"C:\\OLDMORVAL.CFG"}, {"C:\\OLDMORVAL.CFG"}, nullptr},
      {{"C:\\CFG\\MORVAL.CFGX"}, {"C:\\CFG\\MORVAL.CFGX"}, nullptr},
      {{"C:\\CFG"}, {"C:\\CFG"}, nullptr},
  };
  for (const Case& c : cases) {
    HostOptions options = parse(c.words);
    EXPECT_EQ(options.dosWords, c.dosWords) << c.words.back();
    EXPECT_EQ(options.configFileGiven.has_value(), c.note != nullptr) << c.words.back();
    std::string note = c.note ? configFileNote(options) : "";
    EXPECT_NE(note.find(c.note ? c.note : ""), std::string::npos) << note;
  }
}

TEST(HostOptionsTest, AreasJobsQuietAndJson) {
  HostOptions board =
      parse({"-q", "--json", "--area", "a", "--area=b c", "--areas-from", "-", "-j", "4", "C:\\"});
  EXPECT_TRUE(board.quiet && board.json && board.manyAreas());
  EXPECT_EQ(board.areas, (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(board.areasFrom, "-");
  EXPECT_EQ(board.jobs, 4);
  EXPECT_EQ(board.dosWords, std::vector<std::string>{"C:\\"});
  EXPECT_FALSE(board.wrong);
  EXPECT_FALSE(parse({"C:\\"}).manyAreas());
  EXPECT_EQ(parse({}).jobs, 1);
}

// Every form a GNU user types names the same options.
TEST(HostOptionsTest, CombinedShortOptionsValuesAndAbbreviations) {
  struct Form {
    std::vector<const char*> words;
    bool trial, quiet, check;
    int jobs;
    std::vector<std::string> areas;
    std::vector<std::string> dosWords;
  } forms[] = {
      {{"-nq"}, true, true, false, 1, {}, {}},
      {{"-qnc", "C:\\"}, true, true, true, 1, {}, {"C:\\"}},
      {{"-qj4", "--area=a"}, false, true, false, 4, {"a"}, {}},
      {{"-qj", "4", "--area", "a"}, false, true, false, 4, {"a"}, {}},
      {{"--jobs=64", "--area", "a"}, false, false, false, 64, {"a"}, {}},
      {{"--jobs", "2", "--area", "-x"}, false, false, false, 2, {"-x"}, {}},
      {{"--dry", "--qu", "--ch"}, true, true, true, 1, {}, {}},
      {{"--job=3", "--area", "a"}, false, false, false, 3, {"a"}, {}},
      {{"-n", "--", "-q", "C:\\"}, true, false, false, 1, {}, {"-q", "C:\\"}},
      {{"--", "--"}, false, false, false, 1, {}, {"--"}},
      {{"-n", "C:\\", "-q"}, true, false, false, 1, {}, {"C:\\", "-q"}},
      {{"-", "-n"}, false, false, false, 1, {}, {"-", "-n"}},
  };
  for (const Form& f : forms) {
    HostOptions got = parse(f.words);
    SCOPED_TRACE(testing::PrintToString(f.words));
    EXPECT_FALSE(got.wrong) << got.wrong->line;
    EXPECT_EQ(got.trial, f.trial);
    EXPECT_EQ(got.quiet, f.quiet);
    EXPECT_EQ(got.check, f.check);
    EXPECT_EQ(got.jobs, f.jobs);
    EXPECT_EQ(got.areas, f.areas);
    EXPECT_EQ(got.dosWords, f.dosWords);
  }
  EXPECT_EQ(parse({"--areas=list.txt"}).areasFrom, "list.txt");
  EXPECT_TRUE(parse({"-n", "/?", "C:\\"}).help);
  EXPECT_FALSE(parse({"--", "/?"}).help);
}

TEST(HostOptionsTest, AWrongCommandLineSaysWhatIsAllowed) {
  const std::string tryHelp = " (try morval --help)";
  struct Refused {
    std::vector<const char*> words;
    std::string word, line;
  } refused[] = {
      {{"-x", "C:\\"}, "-x", "unknown option -x" + tryHelp},
      {{"-nxq"}, "-x", "unknown option -x" + tryHelp},
      {{"--dryrun"}, "--dryrun", "unknown option --dryrun" + tryHelp},
      {{"--chek=1"}, "--chek", "unknown option --chek" + tryHelp},
      {{"--a", "x"}, "--a", "option --a is ambiguous: --area or --areas-from" + tryHelp},
      {{"--json=yes"}, "--json", "option --json takes no value" + tryHelp},
      {{"--area"}, "--area", "--area needs a directory"},
      {{"--area="}, "--area", "--area needs a directory"},
      {{"--areas-from"},
       "--areas-from",
       "--areas-from needs a file name (\"-\" for standard input)"},
      {{"-j", "0"}, "-j", "-j needs a number from 1 to 64"},
      {{"-j", "65"}, "-j", "-j needs a number from 1 to 64"},
      {{"-jx"}, "-j", "-j needs a number from 1 to 64"},
      {{"-j"}, "-j", "-j needs a number from 1 to 64"},
      {{"--jobs"}, "--jobs", "-j needs a number from 1 to 64"},
      {{"--jobs=4x"}, "--jobs", "-j needs a number from 1 to 64"},
  };
  for (const Refused& r : refused) {
    HostOptions got = parse(r.words);
    ASSERT_TRUE(got.wrong) << r.line;
    EXPECT_EQ(got.wrong->word, r.word);
    EXPECT_EQ(got.wrong->line, r.line);
    EXPECT_TRUE(got.dosWords.empty());
  }
}

TEST(HostOptionsTest, JobsWithoutAreasIsAWarning) {
  EXPECT_EQ(
      optionWarnings(parse({"-j", "4", "C:\\"})),
      std::vector<std::string>{"-j does nothing without --area or --areas-from: one area is run"});
  EXPECT_TRUE(optionWarnings(parse({"-j4", "--area", "a"})).empty());
  EXPECT_TRUE(optionWarnings(parse({"C:\\"})).empty());
}

// The help names every option of the table, by each of its names.
TEST(HostOptionsTest, TheHelpNamesEveryOption) {
  std::string help = usageText();
  for (const OptionNames& option : hostOptionNames()) {
    EXPECT_NE(help.find("--" + std::string(option.longName)), std::string::npos);
    if (option.shortName != 0) {
      EXPECT_NE(help.find(std::string("-") + option.shortName + ","), std::string::npos);
    }
  }
}

TEST(HostOptionsTest, ExitStatusOfEachEndAndTheDosSetting) {
  EXPECT_EQ(exitStatusOf(RunEnd::completed, false, false), 0);
  EXPECT_EQ(exitStatusOf(RunEnd::trapped, false, false), 1);
  EXPECT_EQ(exitStatusOf(RunEnd::trapped, true, false), 4);
  EXPECT_EQ(exitStatusOf(RunEnd::fatal, false, false), 3);
  for (RunEnd end : {RunEnd::completed, RunEnd::trapped, RunEnd::fatal})
    for (bool inTheWay : {false, true}) EXPECT_EQ(exitStatusOf(end, inTheWay, true), 0);
}

}  // namespace
}  // namespace morval

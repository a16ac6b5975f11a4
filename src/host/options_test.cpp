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
  EXPECT_EQ(parse({"-x", "C:\\"}).wrong, "-x");
  EXPECT_EQ(parse({"--dryrun"}).wrong, "--dryrun");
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

  EXPECT_EQ(parse({"-j8"}).jobs, 8);
  EXPECT_EQ(parse({"--jobs=2"}).jobs, 2);
  EXPECT_EQ(parse({"--areas-from=list.txt"}).areasFrom, "list.txt");
  EXPECT_FALSE(parse({"C:\\"}).manyAreas());
  EXPECT_EQ(parse({}).jobs, 1);

  struct Refused {
    std::vector<const char*> words;
    const char* wrong;
  } refused[] = {
      {{"--area"}, "--area"}, {{"--area="}, "--area="}, {{"--areas-from"}, "--areas-from"},
      {{"-j", "0"}, "-j 0"},  {{"-j", "x"}, "-j x"},    {{"-jx"}, "-jx x"},
      {{"--jobs"}, "--jobs"}, {{"--areax"}, "--areax"},
  };
  for (const Refused& r : refused) EXPECT_EQ(parse(r.words).wrong, r.wrong) << r.wrong;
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

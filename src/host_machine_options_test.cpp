#include "host_machine_options.h"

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

  for (const char* help : {"--help", "-h", "/?"}) EXPECT_TRUE(parse({help}).help) << help;
  for (const char* version : {"--version", "-V"}) EXPECT_TRUE(parse({version}).version);
  EXPECT_EQ(parse({"-x", "C:\\"}).wrong, "-x");
  EXPECT_EQ(parse({"--dryrun"}).wrong, "--dryrun");
  EXPECT_EQ(parse({"-"}).dosWords, std::vector<std::string>{"-"});
  EXPECT_TRUE(parse({}).dosWords.empty());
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

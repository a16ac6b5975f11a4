#include "host/operator_hints.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morval {
namespace {

// Each mistake gets its one hint, and only when the run failed at
// MORVAL.CFG; a sound command line gets none.
TEST(OperatorHintsTest, EachMistakeGetsItsHint) {
  const struct {
    const char* name;
    HintFacts facts;
    std::vector<std::string> hints;  // each as the start of its hint
  } cases[] = {
      {"backslashes eaten by the shell",
       {{"C:BBSCFG"}, false, true, false},
       {"a shell takes the backslashes out"}},
      {"a drive-relative path is no slip", {{"C:"}, false, true, false}, {}},
      {"a host path with drive C mapped",
       {{"/srv/bbs/cfg"}, true, true, false},
       {"MORVAL_DRIVE_C is set, so /srv/bbs/cfg is taken below"}},
      {"a host path with drive C the root", {{"/srv/bbs/cfg"}, false, true, false}, {}},
      {"an option after the directory",
       {{"C:\\CFG", "--dry-run"}, false, true, false},
       {"options go before DIRECTORY"}},
      {"MORVAL.CFG here but not looked for here",
       {{}, false, true, true},
       {"MORVAL.CFG is in the current directory: morval ."}},
      {"two mistakes at once",
       {{"C:CFG", "-n"}, false, true, false},
       {"options go before DIRECTORY"}},
      {"a run that failed elsewhere", {{"C:BBSCFG"}, true, false, true}, {}},
      // cmd keeps backslashes, has "/x" options and double quotes.
      {"cmd: an option after the directory",
       {{"C:\\My BBS\\CFG", "-j", "4"}, false, true, false, true},
       {"options go before DIRECTORY, as in morval --dry-run \"C:\\CFG\""}},
      {"cmd: a slash option after the directory",
       {{"C:\\CFG", "/n"}, false, true, false, true},
       {"options go before DIRECTORY"}},
      {"cmd: a slash option before the directory",
       {{"/n", "C:\\CFG"}, false, true, false, true},
       {"/n is no option of morval: its options are written with -"}},
      {"cmd: a drive path is no eaten one", {{"C:BBSCFG"}, false, true, false, true}, {}},
      {"cmd: a slash word with drive C mapped", {{"/srv/bbs/cfg"}, true, true, false, true}, {}},
      {"cmd: MORVAL.CFG here", {{}, false, true, true, true}, {"MORVAL.CFG is in the current"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> hints = hintsAfterFailure(c.facts);
    ASSERT_EQ(hints.size(), c.hints.size());
    for (std::size_t i = 0; i < hints.size(); ++i) EXPECT_EQ(hints[i].rfind(c.hints[i], 0), 0u);
  }
}

// Parts not on the disk take the letters typed; parts on it keep theirs.
TEST(OperatorHintsTest, AHostPathIsSpeltAsTyped) {
  std::string here = std::filesystem::temp_directory_path().string();
  const struct {
    std::string hostPath;
    std::vector<std::string> typed;
    std::string shown;
  } cases[] = {
      {here + "/NOCFG/MORVAL.CFG", {here + "/nocfg"}, here + "/nocfg/MORVAL.CFG"},
      {here + "/NOCFG/MORVAL.CFG", {"C:\\My\\NoCfg"}, here + "/NoCfg/MORVAL.CFG"},
      {here + "/BBS/CFG/MORVAL.CFG", {"c:\\bbs\\cfg"}, here + "/bbs/cfg/MORVAL.CFG"},
      {here + "/NOCFG/MORVAL.CFG", {}, here + "/NOCFG/MORVAL.CFG"},
      {here + "/NOCFG/MORVAL.CFG", {"other"}, here + "/NOCFG/MORVAL.CFG"},
  };
  for (const auto& c : cases) EXPECT_EQ(spelledAsTyped(c.hostPath, c.typed), c.shown);
}

TEST(OperatorHintsTest, AnUnknownOptionCloseToAKnownOneIsNamed) {
  EXPECT_EQ(optionHint("--dryrun"), "did you mean --dry-run?");
  EXPECT_EQ(optionHint("--dry_run"), "did you mean --dry-run?");
  EXPECT_EQ(optionHint("--hlep"), "did you mean --help?");
  EXPECT_EQ(optionHint("--verison"), "did you mean --version?");
  EXPECT_EQ(optionHint("--chek"), "did you mean --check?");
  EXPECT_EQ(optionHint("--jsn"), "did you mean --json?");
  EXPECT_EQ(optionHint("--quite"), "did you mean --quiet?");
  EXPECT_EQ(optionHint("--area-from"), "did you mean --areas-from?");
  EXPECT_EQ(optionHint("--jbos"), "did you mean --jobs?");
  EXPECT_EQ(optionHint("--frobnicate"), std::nullopt);
  EXPECT_EQ(optionHint("-x"), std::nullopt);
}

}  // namespace
}  // namespace morval

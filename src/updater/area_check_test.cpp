#include "updater/area_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morval {
namespace {

std::vector<std::string> kindsAndNames(const std::vector<Finding>& findings) {
  std::vector<std::string> seen;
  for (const Finding& finding : findings)
    seen.push_back(std::to_string(static_cast<int>(finding.kind)) + " " + finding.name +
                   (finding.other ? " / " + *finding.other : ""));
  return seen;
}

ListReading listOf(std::vector<ListedEntry> entries) {
  ListReading list;
  list.entries = std::move(entries);
  return list;
}

TEST(AreaComparisonTest, EntriesFindFilesByLettersInAnyCaseOrByTheShortFormOfALongName) {
  ListReading list = listOf({{"foo.zip", 10, 3}, {"VERYLONG.NAM", 11, 4}, {"README.", 12, 1}});
  std::vector<AreaFile> area{{"FOO.ZIP", "FOO.ZIP", 3},
                             {"readme", "readme", 1},
                             {"verylongname.txt", "verylongname.txt", 4}};
  EXPECT_EQ(kindsAndNames(compareListWithArea(list, area, {})),
            (std::vector<std::string>{"4 verylongname.txt / VERYLONG.NAM"}));
}

TEST(AreaComparisonTest, AnEntryTakesTheFileOfItsOwnLettersBeforeAShortForm) {
  ListReading list = listOf({{"ABCDEFGH.IJK", 10, 5}});
  std::vector<AreaFile> area{{"ABCDEFGH.IJK", "ABCDEFGH.IJK", 5},
                             {"abcdefghijk", "abcdefghijk", 9}};
  std::vector<Finding> findings = compareListWithArea(list, area, {});
  EXPECT_EQ(kindsAndNames(findings),
            (std::vector<std::string>{"1 abcdefghijk", "4 abcdefghijk / ABCDEFGH.IJK",
                                      "5 abcdefghijk / ABCDEFGH.IJK"}));
  // The same where the long name comes first in byte order.
  std::vector<AreaFile> longFirst{{"ABCDEFGHIJK", "ABCDEFGHIJK", 9},
                                  {"abcdefgh.ijk", "abcdefgh.ijk", 5}};
  EXPECT_EQ(kindsAndNames(compareListWithArea(list, longFirst, {})),
            (std::vector<std::string>{"1 ABCDEFGHIJK", "4 ABCDEFGHIJK / ABCDEFGH.IJK",
                                      "5 abcdefgh.ijk / ABCDEFGHIJK"}));
}

TEST(AreaComparisonTest, OwnFilesScratchFilesAndSettingNamesAreNeverUnlisted) {
  std::vector<AreaFile> area{
      {"zkfiles.bbs", "zkfiles.bbs", 9}, {"MORVAL.CFG", "MORVAL.CFG", 1},
      {"BUILD.ZK", "BUILD.ZK", 0},       {"MORVAL.TMP", "MORVAL.TMP", 0},
      {"MORVAL.LCK", "MORVAL.LCK", 0},   {".morval-copy.Ab12Cd", ".morval-copy.Ab12Cd", 0},
      {"Files.Bbs", "Files.Bbs", 2},     {"OTHER.TXT", "OTHER.TXT", 2}};
  EXPECT_EQ(kindsAndNames(compareListWithArea(listOf({}), area, {"FILES.BBS"})),
            (std::vector<std::string>{"1 OTHER.TXT"}));
}

TEST(AreaComparisonTest, ANameWithoutDosBytesIsNoDosNameAndFindsNoEntry) {
  std::vector<AreaFile> area{{"\xE2\x82\xAC.TXT", std::nullopt, 2}};
  EXPECT_EQ(kindsAndNames(compareListWithArea(listOf({}), area, {})),
            (std::vector<std::string>{"1 \xE2\x82\xAC.TXT", "4 \xE2\x82\xAC.TXT"}));
}

TEST(AreaComparisonTest, TheDosNameAFindingGivesIsUtf8) {
  // caf\u00e9 as the host names it (UTF-8) and as DOS bytes (code page 437).
  std::vector<AreaFile> area{{"caf\xC3\xA9_longname", "caf\x82_longname", 2},
                             {"caf\xC3\xA9_longnamex", "caf\x82_longnamex", 3}};
  std::vector<Finding> findings = compareListWithArea(listOf({}), area, {});
  EXPECT_EQ(kindsAndNames(findings),
            (std::vector<std::string>{"1 caf\xC3\xA9_longname", "1 caf\xC3\xA9_longnamex",
                                      "4 caf\xC3\xA9_longname / CAF\xC3\xA9_LON.GNA",
                                      "4 caf\xC3\xA9_longnamex / CAF\xC3\xA9_LON.GNA",
                                      "5 caf\xC3\xA9_longnamex / caf\xC3\xA9_longname"}));
  ASSERT_EQ(findings.size(), 5u);
  EXPECT_EQ(findings[4].dosName, "CAF\xC3\xA9_LON.GNA");
}

TEST(AreaComparisonTest, EntryNamesEndAtTheFirstBlankOrWhereAGluedSizeBegins) {
  EXPECT_EQ(entryName("FOO.ZIP      12,345  01-02-93 a file"), "FOO.ZIP");
  EXPECT_EQ(entryName("LONGNAME.ZIP1234,567 01-02-93"), "LONGNAME.ZIP");
  EXPECT_EQ(entryName("A_VERY_LONG_NAME.ZIP 12"), "A_VERY_LONG_NAME.ZIP");
  EXPECT_EQ(entryName(" indented text"), "");
}

}  // namespace
}  // namespace morval

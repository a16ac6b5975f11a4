#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace morval {
namespace {

TEST(DosNamesTest, ShortFormFoldsLikeATypedPart) {
  struct Case {
    const char* host;
    const char* shortForm;
  } cases[] = {
      {"zkfiles.bbs", "ZKFILES.BBS"},     {"readme", "README"},
      {"abcdefgh", "ABCDEFGH"},           {"abcdefghi", "ABCDEFGH.I"},
      {"fileareas_long", "FILEAREA.S_L"}, {"verylongname.txt", "VERYLONG.NAM"},
      {"abcdefgh.text", "ABCDEFGH.TEX"},  {"Mixed.Cs", "MIXED.CS"},
      {"archive.tar.gz", "ARCHIVE.TAR"},  {"\x84rger.txt", "\x84RGER.TXT"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortDosName(c.host), c.shortForm) << c.host;
}

TEST(DosNamesTest, OnlyEightDotThreeNamesWithoutRefusedBytesAreDosFileNames) {
  struct Case {
    const char* name;
    bool dos;
  } cases[] = {
      {"ZKFILES.BBS", true},  {"readme.txt", true},
      {"README", true},       {"A.B", true},
      {"\x84RGER.TXT", true}, {"ABCDEFGHI.TXT", false},
      {"FILE.TEXT", false},   {"ARCHIVE.TAR.GZ", false},
      {".PROFILE", false},    {"README.", false},
      {"MY FILE.TXT", false}, {"A+B.TXT", false},
      {"A;B", false},         {"WHAT?.TXT", false},
      {"TAB\tX.TXT", false},  {"CON.TXT", false},
      {"nul", false},         {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isDosFileName(c.name), c.dos) << c.name;
}

TEST(DosNamesTest, HostNamesAnswerByLettersOrShortForm) {
  EXPECT_EQ(matchDosName("ZKFILES.BBS", "zkfiles.bbs"), NameMatch::sameLetters);
  EXPECT_EQ(matchDosName("ZKFILES.BBS", "ZkFiles.Bbs"), NameMatch::sameLetters);
  EXPECT_EQ(matchDosName("FILEAREA.S_L", "fileareas_long"), NameMatch::shortForm);
  EXPECT_EQ(matchDosName("README.", "readme"), NameMatch::sameLetters);
  EXPECT_EQ(matchDosName("ZKFILES.BBS", "zkfiles.bb"), NameMatch::none);
  EXPECT_EQ(matchDosName("ZKFILES.BB", "zkfiles.bbs"), NameMatch::none);
  // Only a-z fold: other bytes must be the same.
  EXPECT_EQ(matchDosName("\x84RGER", "\x8ERGER"), NameMatch::none);
}

TEST(DosNamesTest, PathsSplitAtEitherSeparator) {
  DosPath full = splitDosPath("c:\\BBS//FILES/ZKFILES.BBS\\");
  EXPECT_EQ(full.drive, 2);
  EXPECT_TRUE(full.fromRoot);
  EXPECT_EQ(full.parts, (std::vector<std::string>{"BBS", "FILES", "ZKFILES.BBS"}));

  DosPath relative = splitDosPath("D:BUILD.ZK");
  EXPECT_EQ(relative.drive, 3);
  EXPECT_FALSE(relative.fromRoot);
  EXPECT_EQ(relative.parts, (std::vector<std::string>{"BUILD.ZK"}));

  DosPath bare = splitDosPath("MORVAL.TMP");
  EXPECT_EQ(bare.drive, -1);
  EXPECT_FALSE(bare.fromRoot);

  EXPECT_TRUE(splitDosPath("C:\\").parts.empty());
  EXPECT_EQ(splitDosPath("1:\\X").drive, 26);  // no such drive
}

TEST(DosNamesTest, OnlyDosDeviceNamesOpenDevices) {
  for (const char* device : {"C:\\NUL", "C:\\AREA\\nul.txt", "D:CON", "C:\\LPT1.PRN", "CLOCK$"})
    EXPECT_TRUE(namesDosDevice(device)) << device;
  for (const char* file : {"C:\\ZKFILES.BBS", "C:\\NULL", "C:\\", "C:\\COM5", "LPT"})
    EXPECT_FALSE(namesDosDevice(file)) << file;
}

TEST(DosNamesTest, ForbiddenNameBytes) {
  for (char c : std::string_view("\"+,:;<=>[]|\x01\x1f", 13))
    EXPECT_TRUE(isForbiddenInDosName(c)) << int(c);
  EXPECT_TRUE(isForbiddenInDosName('\0'));
  // Wildcards, switches, separators and bytes above 7Fh are not the name rule's to refuse.
  for (char c : std::string_view("*?/\\.-_~ \x80\xff"))
    EXPECT_FALSE(isForbiddenInDosName(c)) << int(c);
}

TEST(DosNamesTest, WildcardsAnywhereInAName) {
  for (const char* name : {"*.BBS", "ZKFILES.B?S", "A*", "?"})
    EXPECT_TRUE(holdsDosWildcard(name)) << name;
  for (const char* name : {"ZKFILES.BBS", "", "A[1]"}) EXPECT_FALSE(holdsDosWildcard(name)) << name;
}

TEST(DosNamesTest, DotPartsResolveAndTellAClimbAboveTheRoot) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> resolved;
    bool aboveRoot;
  } cases[] = {
      {{"A", ".", "B"}, {"A", "B"}, false},
      {{"A", "B", "..", "C"}, {"A", "C"}, false},
      {{"A", "..", ".."}, {}, true},
      {{"..", "A"}, {"A"}, true},  // the climb is told, and the rest still resolved
      {{"A.", "...", ".A"}, {"A.", "...", ".A"}, false},  // only "." and ".." are dot parts
  };
  for (const Case& c : cases) {
    ResolvedParts resolved = resolveDotParts(c.given);
    EXPECT_EQ(resolved.parts, c.resolved);
    EXPECT_EQ(resolved.aboveRoot, c.aboveRoot);
  }
}

}  // namespace
}  // namespace morval

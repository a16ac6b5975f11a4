// The built morval.exe used as a Windows sysop uses it: the directory on
// the command line quoted the ways cmd and its Tab completion write it, the
// cause lines in UTF-8 with CR LF in a redirected file, the reasons Windows
// itself has for refusing a file, the help in Windows's words, and an area
// deeper than the old 260-character limit.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "support/run_morval.h"
#include "support/sample_list.h"

namespace morval::e2e {
namespace {

// Drive C is a scratch tree with MORVAL.CFG in BBS\CFG and in My BBS\CFG;
// the list is in AREA.
struct WindowsArea {
  ScratchTree drive;
  std::filesystem::path area = drive.path("AREA");
  std::map<std::string, std::string> environment{{"MORVAL_DRIVE_C", drive.root().string()}};

  WindowsArea() {
    drive.write("BBS/CFG/MORVAL.CFG", sample::config());
    drive.write("My BBS/CFG/MORVAL.CFG", sample::config());
    drive.write("AREA/ZKFILES.BBS", sample::list());
  }
  // The words are the command line after the program's name, as typed.
  RunOutcome run(const std::string& typed) const {
    return runMorvalBinary({area, {typed}, environment, ""});
  }
};

bool isUtf8WithCrLf(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  return decodeUtf8(text).has_value();
}

TEST(WindowsUser, EveryWayOfWritingTheDirectoryReachesOneConfiguration) {
  const char* typed[] = {
      "C:\\BBS\\CFG",
      "\"C:\\BBS\\CFG\"",
      "C:\\BBS\\CFG\\",
      "\"C:\\BBS\\CFG\\\"",
      "C:/BBS/CFG",
      "\"C:/BBS/CFG\"",
      "\"C:\\My BBS\\CFG\"",
      "\"C:\\My BBS\"\\CFG",
      "C:\\My BBS\\CFG",
      "-n \"C:\\BBS\\CFG\\\"",
      "\"-n\" \"C:\\My BBS\\CFG\"",
      "c:\\bbs\\cfg",
  };
  for (const char* line : typed) {
    WindowsArea area;
    RunOutcome run = area.run(line);
    ASSERT_TRUE(run.exited) << line;
    EXPECT_EQ(run.exitCode, 0) << line << ": " << run.errors;
    EXPECT_NE(run.output.find(" Done ......"), std::string::npos) << line;
    bool trial = std::string(line).find("-n") != std::string::npos;
    EXPECT_EQ(area.drive.read("AREA/ZKFILES.BBS"), trial ? sample::list() : sample::updatedList())
        << line;
  }
}

TEST(WindowsUser, AQuoteLeftInTheNameIsSaidToBeOne) {
  WindowsArea area;
  RunOutcome run = area.run("C:\\BBS\\\"CFG\"");  // \" is a quote in the name
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.errors.find("the name holds a double quote"), std::string::npos) << run.errors;
  EXPECT_EQ(area.drive.read("AREA/ZKFILES.BBS"), sample::list());
}

TEST(WindowsUser, ACauseLineWithACodePage437PathIsUtf8WithCrLfInAFile) {
  WindowsArea area;
  // K\u00c4SE is the DOS directory K\x8eSE; it is not there.
  RunOutcome run = area.run("C:\\K\xc3\x84SE");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(isUtf8WithCrLf(run.errors)) << run.errors;
  EXPECT_NE(run.errors.find("reading C:\\K\xc3\x84SE\\MORVAL.CFG ("), std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find("\\K\xc3\x84SE\\MORVAL.CFG): its directory does not exist"),
            std::string::npos)
      << run.errors;
}

// Windows's own reasons, told in its words, the list kept each time; a
// list another program holds open is another program in the way (status
// 4), whether it shares nothing or all but its removal.
TEST(WindowsUser, TheCauseIsWhatWindowsRefused) {
  const struct {
    const char* name;
    std::string typed;
    std::function<HANDLE(const std::filesystem::path& list)> plant;
    const char* cause;
    int status = 1;
  } cases[] = {
      {"held, sharing nothing", "C:\\BBS\\CFG",
       [](const std::filesystem::path& list) {
         return CreateFileW(list.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr);
       },
       "reading C:\\AREA\\ZKFILES.BBS", 4},
      {"held, sharing reads and writes", "C:\\BBS\\CFG",
       [](const std::filesystem::path& list) {
         return CreateFileW(list.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
       },
       "replacing C:\\AREA\\ZKFILES.BBS", 4},
      {"a directory", "C:\\BBS\\CFG",
       [](const std::filesystem::path& list) {
         std::filesystem::remove(list);
         std::filesystem::create_directory(list);
         return INVALID_HANDLE_VALUE;
       },
       ": it is a directory, not a file"},
      {"read-only", "C:\\BBS\\CFG",
       [](const std::filesystem::path& list) {
         SetFileAttributesW(list.wstring().c_str(), FILE_ATTRIBUTE_READONLY);
         return INVALID_HANDLE_VALUE;
       },
       ": the file has the read-only attribute (attrib -r removes it)"},
      {"an unmapped drive", "Q:\\CFG",
       [](const std::filesystem::path&) { return INVALID_HANDLE_VALUE; },
       "reading Q:\\CFG\\MORVAL.CFG: drive Q: does not exist"},
  };
  for (const auto& c : cases) {
    WindowsArea area;
    area.environment["MORVAL_DRIVE_Q"] = "";
    std::filesystem::path list = area.drive.path("AREA/ZKFILES.BBS");
    HANDLE held = c.plant(list);
    RunOutcome run = area.run(c.typed);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    EXPECT_EQ(run.exitCode, c.status) << c.name << ": " << run.errors;
    EXPECT_NE(run.errors.find(c.cause), std::string::npos) << c.name << ": " << run.errors;
    if (held != INVALID_HANDLE_VALUE) {
      EXPECT_NE(run.errors.find(": another program has the file open"), std::string::npos)
          << run.errors;
      EXPECT_NE(run.errors.find("; run again later"), std::string::npos) << run.errors;
      EXPECT_EQ(area.drive.read("AREA/ZKFILES.BBS"), sample::list());
    }
    SetFileAttributesW(list.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST(WindowsUser, TheHelpSpeaksOfWindowsDrivesAndNeedsNoComspec) {
  RunOutcome run = WindowsArea().run("/?");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(isUtf8WithCrLf(run.output));
  EXPECT_EQ(run.output.find("C: is /"), std::string::npos);
  EXPECT_EQ(run.output.find("morval(1)"), std::string::npos);
  EXPECT_NE(run.output.find("not needed: the copies over the list are the"), std::string::npos);
  EXPECT_NE(run.output.find("as SUBST"), std::string::npos);
}

// A drive whose directory is over 300 characters deep: past what Windows
// gives a path without the long-path prefix. (The area itself is the
// working directory, which wine keeps below 260 characters.)
TEST(WindowsUser, FilesDeeperThan300CharactersAreReadAndNamed) {
  WindowsArea area;
  std::string deep = "DEEP";
  for (int level = 0; level < 30; ++level) deep += "/DIRECTORY" + std::to_string(level);
  area.drive.write(deep + "/CFG/MORVAL.CFG", sample::config());
  std::string root = area.drive.path(deep).make_preferred().string();
  ASSERT_GT(root.size(), 300u);
  area.environment["MORVAL_DRIVE_D"] = root;

  RunOutcome run = area.run("D:\\CFG");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(area.drive.read("AREA/ZKFILES.BBS"), sample::updatedList());

  RunOutcome missing = area.run("D:\\NOCFG");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.errors.find("(" + root + "\\NOCFG\\MORVAL.CFG): its directory does not exist"),
            std::string::npos)
      << missing.errors;
}

}  // namespace
}  // namespace morval::e2e

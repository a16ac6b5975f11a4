// The built morval.exe used as a Windows sysop uses it: the directory on
// the command line quoted the ways cmd and its Tab completion write it, the
// cause lines in UTF-8 with CR LF in a redirected file, the reasons Windows
// itself has for refusing a file, the help in Windows's words, and an area
// deeper than the old 260-character limit.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/wide_text-win32.h"
#include "support/morval_process.h"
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

// ">>morval.log 2>&1": the DOS lines and ours in one file are all UTF-8;
// standard output alone keeps the DOS lines' code page 437 bytes.
TEST(WindowsUser, ALogOfBothOutputsIsUtf8Throughout) {
  WindowsArea area;
  RunRequest request{area.area, {"C:\\K\xc3\x84SE"}, area.environment, ""};
  request.errorsInOutput = true;
  RunOutcome log = runMorvalBinary(request);
  EXPECT_EQ(log.exitCode, 1);
  EXPECT_TRUE(isUtf8WithCrLf(log.output)) << log.output;
  EXPECT_NE(log.output.find("\xe2\x95\x94"), std::string::npos);  // the banner's corner
  EXPECT_NE(log.output.find("morval: reading C:\\K\xc3\x84SE\\MORVAL.CFG"), std::string::npos)
      << log.output;

  RunOutcome apart = area.run("C:\\K\xc3\x84SE");
  EXPECT_NE(apart.output.find('\xC9'), std::string::npos);  // the corner in code page 437
  EXPECT_TRUE(isUtf8WithCrLf(apart.errors));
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

TEST(WindowsUser, TheConfigurationFileNamedItselfIsTakenAsItsDirectory) {
  WindowsArea area;
  RunOutcome run = area.run("\"C:\\My BBS\\CFG\\MORVAL.CFG\"");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(area.drive.read("AREA/ZKFILES.BBS"), sample::updatedList());
  EXPECT_NE(run.errors.find("C:\\My BBS\\CFG\\MORVAL.CFG names the configuration file itself; "
                            "its directory C:\\My BBS\\CFG is used"),
            std::string::npos)
      << run.errors;
}

// cmd's slips get the hints a POSIX shell's get, in cmd's quotes.
TEST(WindowsUser, AnOptionAfterTheDirectoryGetsItsHint) {
  const struct {
    const char* typed;
    const char* hint;
  } cases[] = {
      {"\"C:\\My BBS\\CFG\" -n", "options go before DIRECTORY, as in morval --dry-run \"C:\\CFG\""},
      {"\"C:\\My BBS\\CFG\" /n", "options go before DIRECTORY"},
      {"C:\\BBS\\CFG -j 4", "options go before DIRECTORY"},
      {"/n C:\\BBS\\CFG", "/n is no option of morval: its options are written with -"},
  };
  for (const auto& c : cases) {
    WindowsArea area;
    RunOutcome run = area.run(c.typed);
    EXPECT_EQ(run.exitCode, 1) << c.typed;
    EXPECT_NE(run.errors.find("morval: hint: " + std::string(c.hint)), std::string::npos)
        << c.typed << ": " << run.errors;
    EXPECT_EQ(area.drive.read("AREA/ZKFILES.BBS"), sample::list()) << c.typed;
  }
}

bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// An area deeper than 260 characters, named by --area: its run is started
// in it by the long-path form of its name where the system takes one;
// wine does not, and the area is refused in words that say so (the
// Windows stage reaches such an area through a drive letter mapped to it).
TEST(WindowsUser, ABoardRunReachesAnAreaDeeperThan260Characters) {
  WindowsArea area;
  std::string deep = "DEEP";
  for (int level = 0; level < 30; ++level) deep += "/DIRECTORY" + std::to_string(level);
  area.drive.write(deep + "/ZKFILES.BBS", sample::list());
  std::filesystem::path where = area.drive.path(deep).make_preferred();
  ASSERT_GT(where.wstring().size(), 260u);

  RunOutcome run = runMorvalBinary(
      {area.area, {"--area", where.string(), "C:\\BBS\\CFG"}, area.environment, ""});
  if (underWine()) {
    EXPECT_NE(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.errors.find("characters, longer than wine lets a working directory be (259); "
                              "map a drive letter to it (subst X: <directory>)"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(area.drive.read(deep + "/ZKFILES.BBS"), sample::list());
    return;
  }
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(run.errors.find("1 area: 1 updated"), std::string::npos) << run.errors;
  EXPECT_EQ(area.drive.read(deep + "/ZKFILES.BBS"), sample::updatedList());
}

// The short name the file system gives a directory, as "dir /x" shows it;
// the test cannot go on without one.
std::wstring shortNameOf(const std::filesystem::path& directory) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(directory.wstring().c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return L"";
  FindClose(search);
  return data.cAlternateFileName;
}

// Two areas whose long names share their first 8+3 characters: each is
// its own, run in it or named by --area.
TEST(WindowsUser, SiblingAreasSharingTheirFirstCharactersEachUpdate) {
  WindowsArea area;
  const char* names[] = {"BBS/files area 2", "BBS/files area 3"};
  for (const char* name : names)
    area.drive.write(std::string(name) + "/ZKFILES.BBS", sample::list());
  for (const char* name : names) {
    RunOutcome run =
        runMorvalBinary({area.drive.path(name), {"C:\\BBS\\CFG"}, area.environment, ""});
    EXPECT_EQ(run.exitCode, 0) << name << ": " << run.errors;
    EXPECT_EQ(area.drive.read(std::string(name) + "/ZKFILES.BBS"), sample::updatedList()) << name;
    area.drive.write(std::string(name) + "/ZKFILES.BBS", sample::list());
  }
  std::vector<std::string> board;
  for (const char* name : names) {
    board.push_back("--area");
    board.push_back("\"" + area.drive.path(name).make_preferred().string() + "\"");
  }
  board.push_back("C:\\BBS\\CFG");
  RunOutcome run = runMorvalBinary({area.area, board, area.environment, ""});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  for (const char* name : names)
    EXPECT_EQ(area.drive.read(std::string(name) + "/ZKFILES.BBS"), sample::updatedList()) << name;
}

// The configuration's directory by the short name "dir /x" shows, and the
// area reached through one.
TEST(WindowsUser, TheFileSystemsOwnShortNamesReachTheDirectory) {
  WindowsArea area;
  std::wstring alias = shortNameOf(area.drive.path("My BBS"));
  ASSERT_FALSE(alias.empty()) << "the file system gives My BBS no short name";
  RunOutcome run = area.run("C:\\" + utf8OfWide(alias) + "\\CFG");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(area.drive.read("AREA/ZKFILES.BBS"), sample::updatedList());
}

// The list of areas as each Windows tool writes it, a folder with a name
// outside ASCII and one with blanks in quotes among them.
TEST(WindowsUser, AreaListsInTheEncodingsWindowsToolsWrite) {
  const std::wstring umlaut = L"K\u00c4SE";
  auto inCodePage = [](UINT codePage) {
    return [codePage](const std::wstring& text) {
      int size = static_cast<int>(text.size());
      int needed =
          WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
      std::string bytes(static_cast<std::size_t>(needed), '\0');
      WideCharToMultiByte(codePage, 0, text.data(), size, bytes.data(), needed, nullptr, nullptr);
      return bytes;
    };
  };
  auto utf16 = [](const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    return bytes;
  };
  auto utf8 = [](const std::wstring& text) { return utf8OfWide(text); };
  const struct {
    const char* name;
    std::function<std::string(const std::wstring&)> encode;
  } encodings[] = {
      {"OEM code page (dir /b > list)", inCodePage(CP_OEMCP)},
      {"ANSI code page (Notepad's ANSI)", inCodePage(CP_ACP)},
      {"UTF-16 with its mark", utf16},
      {"UTF-8", utf8},
      {"UTF-8 with its mark",
       [&](const std::wstring& text) { return "\xEF\xBB\xBF" + utf8(text); }},
  };
  for (const auto& encoding : encodings) {
    WindowsArea area;
    std::filesystem::path cheese = area.drive.root() / umlaut;
    std::filesystem::create_directories(cheese);
    writeFileBytes(cheese / "ZKFILES.BBS", sample::list());
    area.drive.write("My BBS/AREA/ZKFILES.BBS", sample::list());
    std::wstring list = cheese.wstring() + L"\r\n\"" +
                        area.drive.path("My BBS/AREA").make_preferred().wstring() + L"\"\r\n";
    writeFileBytes(area.drive.path("areas.txt"), encoding.encode(list));
    RunOutcome run =
        runMorvalBinary({area.area,
                         {"--areas-from", area.drive.path("areas.txt").string(), "C:\\BBS\\CFG"},
                         area.environment,
                         ""});
    EXPECT_EQ(run.exitCode, 0) << encoding.name << ": " << run.errors;
    EXPECT_EQ(fileBytes(cheese / "ZKFILES.BBS"), sample::updatedList()) << encoding.name;
    EXPECT_EQ(area.drive.read("My BBS/AREA/ZKFILES.BBS"), sample::updatedList()) << encoding.name;
  }
}

}  // namespace
}  // namespace morval::e2e

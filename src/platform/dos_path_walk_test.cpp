#include "platform/dos_path_walk.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace morval {
namespace {

constexpr int kDirectory = 1;  // the fake's attributes: 1 for a directory, 0 for a file

// A drive C: of host names in memory. Its listing gives names in reverse
// byte order, so a walk that takes the first one listed shows.
template <bool WayToCwdDecides>
struct FakeDirectories {
  using String = std::string;
  using Error = int;
  using Attributes = int;
  static constexpr bool kWayToCwdDecides = WayToCwdDecides;
  using Entry = DirectoryEntry<std::string, int, int>;

  std::map<std::string, int> entries;  // host path below "/" -> attributes
  std::set<std::string> unlisted;      // may be searched, not listed
  std::map<std::string, int> failingListings;
  std::vector<std::string> cwd;  // host names from the root

  static std::string join(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
  }
  static std::string hostText(std::string_view dosPart) { return std::string(dosPart); }
  // A byte above 7Fh stands for a host name DOS cannot spell.
  static std::optional<std::string> dosText(const std::string& hostName) {
    for (char c : hostName)
      if (static_cast<unsigned char>(c) > 0x7F) return std::nullopt;
    return hostName;
  }
  static bool mayName(std::string_view dosPart) { return !holdsDosWildcard(dosPart); }

  std::optional<Entry> lookExact(const std::string& directory, const std::string& dosName, bool) {
    auto found = entries.find(join(directory, dosName));
    if (found == entries.end()) return std::nullopt;
    return Entry{0, dosName, found->second};
  }
  template <class Each>
  int list(const std::string& directory, Each each) {
    if (failingListings.count(directory)) return failingListings[directory];
    if (unlisted.count(directory)) return 0;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      std::size_t slash = it->first.rfind('/');
      std::string parent = slash == 0 ? "/" : it->first.substr(0, slash);
      if (parent == directory) each(it->first.substr(slash + 1), it->second);
    }
    return 0;
  }
  // By its path, as a host whose way to the current directory decides must:
  // an entry taken from that way comes with no attributes.
  bool isDirectory(const std::string& path, int) {
    auto found = entries.find(path);
    return found != entries.end() && found->second == kDirectory;
  }
  DosStatus notFound(int error) {
    return DosStatus::fail(error == 0 ? dos::kPathNotFound : static_cast<std::uint16_t>(error));
  }

  int currentDrive() { return 2; }
  DosResult<std::string> currentDirectory(int drive) {
    return DosPathWalk<FakeDirectories>(*this).currentDirectory(drive);
  }
  std::optional<std::string> walkRoot(int drive) {
    return drive == 2 ? std::optional<std::string>("/") : std::nullopt;
  }
  std::optional<std::vector<std::string>> cwdBelowRoot(int drive) {
    return drive == 2 ? std::optional(cwd) : std::nullopt;
  }
  bool leadsToCwd(const std::string& path) {
    std::string cwdPath = "/";
    for (const std::string& name : cwd) cwdPath = join(cwdPath, name);
    return path == cwdPath;
  }
};

static_assert(Directories<FakeDirectories<true>> && Directories<FakeDirectories<false>>);

// Two directories answer to DOCS; the current directory is below the
// second one in byte order.
template <bool WayToCwdDecides>
FakeDirectories<WayToCwdDecides> driveC() {
  FakeDirectories<WayToCwdDecides> c;
  c.entries = {
      {"/area", kDirectory},
      {"/area/Files.bbs", 0},
      {"/area/files.bbs", 0},
      {"/area/morval.tmp.old", 0},
      {"/area/ABCDEFGH-IJ", 0},   // short form ABCDEFGH.-IJ, first
                                  // in byte order
      {"/area/abcdefgh.-ij", 0},  // the same letters
      {"/fileareas_long", kDirectory},
      {"/fileareas_long/list.txt", 0},
      {"/readme", 0},
      {"/secret", kDirectory},
      {"/secret/KEY.TXT", 0},
      {"/secret/note.txt", 0},
      {"/locked", kDirectory},
      {"/Docs", kDirectory},
      {"/Docs/here", kDirectory},
      {"/docs", kDirectory},
      {"/docs/here", kDirectory},
      {"/docs/here/a.txt", 0},
      {"/caf\xc3\xa9", kDirectory},
  };
  c.unlisted = {"/secret"};
  c.failingListings = {{"/locked", 5}};
  c.cwd = {"area"};
  return c;
}

struct WalkCase {
  const char* name;
  std::vector<std::string> cwd;
  std::string dosPath;
  bool forWriting;
  std::uint16_t error;  // 0: the walk succeeds
  std::string path;
  bool exists;
};

void expectWalks(const WalkCase& c, FakeDirectories<true>& host) {
  host.cwd = c.cwd;
  auto walked = DosPathWalk<FakeDirectories<true>>(host).resolve(c.dosPath, c.forWriting);
  EXPECT_EQ(walked.status.error, c.error) << c.name;
  EXPECT_EQ(walked.path, c.path) << c.name;
  EXPECT_EQ(walked.exists, c.exists) << c.name;
  EXPECT_EQ(walked.drive, c.dosPath.starts_with("D:") ? 3 : 2) << c.name;
}

TEST(DosPathWalkTest, EachPartFindsTheEntryItStandsFor) {
  const std::vector<std::string> area = {"area"};
  const WalkCase cases[] = {
      {"the root", area, "C:\\", false, 0, "/", true},
      {"other letter case, first in byte order", area, "C:\\AREA\\FILES.BBS", false, 0,
       "/area/Files.bbs", true},
      {"relative to the current directory", area, "FILES.BBS", false, 0, "/area/Files.bbs", true},
      {"a trailing dot means no extension", area, "C:\\README.", false, 0, "/readme", true},
      {"same letters before a short form", area, "C:\\AREA\\ABCDEFGH.-IJ", false, 0,
       "/area/abcdefgh.-ij", true},
      {"a long name by its short form", area, "C:\\AREA\\MORVAL.TMP", false, 0,
       "/area/morval.tmp.old", true},
      {"a directory by its short form", area, "C:\\FILEAREA.S_L\\LIST.TXT", false, 0,
       "/fileareas_long/list.txt", true},
      {"written: the last part only by its own letters", area, "C:\\AREA\\MORVAL.TMP", true, 0,
       "/area/MORVAL.TMP", false},
      {"written: a directory still by its short form", area, "C:\\FILEAREA.S_L\\NEW.TXT", true, 0,
       "/fileareas_long/NEW.TXT", false},
      {"an exact name where the directory may not be listed", area, "C:\\SECRET\\KEY.TXT", false, 0,
       "/secret/KEY.TXT", true},
      {"other cases hidden where it may not be listed", area, "C:\\SECRET\\NOTE.TXT", false, 0,
       "/secret/NOTE.TXT", false},
      {"a missing directory keeps the rest as typed", area, "C:\\AREA\\NOPE.\\DEEP\\X.TXT", false,
       dos::kPathNotFound, "/area/NOPE/DEEP/X.TXT", false},
      {"a file on the way is no directory", area, "C:\\README\\X", false, dos::kPathNotFound,
       "/README/X", false},
      {"a listing that fails tells its error", area, "C:\\LOCKED\\SUB\\F", false, 5,
       "/locked/SUB/F", false},
      {"a last part that may name nothing", area, "C:\\AREA\\*.BBS", false, dos::kPathNotFound, "",
       false},
      {"no drive", area, "D:\\X", false, dos::kPathNotFound, "", false},
      {"the way to the current directory wins",
       {"docs", "here"},
       "C:\\DOCS\\HERE\\A.TXT",
       false,
       0,
       "/docs/here/a.txt",
       true},
      {"a relative name on the way to it",
       {"docs", "here"},
       "A.TXT",
       false,
       0,
       "/docs/here/a.txt",
       true},
      {"off that way, byte order", area, "C:\\DOCS\\HERE\\A.TXT", false, 0, "/Docs/here/A.TXT",
       false},
  };
  for (const WalkCase& c : cases) {
    FakeDirectories<true> host = driveC<true>();
    expectWalks(c, host);
  }
}

TEST(DosPathWalkTest, TheCurrentDirectoryIsNamedOnlyWhereItsNameLeadsBack) {
  const struct {
    const char* name;
    bool wayToCwdDecides;
    std::vector<std::string> cwd;
    int drive;
    std::uint16_t error;
    std::string directory;
  } cases[] = {
      {"below the root", true, {"docs", "here"}, 2, 0, "DOCS\\HERE"},
      {"by short forms", true, {"fileareas_long"}, 2, 0, "FILEAREA.S_L"},
      {"the root", true, {}, 2, 0, ""},
      {"another drive", true, {"area"}, 3, dos::kInvalidDrive, ""},
      {"a name DOS cannot spell", true, {"caf\xc3\xa9"}, 2, dos::kInvalidDrive, ""},
      // Without the way deciding, DOCS is the first in byte order.
      {"a name that leads elsewhere", false, {"docs", "here"}, 2, dos::kInvalidDrive, ""},
      {"a name that leads back", false, {"Docs", "here"}, 2, 0, "DOCS\\HERE"},
  };
  for (const auto& c : cases) {
    DosResult<std::string> got;
    if (c.wayToCwdDecides) {
      FakeDirectories<true> host = driveC<true>();
      host.cwd = c.cwd;
      got = host.currentDirectory(c.drive);
    } else {
      FakeDirectories<false> host = driveC<false>();
      host.cwd = c.cwd;
      got = host.currentDirectory(c.drive);
    }
    EXPECT_EQ(got.status.error, c.error) << c.name;
    EXPECT_EQ(got.value, c.directory) << c.name;
  }
}

TEST(DosPathWalkTest, HostPathsSplitAtTheirSeparators) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(hostPathParts(std::string("/srv//bbs/area/"), "/"), (Parts{"srv", "bbs", "area"}));
  EXPECT_EQ(hostPathParts(std::string(""), "/"), Parts{});
  EXPECT_EQ(hostPathParts(std::wstring(L"\\BBS/AREA\\x"), L"\\/"),
            (std::vector<std::wstring>{L"BBS", L"AREA", L"x"}));
}

}  // namespace
}  // namespace morval

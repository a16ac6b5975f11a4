#include "platform/builtin_interpreter.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/dos_files.h"

namespace morval {
namespace {

// Files by full DOS path; the current drive is C: with BBS\FILES current.
class MapFiles : public DosFiles {
 public:
  std::map<std::string, std::string> files;
  std::map<int, std::string> directories{{2, "BBS\\FILES"}, {3, ""}};
  std::vector<std::string> changes;  // "copy S D", "delete P"
  std::optional<DosStatus> copyFailure;
  int openHandles = 0;

  int currentDrive() override { return 2; }
  DosResult<std::string> currentDirectory(int drive) override {
    auto found = directories.find(drive);
    if (found == directories.end()) return {"", DosStatus::fail(dos::kInvalidDrive)};
    return {found->second, {}};
  }
  DosResult<std::uint16_t> open(const std::string& path, std::uint8_t) override {
    if (!files.count(path)) return {0, DosStatus::fail(dos::kFileNotFound)};
    ++openHandles;
    return {5, {}};
  }
  DosStatus close(std::uint16_t) override {
    --openHandles;
    return {};
  }
  DosStatus deleteFile(const std::string& path) override {
    changes.push_back("delete " + path);
    return files.erase(path) ? DosStatus{} : DosStatus::fail(dos::kFileNotFound);
  }
  DosStatus replaceWithCopy(const std::string& source, const std::string& destination) override {
    changes.push_back("copy " + source + " " + destination);
    if (copyFailure) return *copyFailure;
    if (!files.count(source)) return DosStatus::fail(dos::kFileNotFound);
    files[destination] = files[source];
    return {};
  }
  DosStatus unchangedSinceRead(const std::string&) override { return {}; }

  DosResult<std::uint16_t> create(const std::string&, std::uint8_t) override { return unused(); }
  DosResult<std::uint16_t> read(std::uint16_t, std::uint8_t*, std::uint16_t) override {
    return unused();
  }
  DosResult<std::uint16_t> write(std::uint16_t, const std::uint8_t*, std::uint16_t) override {
    return unused();
  }
  DosResult<std::uint16_t> deviceInfo(std::uint16_t) override { return unused(); }
  DosStatus setDeviceInfo(std::uint16_t, std::uint16_t) override {
    return DosStatus::fail(dos::kAccessDenied);
  }
  std::uint16_t extendedError() override { return 0; }
  void diskReset() override {}

 private:
  static DosResult<std::uint16_t> unused() {
    ADD_FAILURE() << "the interpreter only probes, copies and deletes";
    return {0, DosStatus::fail(dos::kAccessDenied)};
  }
};

const std::string kBuild = "C:\\BBS\\FILES\\BUILD.ZK";
const std::string kList = "C:\\BBS\\FILES\\ZKFILES.BBS";

class BuiltinInterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.files[kBuild] = "new list\r\n";
    disk.files[kList] = "old list\r\n";
  }

  std::string run(std::string_view line) {
    std::string shown;
    code_ = runBuiltinCommand(line, disk, [&](std::string_view bytes) { shown += bytes; });
    EXPECT_EQ(disk.openHandles, 0) << line;
    return shown;
  }

  MapFiles disk;
  int code_ = -1;  // the return code of the last line run
};

TEST_F(BuiltinInterpreterTest, NamesBecomeFullUpperCasePaths) {
  struct Case {
    std::string name;
    std::optional<std::string> path;
  } cases[] = {
      {"BUILD.ZK", kBuild},
      {"build.zk", kBuild},
      {"c:morval.tmp", "C:\\BBS\\FILES\\MORVAL.TMP"},
      {"\\tmp\\x.txt", "C:\\TMP\\X.TXT"},
      {"d:x", "D:\\X"},
      {"..\\X", "C:\\BBS\\X"},
      {".\\A\\..\\X", "C:\\BBS\\FILES\\X"},
      {"..\\..\\..\\X", std::nullopt},
      {"Q:X", std::nullopt},  // no such drive
      {"*.ZK", std::nullopt},
      {"A?.ZK", std::nullopt},
      {"A+B", std::nullopt},
      {"", std::nullopt},
      {"C:", std::nullopt},
      {"C:\\", std::nullopt},
      {"A\\\\B", std::nullopt},
      {"A\\", std::nullopt},
      {"C:X:Y", std::nullopt},
      {"...", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(fullDosPath(c.name, disk), c.path) << c.name;
}

TEST_F(BuiltinInterpreterTest, CopyToNulReplacesTheListSilently) {
  EXPECT_EQ(run("Copy BUILD.ZK ZKFILES.BBS >NUL:"), "");
  EXPECT_EQ(disk.files[kList], "new list\r\n");
  EXPECT_EQ(disk.changes, std::vector<std::string>{"copy " + kBuild + " " + kList});
}

TEST_F(BuiltinInterpreterTest, DeleteRemovesTheWorkFile) {
  EXPECT_EQ(run("DEL BUILD.ZK"), "");
  EXPECT_FALSE(disk.files.count(kBuild));
}

TEST_F(BuiltinInterpreterTest, MessagesOfTheInterpreter) {
  struct Case {
    std::string line;
    std::string shown;
    bool changesFiles;
    int returnCode;  // 0 done (nothing to delete is done), a DOS error, 1 not carried out
  } cases[] = {
      {"COPY BUILD.ZK ZKFILES.BBS", "        1 file(s) copied\r\n", true, 0},
      {"copy build.zk zkfiles.bbs >con", "        1 file(s) copied\r\n", true, 0},
      {"COPY NOTHERE.ZK ZKFILES.BBS", "File not found - NOTHERE.ZK\r\n        0 file(s) copied\r\n",
       false, 2},
      {"COPY NOTHERE.ZK ZKFILES.BBS >NUL:", "", false, 2},
      {"COPY BUILD.ZK .\\BUILD.ZK",
       "File cannot be copied onto itself\r\n        0 file(s) copied\r\n", false, 1},
      {"COPY BUILD.ZK Z*.BBS", "File creation error\r\n        0 file(s) copied\r\n", false, 3},
      {"DEL NOTHERE.ZK", "File not found\r\n", true, 0},  // nothing left to delete: done
      {"del nothere.zk > nul", "", true, 0},
      {">NUL: DEL NOTHERE.ZK", "", true, 0},
      {"DEL *.*", "File not found\r\n", false, 0},
      {"", "", false, 0},
      {"   ", "", false, 0},
      {"DIR", "Bad command or file name\r\n", false, 1},
      {"DIR >NUL", "", false, 1},
      {"COPY", "Required parameter missing\r\n", false, 1},
      {"DEL", "Required parameter missing\r\n", false, 1},
      {"COPY BUILD.ZK ZKFILES.BBS EXTRA", "Too many parameters - EXTRA\r\n", false, 1},
      {"DEL BUILD.ZK ZKFILES.BBS", "Too many parameters - ZKFILES.BBS\r\n", false, 1},
      {"DEL /P BUILD.ZK", "Invalid switch - /P\r\n", false, 1},
      // Only NUL and the console take output: nothing else is written to.
      {"COPY BUILD.ZK ZKFILES.BBS >OUT.TXT", "Bad command or file name\r\n", false, 1},
      {"DEL BUILD.ZK | MORE", "Bad command or file name\r\n", false, 1},
      {"DEL BUILD.ZK <IN.TXT", "Bad command or file name\r\n", false, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    disk.changes.clear();
    EXPECT_EQ(run(c.line), c.shown) << c.line;
    EXPECT_EQ(!disk.changes.empty(), c.changesFiles) << c.line;
    EXPECT_EQ(code_, c.returnCode) << c.line;
  }
}

TEST_F(BuiltinInterpreterTest, CopyOfOneNameCopiesIntoTheCurrentDirectory) {
  disk.files["D:\\SAVED.BBS"] = "saved";
  EXPECT_EQ(run("COPY D:SAVED.BBS"), "        1 file(s) copied\r\n");
  EXPECT_EQ(disk.files["C:\\BBS\\FILES\\SAVED.BBS"], "saved");
}

TEST_F(BuiltinInterpreterTest, FailedCopyLeavesTheListAndSaysSo) {
  disk.copyFailure = DosStatus::fail(dos::kAccessDenied);
  EXPECT_EQ(run("COPY BUILD.ZK ZKFILES.BBS"), "Access denied\r\n        0 file(s) copied\r\n");
  EXPECT_EQ(code_, dos::kAccessDenied);
  disk.copyFailure = DosStatus::fail(0x27);
  EXPECT_EQ(run("COPY BUILD.ZK ZKFILES.BBS >NUL:"), "");
  EXPECT_EQ(code_, 0x27);  // the disk is full
  disk.copyFailure = DosStatus::criticalError({0x02, false, false});
  EXPECT_EQ(run("COPY BUILD.ZK ZKFILES.BBS"),
            "File creation error\r\n        0 file(s) copied\r\n");
  EXPECT_EQ(code_, 0x15);  // 13h + the critical code, as function 59h numbers it
  EXPECT_EQ(run("COPY BUILD.ZK ZKFILES.BBS >NUL:"), "");
  EXPECT_EQ(disk.files[kList], "old list\r\n");
}

TEST_F(BuiltinInterpreterTest, CommandLineComesFromBehindSlashC) {
  EXPECT_EQ(commandLineOfTail("\x0F/C DEL BUILD.ZK\r"), "DEL BUILD.ZK");
  EXPECT_EQ(commandLineOfTail("\x09/c  DEL X\r"), "DEL X");
  EXPECT_EQ(commandLineOfTail("\x08/C DEL BUILD.ZK\r"), "DEL B");  // the length byte bounds it
  EXPECT_EQ(commandLineOfTail(std::string("\0\r", 2)), "");
  EXPECT_EQ(commandLineOfTail("\x05"
                              "DEL X\r"),
            "");
  EXPECT_EQ(commandLineOfTail(""), "");
}

}  // namespace
}  // namespace morval

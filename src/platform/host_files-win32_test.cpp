#include "platform/host_files-win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>

#include "platform/console_host-win32.h"
#include "platform/host_system-win32.h"
#include "platform/last_error_files.h"
#include "platform/wide_text-win32.h"

namespace morval {
namespace {

namespace fs = std::filesystem;

// A scratch directory, mapped as drive D: and made the current directory.
class WindowsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 random(std::random_device{}());
    root_ = fs::temp_directory_path() / ("mv" + std::to_string(random() % 100000));
    fs::create_directories(root_);
    saved_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(saved_);
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      SetFileAttributesW(entry.path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(root_);
  }

  std::vector<std::wstring> driveD(std::vector<std::wstring> more = {}) const {
    more.push_back(L"MORVAL_DRIVE_D=" + root_.wstring());
    return more;
  }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(root_ / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string contents(const std::string& name) const {
    std::ifstream in(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(root_))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
  // The same, less the area's lock file while it is empty, as every run
  // leaves it.
  std::vector<std::string> namesBesideLock() const {
    std::vector<std::string> found = names();
    if (contents("MORVAL.LCK").empty())
      found.erase(std::remove(found.begin(), found.end(), "MORVAL.LCK"), found.end());
    return found;
  }
  DWORD attributesOf(const std::string& name) const {
    return GetFileAttributesW((root_ / name).wstring().c_str());
  }

  fs::path root_;
  fs::path saved_;
};

std::string readAll(HostFiles& files, std::uint16_t handle) {
  std::string out;
  std::uint8_t buffer[512];
  for (;;) {
    DosResult<std::uint16_t> got = files.read(handle, buffer, sizeof buffer);
    if (!got.ok() || got.value == 0) return out;
    out.append(reinterpret_cast<char*>(buffer), got.value);
  }
}

// The short name the file system gives an entry, as dir /x shows it; the
// tests of names need one.
std::string shortNameOf(const fs::path& entry) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(entry.wstring().c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return "";
  FindClose(search);
  return utf8OfWide(data.cAlternateFileName);
}

TEST_F(WindowsFilesTest, TheCurrentDirectoryIsOnTheMappedDrive) {
  fs::create_directories(root_ / "fileareas_long");
  fs::current_path(root_ / "fileareas_long");
  HostFiles files(driveD());
  EXPECT_EQ(files.currentDrive(), 3);
  DosResult<std::string> here = files.currentDirectory(3);
  ASSERT_TRUE(here.ok());
  std::string alias = shortNameOf(root_ / "fileareas_long");
  ASSERT_FALSE(alias.empty());
  EXPECT_EQ(here.value, alias);  // the file system's, not one made up of the long name
  EXPECT_EQ(files.currentDirectory(5).status.error, dos::kInvalidDrive)
      << "F: has no mapping and wine has no real F:";
}

// A long name is read by its short form and by the file system's short
// name for it, and written by neither.
TEST_F(WindowsFilesTest, LongNamesAreReadByTheirShortFormsButNeverWrittenByThem) {
  put("zkfiles.bbs.old", "old list");
  std::string alias = "D:\\" + shortNameOf(root_ / "zkfiles.bbs.old");
  ASSERT_NE(alias, "D:\\");
  HostFiles files(driveD());
  for (const std::string& name : {std::string("D:\\ZKFILES.BBS"), alias}) {
    DosResult<std::uint16_t> read = files.open(name, 0);
    ASSERT_TRUE(read.ok()) << name;
    EXPECT_EQ(readAll(files, read.value), "old list");
    ASSERT_TRUE(files.close(read.value).ok());
  }

  EXPECT_EQ(files.create(alias, 0).status.error, dos::kAccessDenied);
  EXPECT_EQ(files.mayWrite(alias, WriteBy::newName).error, dos::kAccessDenied);
  put("BUILD.ZK", "copy");
  EXPECT_EQ(files.replaceWithCopy("D:\\BUILD.ZK", alias).error, dos::kAccessDenied);
  EXPECT_EQ(contents("zkfiles.bbs.old"), "old list");

  DosResult<std::uint16_t> created = files.create("D:\\ZKFILES.BBS", 0);
  ASSERT_TRUE(created.ok());
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  EXPECT_EQ(files.write(created.value, bytes, 3).value, 3);
  ASSERT_TRUE(files.close(created.value).ok());
  EXPECT_EQ(contents("zkfiles.bbs.old"), "old list");
  EXPECT_EQ(contents("ZKFILES.BBS"), "new");
}

// The host path of a DOS path names the entries as the disk spells them,
// found as a read finds them, and where a directory is missing the rest as
// it was typed; never with the long-path prefix.
TEST_F(WindowsFilesTest, TheHostPathOfADosPathIsTheOneAReadFinds) {
  fs::create_directories(root_ / "Boards" / "fileareas_long");
  put("Boards/fileareas_long/zkfiles.bbs.old", "old list");
  std::string root = utf8OfWide(root_.wstring());
  std::string area = shortNameOf(root_ / "Boards" / "fileareas_long");
  std::string list = shortNameOf(root_ / "Boards" / "fileareas_long" / "zkfiles.bbs.old");
  const struct {
    std::string dosPath;
    std::string hostPath;
  } cases[] = {
      {"D:\\BOARDS\\" + area + "\\" + list, root + "\\Boards\\fileareas_long\\zkfiles.bbs.old"},
      {"D:\\BOARDS\\FILEAREA.S_L\\ZKFILES.BBS", root + "\\Boards\\fileareas_long\\zkfiles.bbs.old"},
      {"D:\\BOARDS\\NEW.TXT", root + "\\Boards\\NEW.TXT"},
      {"D:\\BOARDS\\NOPE.\\DEEP\\MORVAL.CFG", root + "\\Boards\\NOPE\\DEEP\\MORVAL.CFG"},
      {"D:\\\x82T\x82\\MORVAL.CFG", root + "\\\xc3\xa9T\xc3\xa9\\MORVAL.CFG"},
      {"F:\\MORVAL.CFG", ""},  // F: has no mapping and wine has no real F:
  };
  HostFiles files(driveD());
  for (const auto& c : cases) EXPECT_EQ(files.hostPathOf(c.dosPath), c.hostPath) << c.dosPath;
}

TEST_F(WindowsFilesTest, NamesAboveAsciiAreCodePage437) {
  std::ofstream(root_ / L"\u00e9t\u00e9.txt", std::ios::binary) << "summer";
  HostFiles files(driveD());
  DosResult<std::uint16_t> read = files.open("D:\\\x82T\x82.TXT", 0);  // é is 82h in code page 437
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(readAll(files, read.value), "summer");
}

TEST_F(WindowsFilesTest, TheCopyReplacesTheListWholeAndKeepsItsAttributes) {
  put("BUILD.ZK", "new list\r\n");
  put("ZKFILES.BBS", "old list\r\n");
  SetFileAttributesW((root_ / "ZKFILES.BBS").wstring().c_str(), FILE_ATTRIBUTE_HIDDEN);
  HostFiles files(driveD());
  ASSERT_TRUE(files.replaceWithCopy("D:\\BUILD.ZK", "D:\\ZKFILES.BBS").ok());
  EXPECT_EQ(contents("ZKFILES.BBS"), "new list\r\n");
  EXPECT_TRUE(attributesOf("ZKFILES.BBS") & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(namesBesideLock(), (std::vector<std::string>{"BUILD.ZK", "ZKFILES.BBS"}));
}

// A list with another name (a hard link) is replaced under its own name,
// the other keeping the old list, and the split noted with the link count;
// with MORVAL_HARD_LINKS=refuse it is kept as it is under both.
TEST_F(WindowsFilesTest, AListWithAnotherNameIsSplitAndNotedOrRefused) {
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "refuse" : "warn");
    put("BUILD.ZK", "new list\r\n");
    put("ZKFILES.BBS", "old list\r\n");
    fs::remove(root_ / "AREA2.BBS");
    ASSERT_TRUE(CreateHardLinkW((root_ / "AREA2.BBS").wstring().c_str(),
                                (root_ / "ZKFILES.BBS").wstring().c_str(), nullptr));
    HostFiles files(driveD(refuse ? std::vector<std::wstring>{L"MORVAL_HARD_LINKS=refuse"}
                                  : std::vector<std::wstring>{}));

    DosStatus copied = files.replaceWithCopy("D:\\BUILD.ZK", "D:\\ZKFILES.BBS");

    EXPECT_EQ(copied.error, refuse ? dos::kAccessDenied : 0);
    EXPECT_EQ(contents("ZKFILES.BBS"), refuse ? "old list\r\n" : "new list\r\n");
    EXPECT_EQ(contents("AREA2.BBS"), "old list\r\n");
    ASSERT_EQ(files.copyNotes().size(), 1u);
    EXPECT_EQ(files.copyNotes()[0].kind,
              refuse ? CopyNote::Kind::refusedForOtherNames : CopyNote::Kind::otherNamesKeepOld);
    EXPECT_EQ(files.copyNotes()[0].names, 2u);
    EXPECT_EQ(files.copyNotes()[0].dosPath, "D:\\ZKFILES.BBS");
  }
}

TEST_F(WindowsFilesTest, AReadOnlyListIsLeftAsItIs) {
  put("BUILD.ZK", "new list\r\n");
  put("ZKFILES.BBS", "old list\r\n");
  SetFileAttributesW((root_ / "ZKFILES.BBS").wstring().c_str(), FILE_ATTRIBUTE_READONLY);
  HostFiles files(driveD());
  EXPECT_EQ(files.replaceWithCopy("D:\\BUILD.ZK", "D:\\ZKFILES.BBS").error, dos::kAccessDenied);
  EXPECT_EQ(files.open("D:\\ZKFILES.BBS", 1).status.error, dos::kAccessDenied);
  EXPECT_EQ(files.create("D:\\ZKFILES.BBS", 0).status.error, dos::kAccessDenied);
  EXPECT_EQ(files.deleteFile("D:\\ZKFILES.BBS").error, dos::kAccessDenied);
  EXPECT_EQ(contents("ZKFILES.BBS"), "old list\r\n");
  EXPECT_EQ(namesBesideLock(), (std::vector<std::string>{"BUILD.ZK", "ZKFILES.BBS"}));
}

// The board holds the list open and shares nothing: the copy waits a
// little, then fails with 20h, and the list keeps its old bytes.
TEST_F(WindowsFilesTest, AListHeldByTheBoardIsSharingViolationNeverHalfWritten) {
  put("BUILD.ZK", "new list\r\n");
  put("ZKFILES.BBS", "old list\r\n");
  HANDLE board = CreateFileW((root_ / "ZKFILES.BBS").wstring().c_str(), GENERIC_READ, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(board, INVALID_HANDLE_VALUE);
  HostFiles files(driveD());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(files.replaceWithCopy("D:\\BUILD.ZK", "D:\\ZKFILES.BBS").error, dos::kSharingViolation);
  EXPECT_EQ(files.open("D:\\ZKFILES.BBS", 0).status.error, dos::kSharingViolation);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  CloseHandle(board);
  EXPECT_EQ(contents("ZKFILES.BBS"), "old list\r\n");
  EXPECT_EQ(namesBesideLock(), (std::vector<std::string>{"BUILD.ZK", "ZKFILES.BBS"}));
}

TEST_F(WindowsFilesTest, WorkFilesAreNeverWrittenThroughALink) {
  put("elsewhere.txt", "keep me");
  if (!CreateSymbolicLinkW((root_ / "MORVAL.TMP").wstring().c_str(),
                           (root_ / "elsewhere.txt").wstring().c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      attributesOf("MORVAL.TMP") == INVALID_FILE_ATTRIBUTES ||
      !(attributesOf("MORVAL.TMP") & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "no symbolic links here (wine 8 reports success and makes none)";
  HostFiles files(driveD());
  EXPECT_EQ(files.create("D:\\MORVAL.TMP", 0).status.error, dos::kAccessDenied);
  EXPECT_EQ(files.open("D:\\MORVAL.TMP", 1).status.error, dos::kAccessDenied);
  EXPECT_EQ(contents("elsewhere.txt"), "keep me");
}

// The raw calls around the replace, recorded through the host's table of
// them; a file may be made to look like a reparse point, which wine
// cannot make.
struct RecordedCalls {
  static inline std::vector<std::wstring> calls;
  static inline std::wstring reparsePoint;  // the name that looks like one
  static inline bool refuseAttributes = false;

  static std::wstring nameOf(LPCWSTR path) { return fs::path(path).filename().wstring(); }
  static DWORD getAttributes(LPCWSTR path) {
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && nameOf(path) == reparsePoint)
      attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes;
  }
  static BOOL setAttributes(LPCWSTR path, DWORD attributes) {
    calls.push_back(L"SetFileAttributesW " + nameOf(path));
    if (refuseAttributes) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    return SetFileAttributesW(path, attributes);
  }
  static BOOL flush(HANDLE file) {
    wchar_t path[MAX_PATH * 4];
    DWORD got = GetFinalPathNameByHandleW(file, path, MAX_PATH * 4, 0);
    calls.push_back(L"FlushFileBuffers " + (got ? nameOf(path) : L"?"));
    return FlushFileBuffers(file);
  }
  static BOOL move(LPCWSTR from, LPCWSTR to, DWORD flags) {
    calls.push_back(L"MoveFileExW " + nameOf(from) + L" " + nameOf(to) +
                    ((flags & MOVEFILE_WRITE_THROUGH) ? L" write-through" : L""));
    return MoveFileExW(from, to, flags);
  }

  RecordedCalls() {
    calls.clear();
    reparsePoint.clear();
    refuseAttributes = false;
    windowsFileCalls() = {getAttributes, setAttributes, flush, move};
  }
  ~RecordedCalls() { windowsFileCalls() = WindowsFileCalls{}; }
};

// The copy is on the disk before it takes the list's name, and the rename
// is written through: a power loss leaves the old list or the whole new one.
TEST_F(WindowsFilesTest, TheCopyIsFlushedBeforeItReplacesTheList) {
  put("BUILD.ZK", "new list\r\n");
  put("ZKFILES.BBS", "old list\r\n");
  RecordedCalls recorded;
  HostFiles files(driveD());
  ASSERT_TRUE(files.replaceWithCopy("D:\\BUILD.ZK", "D:\\ZKFILES.BBS").ok());
  ASSERT_EQ(recorded.calls.size(), 3u);
  std::wstring scratch = recorded.calls[0].substr(recorded.calls[0].find(L' ') + 1);
  EXPECT_EQ(scratch.rfind(L".morval-copy.", 0), 0u) << scratch;
  EXPECT_EQ(recorded.calls, (std::vector<std::wstring>{
                                L"FlushFileBuffers " + scratch, L"SetFileAttributesW " + scratch,
                                L"MoveFileExW " + scratch + L" ZKFILES.BBS write-through"}));
  EXPECT_EQ(contents("ZKFILES.BBS"), "new list\r\n");
}

// Attributes that cannot be given to the copy stop the replace: the list
// keeps its bytes and no scratch file stays.
TEST_F(WindowsFilesTest, ACopyThatCannotTakeTheListsAttributesIsNotPutInPlace) {
  put("BUILD.ZK", "new list\r\n");
  put("ZKFILES.BBS", "old list\r\n");
  RecordedCalls recorded;
  recorded.refuseAttributes = true;
  HostFiles files(driveD());
  EXPECT_EQ(files.replaceWithCopy("D:\\BUILD.ZK", "D:\\ZKFILES.BBS").error, dos::kAccessDenied);
  EXPECT_EQ(contents("ZKFILES.BBS"), "old list\r\n");
  EXPECT_EQ(namesBesideLock(), (std::vector<std::string>{"BUILD.ZK", "ZKFILES.BBS"}));
}

// A work file that is a link or junction is never written through, nor
// replaced; reading through it is allowed.
TEST_F(WindowsFilesTest, AWorkFileThatIsAReparsePointIsRefusedForWriting) {
  for (const char* work : {"MORVAL.TMP", "BUILD.ZK"}) {
    put(work, "elsewhere's bytes");
    RecordedCalls recorded;
    recorded.reparsePoint = std::wstring(work, work + std::strlen(work));
    HostFiles files(driveD());
    std::string dosName = std::string("D:\\") + work;
    EXPECT_EQ(files.create(dosName, 0).status.error, dos::kAccessDenied) << work;
    EXPECT_EQ(files.open(dosName, 1).status.error, dos::kAccessDenied) << work;
    EXPECT_EQ(files.open(dosName, 2).status.error, dos::kAccessDenied) << work;
    DosResult<std::uint16_t> read = files.open(dosName, 0);
    ASSERT_TRUE(read.ok()) << work;
    EXPECT_EQ(readAll(files, read.value), "elsewhere's bytes");
    EXPECT_EQ(contents(work), "elsewhere's bytes") << work;
  }
}

TEST_F(WindowsFilesTest, ASecondRunWaitsForTheAreaThenGetsLockViolation) {
  put("ZKFILES.BBS", "list\r\n");
  HostFiles first(driveD());
  DosResult<std::uint16_t> held = first.open("ZKFILES.BBS", 0);
  ASSERT_TRUE(held.ok());
  {
    HostFiles secondHost(driveD({L"morval_lock_wait=0"}));
    LastErrorFiles second(secondHost);  // function 59h, as a run asks it
    EXPECT_EQ(second.open("ZKFILES.BBS", 0).status.error, dos::kLockViolation);
    EXPECT_EQ(second.create("BUILD.ZK", 0).status.error, dos::kLockViolation);
    EXPECT_EQ(second.extendedError(), dos::kLockViolation);
  }
  ASSERT_TRUE(first.close(held.value).ok());
  EXPECT_EQ(names(), (std::vector<std::string>{"MORVAL.LCK", "ZKFILES.BBS"}))
      << "the lock adds its lock file alone";
  EXPECT_EQ(contents("MORVAL.LCK"), "");
}

// An exclusive lock on the lock file's byte, as another run or an upload
// tool takes it; released when the object ends.
class ByteLock {
 public:
  explicit ByteLock(const fs::path& file)
      : handle_(CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr)) {}
  ~ByteLock() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  ByteLock(const ByteLock&) = delete;
  ByteLock& operator=(const ByteLock&) = delete;
  bool take() {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(area_lock::kFirstLockedByte);
    return handle_ != INVALID_HANDLE_VALUE &&
           LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                      static_cast<DWORD>(area_lock::kLockedBytes), 0, &at);
  }

 private:
  HANDLE handle_;
};

bool directoryIsFree(const fs::path& directory) {
  HANDLE other =
      CreateFileW(directory.wstring().c_str(), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  CloseHandle(other);
  return true;
}

TEST_F(WindowsFilesTest, TheLockFileIsMadeOnceKeptEmptyAndItsByteHeldToTheRunsEnd) {
  put("ZKFILES.BBS", "list\r\n");
  std::optional<HandleFile::Id> made;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    {
      HostFiles files(driveD());
      EXPECT_EQ(attributesOf("MORVAL.LCK") != INVALID_FILE_ATTRIBUTES, run > 0);
      DosResult<std::uint16_t> list = files.open("D:\\ZKFILES.BBS", 0);
      ASSERT_TRUE(list.ok());
      ASSERT_TRUE(files.close(list.value).ok());
      EXPECT_EQ(contents("MORVAL.LCK"), "");
      EXPECT_FALSE(ByteLock(root_ / "MORVAL.LCK").take());
    }
    EXPECT_TRUE(ByteLock(root_ / "MORVAL.LCK").take());
    EXPECT_EQ(contents("MORVAL.LCK"), "");
  }
}

// While another program holds the lock file's byte a run waits, and a wait
// that runs out is a lock violation; the run then holds nothing of the
// area, not even its directory.
TEST_F(WindowsFilesTest, ARunWaitsForTheLockFilesByteAndHoldsNothingWhenTheWaitRunsOut) {
  put("ZKFILES.BBS", "list\r\n");
  put("MORVAL.LCK", "");
  ByteLock other(root_ / "MORVAL.LCK");
  ASSERT_TRUE(other.take());
  HostFiles files(driveD({L"MORVAL_LOCK_WAIT=0"}));
  EXPECT_EQ(files.open("D:\\ZKFILES.BBS", 0).status.error, dos::kLockViolation);
  EXPECT_EQ(files.create("D:\\BUILD.ZK", 0).status.error, dos::kLockViolation);
  EXPECT_EQ(names(), (std::vector<std::string>{"MORVAL.LCK", "ZKFILES.BBS"}));
  EXPECT_TRUE(directoryIsFree(root_));
  EXPECT_EQ(files.areaRefusal(), std::nullopt);
}

// Anything but a plain file of one name under the lock file's name refuses
// the area with its reason, and nothing is made there.
TEST_F(WindowsFilesTest, ALockFileThatIsALinkOrNoPlainFileRefusesTheArea) {
  put("ZKFILES.BBS", "list\r\n");
  put("elsewhere.txt", "keep me");
  struct Case {
    const char* name;
    std::function<bool(const fs::path& at)> plant;  // false: none can be made here
    const char* reason;
  } cases[] = {
      {"a hard link",
       [&](const fs::path& at) {
         return CreateHardLinkW(at.wstring().c_str(), (root_ / "elsewhere.txt").wstring().c_str(),
                                nullptr) != 0;
       },
       "hard link"},
      {"a directory", [](const fs::path& at) { return fs::create_directory(at); },
       "not a plain file"},
      {"a symbolic link",
       [&](const fs::path& at) {
         return CreateSymbolicLinkW(at.wstring().c_str(),
                                    (root_ / "elsewhere.txt").wstring().c_str(),
                                    SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
                (attributesOf("MORVAL.LCK") & FILE_ATTRIBUTE_REPARSE_POINT) &&
                attributesOf("MORVAL.LCK") != INVALID_FILE_ATTRIBUTES;
       },
       "symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.plant(root_ / "MORVAL.LCK")) {
      std::cout << c.name << ": none can be made here (wine 8 makes no symbolic link)\n";
      continue;
    }
    {
      HostFiles files(driveD());
      EXPECT_EQ(files.open("D:\\ZKFILES.BBS", 0).status.error, dos::kAccessDenied);
      EXPECT_EQ(files.create("D:\\BUILD.ZK", 0).status.error, dos::kAccessDenied);
      std::optional<std::string> refusal = files.areaRefusal();
      ASSERT_TRUE(refusal.has_value());
      EXPECT_NE(refusal->find(c.reason), std::string::npos) << *refusal;
      EXPECT_TRUE(directoryIsFree(root_));
      EXPECT_TRUE(ByteLock(root_ / "elsewhere.txt").take());
    }
    EXPECT_EQ(attributesOf("BUILD.ZK"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(contents("elsewhere.txt"), "keep me");
    std::error_code ignored;
    fs::remove_all(root_ / "MORVAL.LCK", ignored);
    {
      HostFiles files(driveD());
      EXPECT_TRUE(files.open("D:\\ZKFILES.BBS", 0).ok());
      EXPECT_EQ(files.areaRefusal(), std::nullopt);
    }
    EXPECT_EQ(contents("MORVAL.LCK"), "");  // made anew, for the next case to plant again
    fs::remove(root_ / "MORVAL.LCK");
  }
}

TEST_F(WindowsFilesTest, TheAreaIsFreeOnceTheFirstRunEnds) {
  put("ZKFILES.BBS", "list\r\n");
  {
    HostFiles first(driveD());
    ASSERT_TRUE(first.open("ZKFILES.BBS", 0).ok());
  }
  HostFiles second(driveD({L"MORVAL_LOCK_WAIT=0"}));
  EXPECT_TRUE(second.open("ZKFILES.BBS", 0).ok());
}

// Before a key wait the run lets the area go: a file it is still writing
// has its bytes on disk and is closed, the locks are free, and nothing more
// is written (reading goes on, without the locks); the program's own
// close of the file is then done.
TEST_F(WindowsFilesTest, LettingGoOfTheAreaWritesOutClosesAndFreesItsLocks) {
  put("ZKFILES.BBS", "list\r\n");
  HostFiles files(driveD());
  DosResult<std::uint16_t> work = files.create("D:\\BUILD.ZK", 0);
  ASSERT_TRUE(work.ok());
  const std::string bytes = "half written";
  auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  ASSERT_TRUE(files.write(work.value, data, static_cast<std::uint16_t>(bytes.size())).ok());
  EXPECT_FALSE(directoryIsFree(root_));

  files.letGoOfArea();

  EXPECT_EQ(contents("BUILD.ZK"), bytes);
  EXPECT_TRUE(directoryIsFree(root_));
  EXPECT_TRUE(ByteLock(root_ / "MORVAL.LCK").take());
  EXPECT_EQ(files.write(work.value, data, 1).status.error, dos::kAccessDenied);
  EXPECT_TRUE(files.close(work.value).ok());
  DosResult<std::uint16_t> list = files.open("D:\\ZKFILES.BBS", 0);
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(files.close(list.value).ok());
  EXPECT_TRUE(directoryIsFree(root_));
  EXPECT_FALSE(files.open("D:\\ZKFILES.BBS", 1).ok());
  EXPECT_FALSE(files.create("D:\\MORVAL.TMP", 0).ok());
  EXPECT_EQ(contents("BUILD.ZK"), bytes);
}

TEST_F(WindowsFilesTest, OnlyADosDeviceNameOpensADevice) {
  HostFiles files(driveD());
  DosResult<std::uint16_t> nul = files.open("D:\\NUL", 1);
  ASSERT_TRUE(nul.ok());
  EXPECT_TRUE(files.deviceInfo(nul.value).value & dos::kDeviceIsCharacter);
  const std::uint8_t byte = 'x';
  EXPECT_EQ(files.write(nul.value, &byte, 1).value, 1);
  EXPECT_EQ(files.open("D:\\MISSING.TXT", 0).status.error, dos::kFileNotFound);
  EXPECT_EQ(files.open("D:\\NODIR\\FILE.TXT", 0).status.error, dos::kPathNotFound);
}

TEST(WindowsErrors, MapToDosCodesAndCriticalErrors) {
  struct Case {
    DWORD windows;
    std::uint16_t dos;
    int critical;  // -1: none
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, 2, -1},      {ERROR_PATH_NOT_FOUND, 3, -1},
      {ERROR_ACCESS_DENIED, 5, -1},       {ERROR_SHARING_VIOLATION, 0x20, -1},
      {ERROR_LOCK_VIOLATION, 0x21, -1},   {ERROR_DISK_FULL, 0x27, -1},
      {ERROR_HANDLE_DISK_FULL, 0x27, -1}, {ERROR_WRITE_PROTECT, 0, 0x00},
      {ERROR_NOT_READY, 0, 0x02},         {ERROR_WRITE_FAULT, 0, 0x0A},
      {ERROR_GEN_FAILURE, 0, 0x0C},       {ERROR_INVALID_NAME, 3, -1},
  };
  for (const Case& c : cases) {
    DosStatus status = statusOfWindowsError(c.windows);
    EXPECT_EQ(status.error, c.dos) << c.windows;
    EXPECT_EQ(status.critical.has_value(), c.critical >= 0) << c.windows;
    if (status.critical) {
      EXPECT_EQ(status.critical->code, c.critical) << c.windows;
    }
  }
}

TEST(WindowsCommandLine, TheTailIsWhatFollowsTheProgramsName) {
  EXPECT_EQ(dosTailOfCommandLine(L"morval.exe"), "\r");
  EXPECT_EQ(dosTailOfCommandLine(L"morval.exe c:\\bbs"), " c:\\bbs\r");
  EXPECT_EQ(dosTailOfCommandLine(L"\"C:\\Program Files\\morval.exe\"   x  "), "   x  \r");
  EXPECT_EQ(dosTailOfCommandLine(L"m \u00e9\u4e00"), " \x82?\r");
  EXPECT_EQ(dosTailOfCommandLine(L"m " + std::wstring(200, L'a')).size(), 127u);
}

TEST(WindowsCommandLine, CmdExeIsKnownInAnySpelling) {
  EXPECT_TRUE(namesCmdExe(L"C:\\windows\\system32\\cmd.exe"));
  EXPECT_TRUE(namesCmdExe(L"C:\\WINDOWS\\SYSTEM32\\CMD.EXE"));
  EXPECT_TRUE(namesCmdExe(L"cmd"));
  EXPECT_FALSE(namesCmdExe(L"C:\\tools\\4nt.exe"));
  EXPECT_FALSE(namesCmdExe(L"C:\\tools\\xcmd.exe"));
  EXPECT_EQ(windowsSetting({L"ComSpec=C:\\windows\\cmd.exe"}, L"COMSPEC"), L"C:\\windows\\cmd.exe");
  EXPECT_EQ(windowsSetting({L"COMSPECX=1"}, L"COMSPEC"), std::nullopt);
}

// Windows and wine always name cmd.exe, whose COPY is not atomic: the copy
// is the built-in interpreter's.
TEST_F(WindowsFilesTest, CopyAndDelUnderCmdExeAreTheBuiltInInterpreters) {
  put("BUILD.ZK", "new list\r\n");
  put("ZKFILES.BBS", "old list\r\n");
  std::vector<std::wstring> environment = driveD({L"ComSpec=C:\\windows\\system32\\cmd.exe"});
  HostFiles files(environment);
  std::string printed;
  HostSystem system(
      L"morval.exe", environment, files, [&printed](std::string_view bytes) { printed += bytes; },
      nullptr);
  EXPECT_EQ(system.execute("\\COMMAND.COM", "\x22/C Copy BUILD.ZK ZKFILES.BBS >NUL:\r"), 0);
  EXPECT_EQ(system.execute("\\COMMAND.COM", "\x0F/C DEL BUILD.ZK\r"), 0);
  EXPECT_EQ(contents("ZKFILES.BBS"), "new list\r\n");
  EXPECT_EQ(namesBesideLock(), (std::vector<std::string>{"ZKFILES.BBS"}));
}

TEST(WindowsCommands, AMissingInterpreterIsFileNotFound) {
  std::vector<std::wstring> environment;
  HostFiles files(environment);
  HostSystem system(L"morval.exe", environment, files, nullptr, nullptr);
  EXPECT_EQ(system.execute("C:\\NOWHERE\\SHELL.EXE", "\x09/C DEL X\r"), dos::kPathNotFound);
}

TEST(WindowsKeys, ConsoleKeyEventsAreBiosKeyWords) {
  struct Case {
    WORD key;
    WORD scan;
    wchar_t character;
    DWORD state;
    std::optional<std::uint16_t> word;
  };
  const Case cases[] = {
      {VK_F1, 0x3B, 0, 0, 0x3B00},
      {VK_F1, 0x3B, 0, SHIFT_PRESSED, 0x5400},
      {VK_F12, 0x58, 0, 0, 0x8600},
      {VK_F10, 0x44, 0, LEFT_ALT_PRESSED, 0x7100},
      {VK_F11, 0x57, 0, RIGHT_CTRL_PRESSED | SHIFT_PRESSED, 0x8900},  // Ctrl wins over Shift
      {VK_HOME, 0x47, 0, LEFT_CTRL_PRESSED | ENHANCED_KEY, 0x7700},
      {VK_DELETE, 0x53, 0, LEFT_CTRL_PRESSED | LEFT_ALT_PRESSED,
       0x5300},  // Ctrl+Alt: the key's own
      {VK_RETURN, 0x1C, L'\r', 0, 0x1C0D},
      {VK_ESCAPE, 0x01, 0x1B, 0, 0x011B},
      {'C', 0x2E, 0x03, LEFT_CTRL_PRESSED, 0x2E03},  // Ctrl-C is a key
      {'X', 0x2D, L'x', LEFT_ALT_PRESSED, 0x2D00},
      {VK_RIGHT, 0x4D, 0, LEFT_CTRL_PRESSED | ENHANCED_KEY, 0x7400},
      {VK_LEFT, 0x4B, 0, ENHANCED_KEY, 0x4B00},
      {'E', 0x12, L'\u00e9', 0, 0x1282},  // é is 82h in code page 437
      {VK_SHIFT, 0x2A, 0, SHIFT_PRESSED, std::nullopt},
  };
  for (const Case& c : cases) {
    KEY_EVENT_RECORD event{};
    event.bKeyDown = TRUE;
    event.wRepeatCount = 1;
    event.wVirtualKeyCode = c.key;
    event.wVirtualScanCode = c.scan;
    event.uChar.UnicodeChar = c.character;
    event.dwControlKeyState = c.state;
    EXPECT_EQ(biosKeyOf(event), c.word) << "key " << c.key << " state " << c.state;
    event.bKeyDown = FALSE;
    EXPECT_EQ(biosKeyOf(event), std::nullopt) << "a key released";
  }
}

TEST(WindowsText, CodePage437AndUtf16RoundTrip) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(dosOfWide(wideOfDos(all)), all);
  EXPECT_EQ(dosOfWide(L"\u4e00"), std::nullopt);
  EXPECT_EQ(dosOfWideOrMarked(L"a\u4e00b"), "a?b");
  EXPECT_EQ(utf8OfWide(L"\u00e9\U0001F600"), "\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(wideOfUtf8("\xc3\xa9\xf0\x9f\x98\x80"), L"\u00e9\U0001F600");
  EXPECT_EQ(wideOfUtf8("a\x8e"
                       "b\xe2\x95"),
            L"a\uFFFDb\uFFFD\uFFFD")
      << "not UTF-8";
}

}  // namespace
}  // namespace morval

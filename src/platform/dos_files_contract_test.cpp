// One contract for every DosFiles: the in-memory machine and the host's own
// file system answer each DOS call alike, so that what a test shows on the
// in-memory machine is what the real program does.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/area_lock.h"
#include "platform/last_error_files.h"
#include "support/files_scene.h"
#include "test_doubles/fake_files.h"

namespace morval {

namespace {

class FakeScene : public FilesScene {
 public:
  FakeScene() {
    files_.setCurrentDirectory('D', "WORK");
    files_.setCurrentDrive('D');
  }

  DosFiles& files() override { return lastError_; }
  AreaListing& listing() override { return files_; }
  void putFile(const std::string& name, const std::string& bytes, bool readOnly) override {
    files_.putFile(onD(name), bytes, readOnly);
  }
  void makeDirectory(const std::string& name) override { files_.makeDirectory(onD(name)); }
  void rewriteInPlace(const std::string& name, const std::string& bytes) override {
    files_.changeFile(onD(name), bytes);
  }
  void replaceByRename(const std::string& name, const std::string& bytes) override {
    files_.putFile(onD(name), bytes);
  }
  void swapDirectories(const std::string& first, const std::string& second) override {
    files_.swapDirectories(onD(first), onD(second));
  }
  bool exists(const std::string& name) override {
    return files_.exists(onD(name)) || directory(onD(name));
  }
  std::string contents(const std::string& name) override { return files_.contents(onD(name)); }

 private:
  static std::string onD(const std::string& name) { return "D:\\" + name; }
  // A directory is there when a file may be looked for in it.
  bool directory(const std::string& name) {
    return files_.open(name + "\\?", 0).status.error == dos::kFileNotFound;
  }

  FakeFiles files_;
  LastErrorFiles lastError_{files_};  // function 59h, as over the host's files
};

}  // namespace

std::unique_ptr<FilesScene> makeFakeScene() { return std::make_unique<FakeScene>(); }

namespace {

struct OnFake {
  static std::unique_ptr<FilesScene> make() { return makeFakeScene(); }
};
struct OnHost {
  static std::unique_ptr<FilesScene> make() { return makeHostScene(); }
};

constexpr int kDriveD = 3;

template <class Implementation>
class DosFilesContract : public ::testing::Test {
 protected:
  DosFilesContract() : scene_(Implementation::make()), files_(scene_->files()) {}

  std::uint16_t opened(const std::string& path, std::uint8_t access) {
    DosResult<std::uint16_t> handle = files_.open(path, access);
    EXPECT_TRUE(handle.ok()) << path << ": error " << handle.status.error;
    return handle.value;
  }
  std::uint16_t created(const std::string& path) {
    DosResult<std::uint16_t> handle = files_.create(path, 0);
    EXPECT_TRUE(handle.ok()) << path << ": error " << handle.status.error;
    return handle.value;
  }
  std::uint16_t written(std::uint16_t handle, const std::string& bytes) {
    auto stored = files_.write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               static_cast<std::uint16_t>(bytes.size()));
    EXPECT_TRUE(stored.ok());
    return stored.value;
  }
  // Blocks of 512 bytes, as the file layer reads, until one comes back empty.
  std::string readToEnd(std::uint16_t handle) {
    std::string bytes;
    std::uint8_t block[512];
    for (int blocks = 0; blocks < 1000; ++blocks) {
      DosResult<std::uint16_t> got = files_.read(handle, block, sizeof block);
      EXPECT_TRUE(got.ok());
      if (!got.ok() || got.value == 0) break;
      bytes.append(reinterpret_cast<const char*>(block), got.value);
    }
    return bytes;
  }
  // The error of a failed call, which function 59h then reports too.
  std::uint16_t errorOf(DosStatus status) {
    EXPECT_FALSE(status.critical);
    if (status.error != 0) {
      EXPECT_EQ(files_.extendedError(), status.error);
    }
    return status.error;
  }

  std::unique_ptr<FilesScene> scene_;
  DosFiles& files_;
};

using Implementations = ::testing::Types<OnFake, OnHost>;
class ImplementationNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, OnFake> ? "Fake" : "Host";
  }
};
TYPED_TEST_SUITE(DosFilesContract, Implementations, ImplementationNames);

TYPED_TEST(DosFilesContract, CreateWriteCloseThenOpenReadsTheBytesBack) {
  std::string bytes(1300, 'x');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 256);
  std::uint16_t out = this->created("D:\\WORK\\NEW.TXT");
  EXPECT_EQ(this->files_.deviceInfo(out).value, kDriveD);  // a disk file of drive D:
  EXPECT_EQ(this->written(out, bytes.substr(0, 512)), 512);
  EXPECT_EQ(this->written(out, bytes.substr(512)), bytes.size() - 512);
  EXPECT_TRUE(this->files_.close(out).ok());
  EXPECT_EQ(this->scene_->contents("WORK/NEW.TXT"), bytes);

  // A relative name in any letter case is the same file.
  std::uint16_t in = this->opened("new.txt", 0);
  EXPECT_EQ(this->readToEnd(in), bytes);
  EXPECT_TRUE(this->files_.close(in).ok());
  EXPECT_EQ(this->errorOf(this->files_.close(in)), dos::kInvalidHandle);
}

TYPED_TEST(DosFilesContract, AnOpenForWritingKeepsTheFileUntilAZeroLengthWriteCutsIt) {
  this->scene_->putFile("WORK/OLD.TXT", "old content");
  std::uint16_t out = this->opened("D:\\WORK\\OLD.TXT", 1);
  EXPECT_EQ(this->scene_->contents("WORK/OLD.TXT"), "old content");
  EXPECT_EQ(this->written(out, "new"), 3);
  EXPECT_EQ(this->written(out, ""), 0);
  EXPECT_TRUE(this->files_.close(out).ok());
  EXPECT_EQ(this->scene_->contents("WORK/OLD.TXT"), "new");

  // A file open for one direction refuses the other.
  std::uint8_t byte = 'x';
  std::uint16_t in = this->opened("D:\\WORK\\OLD.TXT", 0);
  EXPECT_EQ(this->errorOf(this->files_.write(in, &byte, 1).status), dos::kAccessDenied);
  EXPECT_TRUE(this->files_.close(in).ok());
  EXPECT_EQ(this->scene_->contents("WORK/OLD.TXT"), "new");
}

TYPED_TEST(DosFilesContract, MissingFilesAndDirectoriesAreTwoAndThree) {
  struct Case {
    const char* what;
    DosStatus status;
    std::uint16_t error;
  };
  DosFiles& files = this->files_;
  this->scene_->putFile("WORK/FILE", "f");
  const Case cases[] = {
      {"open missing file", files.open("D:\\WORK\\NONE.TXT", 0).status, dos::kFileNotFound},
      {"open for writing", files.open("D:\\WORK\\NONE.TXT", 1).status, dos::kFileNotFound},
      {"open in missing dir", files.open("D:\\NODIR\\A.TXT", 0).status, dos::kPathNotFound},
      {"create in missing dir", files.create("D:\\NODIR\\A.TXT", 0).status, dos::kPathNotFound},
      {"open below a file", files.open("D:\\WORK\\FILE\\A.TXT", 0).status, dos::kPathNotFound},
      {"relative, missing dir", files.open("SUB\\A.TXT", 0).status, dos::kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.status.error, c.error);
    EXPECT_FALSE(c.status.critical);
  }
  // Function 59h names the last failure.
  EXPECT_EQ(this->errorOf(files.open("D:\\WORK\\NONE.TXT", 0).status), dos::kFileNotFound);
  EXPECT_EQ(this->errorOf(files.open("D:\\NODIR\\A.TXT", 0).status), dos::kPathNotFound);
  EXPECT_FALSE(this->scene_->exists("NODIR"));
}

TYPED_TEST(DosFilesContract, AReadOnlyFileIsReadButNeverWrittenOrDeleted) {
  this->scene_->putFile("WORK/RO.BBS", "kept", true);
  std::uint16_t in = this->opened("D:\\WORK\\RO.BBS", 0);
  EXPECT_EQ(this->readToEnd(in), "kept");
  EXPECT_TRUE(this->files_.close(in).ok());
  EXPECT_EQ(this->errorOf(this->files_.open("D:\\WORK\\RO.BBS", 1).status), dos::kAccessDenied);
  EXPECT_EQ(this->errorOf(this->files_.create("D:\\WORK\\RO.BBS", 0).status), dos::kAccessDenied);
  EXPECT_EQ(this->errorOf(this->files_.deleteFile("D:\\WORK\\RO.BBS")), dos::kAccessDenied);
  this->scene_->putFile("WORK/NEW.ZK", "new");
  EXPECT_EQ(this->errorOf(this->files_.replaceWithCopy("D:\\WORK\\NEW.ZK", "D:\\WORK\\RO.BBS")),
            dos::kAccessDenied);
  EXPECT_EQ(this->scene_->contents("WORK/RO.BBS"), "kept");
}

TYPED_TEST(DosFilesContract, ADirectoryWhereAFileIsExpectedIsAccessDenied) {
  this->scene_->makeDirectory("WORK/SUB");
  this->scene_->putFile("WORK/NEW.ZK", "new");
  DosFiles& files = this->files_;
  EXPECT_EQ(this->errorOf(files.open("D:\\WORK\\SUB", 0).status), dos::kAccessDenied);
  EXPECT_EQ(this->errorOf(files.open("D:\\WORK\\SUB", 1).status), dos::kAccessDenied);
  EXPECT_EQ(this->errorOf(files.create("D:\\WORK\\SUB", 0).status), dos::kAccessDenied);
  EXPECT_EQ(this->errorOf(files.replaceWithCopy("D:\\WORK\\NEW.ZK", "D:\\WORK\\SUB")),
            dos::kAccessDenied);
  // Function 41h deletes files only: a directory is there, and refused,
  // so the built-in DEL says "Access denied", not "File not found".
  EXPECT_EQ(this->errorOf(files.deleteFile("D:\\WORK\\SUB")), dos::kAccessDenied);
  EXPECT_TRUE(this->scene_->exists("WORK/SUB"));
}

TYPED_TEST(DosFilesContract, DeleteRemovesAFileAndTellsMissingFromNoPath) {
  this->scene_->putFile("WORK/BUILD.ZK", "work");
  EXPECT_TRUE(this->files_.deleteFile("build.zk").ok());
  EXPECT_FALSE(this->scene_->exists("WORK/BUILD.ZK"));
  EXPECT_EQ(this->errorOf(this->files_.deleteFile("D:\\WORK\\BUILD.ZK")), dos::kFileNotFound);
  EXPECT_EQ(this->errorOf(this->files_.deleteFile("D:\\NODIR\\BUILD.ZK")), dos::kPathNotFound);
}

// A name is taken from the drive's root after "." and ".." are resolved
// and doubled separators are read as one; a ".." above the root stays
// there. Each of these names the one file D:\WORK\LIST.BBS.
TYPED_TEST(DosFilesContract, DotPartsAndDoubledSeparatorsLeadToTheSameFile) {
  this->scene_->makeDirectory("WORK/SUB");
  this->scene_->putFile("WORK/LIST.BBS", "the list\r\n");
  for (const char* name :
       {"D:\\WORK\\.\\LIST.BBS", "D:\\WORK\\SUB\\..\\LIST.BBS", "SUB\\..\\LIST.BBS", ".\\LIST.BBS",
        "D:\\\\WORK\\\\LIST.BBS", "D:\\..\\WORK\\LIST.BBS", "..\\..\\WORK\\LIST.BBS"}) {
    SCOPED_TRACE(name);
    DosResult<std::uint16_t> in = this->files_.open(name, 0);
    ASSERT_TRUE(in.ok()) << "error " << in.status.error;
    EXPECT_EQ(this->readToEnd(in.value), "the list\r\n");
    EXPECT_TRUE(this->files_.close(in.value).ok());
  }
}

// Reading stops at the first 1Ah, so a list with other bytes after it is
// never replaced by a copy of what was read, nor told replaceable to a
// trial, while one padded with 1Ah to its end is. Only the first block is read: the look past the
// mark is the file layer's own.
TYPED_TEST(DosFilesContract, ACopyOverBytesAfterTheEndMarkIsRefused) {
  this->scene_->putFile("WORK/NEW.ZK", "new\r\n");
  const struct {
    const char* name;
    std::string list;
    bool replaced;
  } cases[] = {
      {"padded", "old\r\n" + std::string(300, '\x1A'), true},
      {"padded past a block", "old\r\n" + std::string(300 * 1024, '\x1A'), true},
      {"text after the mark", "old\r\n\x1Amore\r\n", false},
      {"text a block after the mark", "old\x1A" + std::string(300 * 1024, '\x1A') + "x", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A list of its own for each case: what a read noted stays with the file.
    std::string list = "LIST" + std::to_string(++n) + ".BBS";
    this->scene_->putFile("WORK/" + list, c.list);
    std::uint16_t in = this->opened("D:\\WORK\\" + list, 0);
    std::uint8_t block[512];
    ASSERT_GT(this->files_.read(in, block, sizeof block).value, 0);
    EXPECT_TRUE(this->files_.close(in).ok());
    // A trial asks without copying, and hears the same.
    EXPECT_EQ(this->files_.unchangedSinceRead("D:\\WORK\\" + list).error,
              c.replaced ? 0 : dos::kAccessDenied);
    DosStatus copied = this->files_.replaceWithCopy("D:\\WORK\\NEW.ZK", "D:\\WORK\\" + list);
    EXPECT_EQ(copied.error, c.replaced ? 0 : dos::kAccessDenied);
    EXPECT_EQ(this->scene_->contents("WORK/" + list), c.replaced ? "new\r\n" : c.list);
  }
}

// DOS's devices are devices in every directory and with any extension, and
// never disk files: COM3, COM4 and CLOCK$ as much as NUL.
TYPED_TEST(DosFilesContract, DeviceNamesAreDevicesNeverDiskFiles) {
  DosFiles& files = this->files_;
  for (const char* name : {"D:\\WORK\\NUL", "nul.txt", "D:\\Nul.BBS"}) {
    SCOPED_TRACE(name);
    std::uint16_t out = this->opened(name, 1);
    // NUL's own word; raw mode sets bit 5 of its low byte and keeps the rest.
    EXPECT_EQ(files.deviceInfo(out).value, dos::kNulDeviceWord);
    EXPECT_TRUE(files.setDeviceInfo(out, (dos::kNulDeviceWord & 0xFF) | dos::kDeviceRaw).ok());
    EXPECT_EQ(files.deviceInfo(out).value, dos::kNulDeviceWord | dos::kDeviceRaw);
    EXPECT_EQ(this->written(out, "all of it\r\n"), 11);
    EXPECT_TRUE(files.close(out).ok());
    std::uint16_t in = this->opened(name, 0);
    EXPECT_EQ(this->readToEnd(in), "");
    EXPECT_TRUE(files.close(in).ok());
  }
  for (const char* name : {"COM3", "CLOCK$", "com3.txt"}) {
    SCOPED_TRACE(name);
    // The device may be absent from this machine; it is never made a file.
    DosResult<std::uint16_t> made = files.create(std::string("D:\\WORK\\") + name, 0);
    if (made.ok()) {
      EXPECT_NE(files.deviceInfo(made.value).value & dos::kDeviceIsCharacter, 0);
      EXPECT_TRUE(files.close(made.value).ok());
    } else {
      EXPECT_EQ(made.status.error, dos::kFileNotFound);
    }
    EXPECT_EQ(this->errorOf(files.deleteFile(std::string("D:\\WORK\\") + name)),
              dos::kAccessDenied);
  }
  for (const char* name : {"WORK/NUL", "WORK/COM3", "WORK/CLOCK$", "WORK/com3.txt", "NUL.BBS"})
    EXPECT_FALSE(this->scene_->exists(name)) << name;
}

TYPED_TEST(DosFilesContract, ReplaceWithCopyCopiesWholeOrChangesNothing) {
  std::string bytes(70000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 253);
  this->scene_->putFile("WORK/MORVAL.TMP", bytes);
  this->scene_->putFile("WORK/ZKFILES.BBS", std::string(90000, 'o'));
  EXPECT_TRUE(this->files_.replaceWithCopy("MORVAL.TMP", "D:\\WORK\\ZKFILES.BBS").ok());
  EXPECT_EQ(this->scene_->contents("WORK/ZKFILES.BBS"), bytes);
  EXPECT_EQ(this->scene_->contents("WORK/MORVAL.TMP"), bytes);
  EXPECT_TRUE(this->files_.replaceWithCopy("D:\\WORK\\MORVAL.TMP", "D:\\WORK\\FRESH.BBS").ok());
  EXPECT_EQ(this->scene_->contents("WORK/FRESH.BBS"), bytes);

  EXPECT_EQ(this->errorOf(this->files_.replaceWithCopy("D:\\WORK\\NONE.ZK", "ZKFILES.BBS")),
            dos::kFileNotFound);
  EXPECT_EQ(this->errorOf(this->files_.replaceWithCopy("D:\\NODIR\\A.ZK", "ZKFILES.BBS")),
            dos::kPathNotFound);
  EXPECT_EQ(this->errorOf(this->files_.replaceWithCopy("MORVAL.TMP", "D:\\NODIR\\ZKFILES.BBS")),
            dos::kPathNotFound);
  EXPECT_EQ(this->scene_->contents("WORK/ZKFILES.BBS"), bytes);
}

// A copy over a file the calls read is made only over the file as it was
// read, all of it: whatever another program did to it since, the file
// stays as that program left it, and the copy is refused with 22h.
TYPED_TEST(DosFilesContract, ACopyOverAFileChangedSinceItWasReadIsRefused) {
  const std::string list = "old list\r\n";
  const std::string upload = "NEW.ZIP        1,234  07-16-93 an upload\r\n";
  FilesScene& scene = *this->scene_;
  // What the other program does to the file (named on the scene) between
  // the read and the copy, and what it leaves there.
  const struct {
    const char* name;
    std::function<void(const std::string& file)> meanwhile;
    std::string left;  // empty: it left the file alone
  } cases[] = {
      {"nobody", [](const std::string&) {}, ""},
      {"appended", [&](const std::string& f) { scene.rewriteInPlace(f, list + upload); },
       list + upload},
      {"copied over", [&](const std::string& f) { scene.rewriteInPlace(f, upload); }, upload},
      {"renamed into place", [&](const std::string& f) { scene.replaceByRename(f, list + upload); },
       list + upload},
      {"the same bytes renamed into place",
       [&](const std::string& f) { scene.replaceByRename(f, list); }, list},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A list of its own for each case: what a read noted stays with the name.
    std::string name = "LIST" + std::to_string(++n) + ".BBS";
    std::string dosName = "D:\\WORK\\" + name;
    scene.putFile("WORK/" + name, list);
    scene.putFile("WORK/MORVAL.TMP", "new list\r\n");
    DosFiles& files = this->files_;
    std::uint16_t in = this->opened(dosName, 0);
    EXPECT_EQ(this->readToEnd(in), list);
    EXPECT_TRUE(files.close(in).ok());
    c.meanwhile("WORK/" + name);
    bool changed = !c.left.empty();

    EXPECT_EQ(files.unchangedSinceRead(dosName).error, changed ? dos::kChangedMeanwhile : 0);
    DosStatus copied = files.replaceWithCopy("D:\\WORK\\MORVAL.TMP", dosName);
    EXPECT_EQ(changed ? this->errorOf(copied) : copied.error, changed ? dos::kChangedMeanwhile : 0);
    EXPECT_EQ(scene.contents("WORK/" + name), changed ? c.left : "new list\r\n");
    EXPECT_EQ(scene.contents("WORK/MORVAL.TMP"), "new list\r\n");
    if (changed) continue;

    // The run's own copy is the file now: a second copy over it is made,
    // one after another program's change again refused.
    EXPECT_TRUE(files.replaceWithCopy("D:\\WORK\\MORVAL.TMP", dosName).ok());
    scene.rewriteInPlace("WORK/" + name, "new list\r\n" + upload);
    EXPECT_EQ(this->errorOf(files.replaceWithCopy("D:\\WORK\\MORVAL.TMP", dosName)),
              dos::kChangedMeanwhile);
    EXPECT_EQ(scene.contents("WORK/" + name), "new list\r\n" + upload);
    // What the run writes itself is its own: after a create the name is
    // the run's again.
    std::uint16_t out = this->created(dosName);
    EXPECT_TRUE(files.close(out).ok());
    EXPECT_TRUE(files.replaceWithCopy("D:\\WORK\\MORVAL.TMP", dosName).ok());
  }
}

// A directory on the way exchanged for another between the read and the
// copy: the copy finds another file than the one read under the name and
// is refused, and neither directory gets a byte or a name from it. A file
// open for reading stays the file it opened.
TYPED_TEST(DosFilesContract, ADirectorySwappedOnTheWayLeadsNoCopyIntoTheOther) {
  FilesScene& scene = *this->scene_;
  DosFiles& files = this->files_;
  scene.makeDirectory("WORK/SUB");
  scene.makeDirectory("WORK/OTHER");
  scene.putFile("WORK/SUB/LIST.BBS", "the list read\r\n");
  scene.putFile("WORK/OTHER/LIST.BBS", "another's list\r\n");
  scene.putFile("WORK/MORVAL.TMP", "new list\r\n");
  std::uint16_t in = this->opened("D:\\WORK\\SUB\\LIST.BBS", 0);
  EXPECT_EQ(this->readToEnd(in), "the list read\r\n");
  std::uint16_t stillOpen = this->opened("D:\\WORK\\SUB\\LIST.BBS", 0);
  EXPECT_TRUE(files.close(in).ok());

  scene.swapDirectories("WORK/SUB", "WORK/OTHER");

  EXPECT_EQ(this->readToEnd(stillOpen), "the list read\r\n");
  EXPECT_TRUE(files.close(stillOpen).ok());
  EXPECT_EQ(this->errorOf(files.replaceWithCopy("D:\\WORK\\MORVAL.TMP", "D:\\WORK\\SUB\\LIST.BBS")),
            dos::kChangedMeanwhile);
  EXPECT_EQ(scene.contents("WORK/SUB/LIST.BBS"), "another's list\r\n");
  EXPECT_EQ(scene.contents("WORK/OTHER/LIST.BBS"), "the list read\r\n");
  EXPECT_EQ(scene.contents("WORK/MORVAL.TMP"), "new list\r\n");
}

// Bytes the reads never reached would be lost by the copy as much as
// bytes another program added.
TYPED_TEST(DosFilesContract, ACopyOverAFileReadOnlyInPartIsRefused) {
  std::string list(600 * 1024, 'x');
  this->scene_->putFile("WORK/LIST.BBS", list);
  this->scene_->putFile("WORK/MORVAL.TMP", "new");
  std::uint16_t in = this->opened("D:\\WORK\\LIST.BBS", 0);
  std::uint8_t block[512];
  ASSERT_EQ(this->files_.read(in, block, sizeof block).value, sizeof block);
  EXPECT_TRUE(this->files_.close(in).ok());
  EXPECT_EQ(this->errorOf(this->files_.replaceWithCopy("MORVAL.TMP", "LIST.BBS")),
            dos::kChangedMeanwhile);
  EXPECT_EQ(this->scene_->contents("WORK/LIST.BBS"), list);
}

TYPED_TEST(DosFilesContract, TheCurrentDriveAndDirectory) {
  EXPECT_EQ(this->files_.currentDrive(), kDriveD);
  DosResult<std::string> here = this->files_.currentDirectory(kDriveD);
  EXPECT_TRUE(here.ok());
  EXPECT_EQ(here.value, "WORK");
  // Drive Z: is not there.
  EXPECT_EQ(this->errorOf(this->files_.currentDirectory(25).status), dos::kInvalidDrive);
  EXPECT_EQ(this->errorOf(this->files_.open("Z:\\A.TXT", 0).status), dos::kPathNotFound);
}

TYPED_TEST(DosFilesContract, TheAreaListsItsOwnRegularFilesWithTheirSizes) {
  this->scene_->putFile("WORK/ZKFILES.BBS", "12345");
  this->scene_->putFile("WORK/EMPTY.DAT", "");
  this->scene_->putFile("WORK/KEPT.TXT", "ab", true);
  this->scene_->makeDirectory("WORK/SUB");
  this->scene_->putFile("WORK/SUB/DEEPER.TXT", "not in the area");
  this->scene_->putFile("ABOVE.TXT", "nor this");
  DosResult<std::vector<AreaFile>> listed = this->scene_->listing().filesInArea();
  ASSERT_TRUE(listed.ok());
  std::vector<std::string> seen;
  for (const AreaFile& file : listed.value) {
    // A host makes the area's lock file when it first takes the area.
    if (file.hostName == area_lock::kLockFileName) continue;
    seen.push_back(file.hostName + "=" + file.dosBytes.value_or("?") + ":" +
                   std::to_string(file.size));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"EMPTY.DAT=EMPTY.DAT:0", "KEPT.TXT=KEPT.TXT:2",
                                            "ZKFILES.BBS=ZKFILES.BBS:5"}));
}

}  // namespace
}  // namespace morval

#include "test_doubles/fake_files.h"

#include <gtest/gtest.h>

namespace morval {
namespace {

std::string readAll(FakeFiles& files, std::uint16_t handle) {
  std::string bytes;
  std::uint8_t block[4];
  for (;;) {
    DosResult<std::uint16_t> got = files.read(handle, block, sizeof block);
    if (!got.ok() || got.value == 0) return bytes;
    bytes.append(reinterpret_cast<char*>(block), got.value);
  }
}

TEST(FakeFilesTest, NamesAreDosNames) {
  FakeFiles files;
  files.setCurrentDirectory('C', "WORK");
  files.putFile("list.bbs", "abc");
  EXPECT_TRUE(files.exists("C:\\WORK\\LIST.BBS"));
  EXPECT_TRUE(files.exists("c:/work/List.Bbs"));
  EXPECT_FALSE(files.exists("C:\\LIST.BBS"));
  DosResult<std::uint16_t> opened = files.open("C:\\WORK\\LIST.BBS", 0);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(readAll(files, opened.value), "abc");
  EXPECT_EQ(files.open("C:\\NODIR\\LIST.BBS", 0).status.error, dos::kPathNotFound);
  EXPECT_EQ(files.open("C:\\WORK\\NONE", 0).status.error, dos::kFileNotFound);
  EXPECT_EQ(files.currentDirectory(3).status.error, dos::kInvalidDrive);
  EXPECT_EQ(files.currentDirectory(2).value, "WORK");
}

TEST(FakeFilesTest, DevicesAreFoundInAnyDirectoryWithAnyExtension) {
  FakeFiles files;
  DosResult<std::uint16_t> con = files.open("C:\\WORK\\CON.TXT", 1);
  ASSERT_TRUE(con.ok());
  EXPECT_NE(files.deviceInfo(con.value).value & dos::kDeviceIsCharacter, 0);
  const std::uint8_t bytes[] = {'h', 'i'};
  files.write(con.value, bytes, 2);
  EXPECT_EQ(files.device("CON").output, "hi");
  DosResult<std::uint16_t> disk = files.create("C:\\A.TXT", 0);
  EXPECT_EQ(files.deviceInfo(disk.value).value & dos::kDeviceIsCharacter, 0);
}

TEST(FakeFilesTest, WritesCutAtZeroAndStopWhenTheDiskIsFull) {
  FakeFiles files;
  files.putFile("C:\\A.TXT", "old content");
  std::uint16_t handle = files.open("C:\\A.TXT", 1).value;
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  EXPECT_EQ(files.write(handle, bytes, 3).value, 3);
  EXPECT_EQ(files.contents("C:\\A.TXT"), "new content");
  files.write(handle, bytes, 0);
  EXPECT_EQ(files.contents("C:\\A.TXT"), "new");
  files.setFreeSpace('C', 2);
  EXPECT_EQ(files.write(handle, bytes, 3).value, 2);  // a short write
  EXPECT_EQ(files.contents("C:\\A.TXT"), "newne");
}

TEST(FakeFilesTest, WriteProtectedDrivesRaiseCriticalCodeZero) {
  FakeFiles files;
  files.putFile("C:\\A.TXT", "a");
  files.writeProtect('C');
  std::uint16_t handle = files.open("C:\\A.TXT", 1).value;
  const std::uint8_t byte = 'x';
  DosStatus refused = files.write(handle, &byte, 1).status;
  ASSERT_TRUE(refused.critical);
  EXPECT_EQ(refused.critical->code, 0);
  EXPECT_EQ(refused.extendedError(), 0x13);
  EXPECT_TRUE(files.create("C:\\B.TXT", 0).status.critical);
  EXPECT_TRUE(files.deleteFile("C:\\A.TXT").critical);
  EXPECT_TRUE(files.replaceWithCopy("C:\\A.TXT", "C:\\C.TXT").critical);
}

TEST(FakeFilesTest, DeleteAndCopyKeepReadOnlyFilesAndCopyWhole) {
  FakeFiles files;
  files.putFile("C:\\NEW.ZK", "new list");
  files.putFile("C:\\LIST.BBS", "old");
  files.putFile("C:\\RO.BBS", "ro", true);
  EXPECT_EQ(files.replaceWithCopy("C:\\NONE", "C:\\LIST.BBS").error, dos::kFileNotFound);
  EXPECT_EQ(files.replaceWithCopy("C:\\NEW.ZK", "C:\\RO.BBS").error, dos::kAccessDenied);
  // The copy is made whole beside the list before it replaces it.
  files.setFreeSpace('C', 7);
  EXPECT_FALSE(files.replaceWithCopy("C:\\NEW.ZK", "C:\\LIST.BBS").ok());
  EXPECT_EQ(files.contents("C:\\LIST.BBS"), "old");  // untouched, not half copied
  files.setFreeSpace('C', 8);
  EXPECT_TRUE(files.replaceWithCopy("NEW.ZK", "list.bbs").ok());
  EXPECT_EQ(files.contents("C:\\LIST.BBS"), "new list");
  EXPECT_EQ(files.deleteFile("C:\\RO.BBS").error, dos::kAccessDenied);
  EXPECT_TRUE(files.deleteFile("C:\\NEW.ZK").ok());
  EXPECT_FALSE(files.exists("C:\\NEW.ZK"));
  EXPECT_EQ(files.deleteFile("C:\\NEW.ZK").error, dos::kFileNotFound);
}

}  // namespace
}  // namespace morval

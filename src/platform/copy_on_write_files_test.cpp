#include "platform/copy_on_write_files.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/builtin_interpreter.h"
#include "platform/last_error_files.h"
#include "test_doubles/fake_files.h"

namespace morval {
namespace {

class CopyOnWriteFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    below.putFile("C:\\ZKFILES.BBS", "old list\r\n");
    below.putFile("C:\\KEEP.TXT", "kept");
  }

  std::string readAll(const std::string& path) {
    DosResult<std::uint16_t> opened = files.open(path, 0);
    EXPECT_TRUE(opened.ok()) << path;
    std::string bytes;
    std::uint8_t chunk[4];
    for (;;) {
      DosResult<std::uint16_t> got = files.read(opened.value, chunk, sizeof chunk);
      if (!got.ok() || got.value == 0) break;
      bytes.append(reinterpret_cast<const char*>(chunk), got.value);
    }
    files.close(opened.value);
    return bytes;
  }

  void writeFile(const std::string& path, const std::string& bytes) {
    DosResult<std::uint16_t> made = files.create(path, 0);
    ASSERT_TRUE(made.ok());
    files.write(made.value, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                static_cast<std::uint16_t>(bytes.size()));
    files.close(made.value);
  }

  FakeFiles below;
  LastErrorFiles lastError{below};  // function 59h, as a run keeps it
  CopyOnWriteFiles files{lastError};
};

TEST_F(CopyOnWriteFilesTest, TheRunSeesItsOwnWritesAndNothingBelowChanges) {
  writeFile("C:\\BUILD.ZK", "new list\r\n");
  EXPECT_EQ(readAll("C:\\BUILD.ZK"), "new list\r\n");
  ASSERT_TRUE(files.replaceWithCopy("C:\\BUILD.ZK", "C:\\ZKFILES.BBS").ok());
  ASSERT_TRUE(files.deleteFile("C:\\BUILD.ZK").ok());

  EXPECT_EQ(readAll("C:\\ZKFILES.BBS"), "new list\r\n");
  EXPECT_EQ(files.open("C:\\BUILD.ZK", 0).status.error, dos::kFileNotFound);
  EXPECT_EQ(files.extendedError(), dos::kFileNotFound);
  EXPECT_EQ(readAll("C:\\KEEP.TXT"), "kept");

  EXPECT_EQ(below.contents("C:\\ZKFILES.BBS"), "old list\r\n");
  EXPECT_FALSE(below.exists("C:\\BUILD.ZK"));
  EXPECT_EQ(below.openHandles(), 0);
  ASSERT_EQ(files.replacements().size(), 1u);
  EXPECT_EQ(files.replacements()[0].source, "C:\\BUILD.ZK");
  EXPECT_EQ(files.replacements()[0].bytes, "new list\r\n");
  auto changes = files.changes();
  EXPECT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes["C:\\ZKFILES.BBS"], "new list\r\n");
  EXPECT_EQ(changes["C:\\BUILD.ZK"], std::nullopt);
  EXPECT_EQ(files.bytesBelow("C:\\ZKFILES.BBS"), "old list\r\n");

  // Once the changes are let go, the files below answer again.
  files.forgetChanges();
  EXPECT_TRUE(files.changes().empty());
  EXPECT_TRUE(files.replacements().empty());
  EXPECT_EQ(readAll("C:\\ZKFILES.BBS"), "old list\r\n");
}

TEST_F(CopyOnWriteFilesTest, AnOpenForWritingKeepsTheBytesAndAnEmptyWriteCuts) {
  DosResult<std::uint16_t> opened = files.open("C:\\ZKFILES.BBS", 1);
  ASSERT_TRUE(opened.ok());
  const std::uint8_t head[] = {'O', 'L'};
  files.write(opened.value, head, 2);
  EXPECT_EQ(readAll("C:\\ZKFILES.BBS"), "OLd list\r\n");
  files.write(opened.value, head, 0);
  files.close(opened.value);
  EXPECT_EQ(readAll("C:\\ZKFILES.BBS"), "OL");
  EXPECT_EQ(below.contents("C:\\ZKFILES.BBS"), "old list\r\n");
}

TEST_F(CopyOnWriteFilesTest, FailuresAreTheFilesBelow) {
  below.putFile("C:\\LOCKED.TXT", "x", true);
  EXPECT_EQ(files.open("C:\\MISSING.TXT", 0).status.error, dos::kFileNotFound);
  EXPECT_EQ(files.deleteFile("C:\\MISSING.TXT").error, dos::kFileNotFound);
  EXPECT_EQ(files.replaceWithCopy("C:\\MISSING.TXT", "C:\\KEEP.TXT").error, dos::kFileNotFound);
  EXPECT_FALSE(files.open("C:\\LOCKED.TXT", 1).ok());
  EXPECT_EQ(readAll("C:\\KEEP.TXT"), "kept");
  EXPECT_TRUE(files.changes().empty());
}

// The file layers refuse a copy over a file whose end mark hides bytes:
// a trial refuses it too.
TEST_F(CopyOnWriteFilesTest, ACopyOverBytesAfterTheEndMarkIsRefused) {
  below.putFile("C:\\HIDDEN.BBS", std::string("list\r\n\x1A", 7) + "more\r\n");
  below.putFile("C:\\MARKS.BBS", std::string("list\r\n\x1A\x1A", 8));
  EXPECT_EQ(files.replaceWithCopy("C:\\KEEP.TXT", "C:\\HIDDEN.BBS").error, dos::kAccessDenied);
  EXPECT_TRUE(files.replaceWithCopy("C:\\KEEP.TXT", "C:\\MARKS.BBS").ok());
  EXPECT_EQ(files.changes().count("C:\\HIDDEN.BBS"), 0u);
  // A list larger than a read: the mark ends one read and the bytes come
  // with the next, or only marks follow it to the end.
  std::string firstRead(0xFFEF, 'x');
  below.putFile("C:\\LONG.BBS", firstRead + "\x1A" + "more\r\n");
  below.putFile("C:\\LONGMARK.BBS", firstRead + "\x1A" + std::string(70000, '\x1A'));
  EXPECT_EQ(files.replaceWithCopy("C:\\KEEP.TXT", "C:\\LONG.BBS").error, dos::kAccessDenied);
  EXPECT_TRUE(files.replaceWithCopy("C:\\KEEP.TXT", "C:\\LONGMARK.BBS").ok());
}

// With a write check, each first write of a file asks it, and a refusal
// is the call's own; nothing below is opened for writing.
TEST_F(CopyOnWriteFilesTest, TheWriteCheckRefusesAsTheRealWriteWould) {
  std::vector<std::pair<std::string, WriteBy>> asked;
  DosStatus refused = DosStatus::fail(dos::kAccessDenied).because(HostFault::directoryRefused);
  CopyOnWriteFiles checked(lastError, [&](const std::string& path, WriteBy how) {
    asked.emplace_back(path, how);
    return path == "C:\\KEEP.TXT" ? DosStatus{} : refused;
  });
  EXPECT_EQ(checked.create("C:\\BUILD.ZK", 0).status.fault, HostFault::directoryRefused);
  EXPECT_EQ(checked.open("C:\\ZKFILES.BBS", 1).status.fault, HostFault::directoryRefused);
  EXPECT_EQ(checked.deleteFile("C:\\ZKFILES.BBS").fault, HostFault::directoryRefused);
  EXPECT_EQ(checked.replaceWithCopy("C:\\KEEP.TXT", "C:\\ZKFILES.BBS").fault,
            HostFault::directoryRefused);
  EXPECT_EQ(checked.extendedError(), dos::kAccessDenied);
  DosResult<std::uint16_t> kept = checked.open("C:\\KEEP.TXT", 1);
  ASSERT_TRUE(kept.ok());
  checked.close(kept.value);
  EXPECT_TRUE(checked.open("C:\\KEEP.TXT", 1).ok());  // held now: not asked again
  const std::vector<std::pair<std::string, WriteBy>> expected{
      {"C:\\BUILD.ZK", WriteBy::newName},
      {"C:\\ZKFILES.BBS", WriteBy::inPlace},
      {"C:\\ZKFILES.BBS", WriteBy::newName},
      {"C:\\ZKFILES.BBS", WriteBy::copyOver},
      {"C:\\KEEP.TXT", WriteBy::inPlace}};
  EXPECT_EQ(asked, expected);
  EXPECT_EQ(checked.changes().size(), 1u);
  EXPECT_EQ(below.openHandles(), 0);
}

TEST_F(CopyOnWriteFilesTest, AFileHeldOpenIsNotDeleted) {
  DosResult<std::uint16_t> held = files.open("C:\\ZKFILES.BBS", 2);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(files.deleteFile("C:\\ZKFILES.BBS").error, dos::kAccessDenied);
  const std::uint8_t more[] = {'n', 'e', 'w'};
  EXPECT_EQ(files.write(held.value, more, sizeof more).value, 3);
  EXPECT_TRUE(files.close(held.value).ok());
  EXPECT_TRUE(files.deleteFile("C:\\ZKFILES.BBS").ok());
}

TEST_F(CopyOnWriteFilesTest, TheBuiltInInterpreterCopiesAndDeletesInMemory) {
  writeFile("C:\\MORVAL.TMP", "header\r\n");
  std::string said;
  auto output = [&said](std::string_view bytes) { said.append(bytes); };
  runBuiltinCommand("COPY MORVAL.TMP ZKFILES.BBS >NUL:", files, output);
  runBuiltinCommand("DEL MORVAL.TMP", files, output);
  runBuiltinCommand("DEL MORVAL.TMP", files, output);
  EXPECT_EQ(readAll("C:\\ZKFILES.BBS"), "header\r\n");
  EXPECT_NE(said.find("File not found"), std::string::npos);
  EXPECT_EQ(below.contents("C:\\ZKFILES.BBS"), "old list\r\n");
  EXPECT_FALSE(below.exists("C:\\MORVAL.TMP"));
}

// A trial refuses a copy over a list that another program changed during
// the run, as the real run would, and for the whole run: the list below
// never becomes the trial's own copy, so its note stays the first one.
TEST_F(CopyOnWriteFilesTest, ACopyOverAListChangedBelowIsRefusedAsTheRunWouldRefuseIt) {
  EXPECT_EQ(readAll("C:\\ZKFILES.BBS"), "old list\r\n");
  writeFile("C:\\BUILD.ZK", "tidied list\r\n");
  ASSERT_TRUE(files.replaceWithCopy("C:\\BUILD.ZK", "C:\\ZKFILES.BBS").ok());
  writeFile("C:\\MORVAL.TMP", "new list\r\n");
  below.changeFile("C:\\ZKFILES.BBS", "old list\r\nUPLOAD.ZIP\r\n");

  EXPECT_EQ(files.replaceWithCopy("C:\\MORVAL.TMP", "C:\\ZKFILES.BBS").error,
            dos::kChangedMeanwhile);
  EXPECT_EQ(files.extendedError(), dos::kChangedMeanwhile);
  EXPECT_EQ(files.unchangedSinceRead("C:\\ZKFILES.BBS").error, dos::kChangedMeanwhile);
  EXPECT_EQ(files.replacements().size(), 1u);
  EXPECT_EQ(readAll("C:\\ZKFILES.BBS"), "tidied list\r\n");
  EXPECT_EQ(below.contents("C:\\ZKFILES.BBS"), "old list\r\nUPLOAD.ZIP\r\n");
}

}  // namespace
}  // namespace morval

/*
 * Checks that the layer answers function 59h from the statuses that pass through it. The first
 * test puts a layer of planted faults between it and a fake disk and walks a table of calls; the
 * second lets the fake disk fail by itself. Both compare extendedError() right after the failing
 * call.
 */
#include "platform/last_error_files.h"

#include <gtest/gtest.h>

#include <functional>

#include "test_doubles/fake_files.h"
#include "test_doubles/faulty_files.h"

namespace morval {
namespace {

using Call = FaultyFiles::Call;

DosStatus fail(std::uint16_t code) { return DosStatus::fail(code); }

// Every call that can fail: its failure, planted below, is what function
// 59h then tells, whatever the files below would answer; a call that
// succeeds leaves it.
TEST(LastErrorFilesTest, TellsTheLastFailedCallOfEveryKind) {
  FakeFiles disk;
  disk.putFile("C:\\A.TXT", "abc");
  FaultyFiles faults(disk);
  faults.extendedErrorCode = 0x99;  // never asked
  LastErrorFiles files(faults);
  // Nothing has failed yet, so the starting 0 comes back and not the 0x99 of the files below.
  EXPECT_EQ(files.extendedError(), 0);
  std::uint16_t handle = files.open("C:\\A.TXT", 2).value;
  std::uint8_t byte = 'x';
  struct Case {
    Call kind;
    DosStatus failure;
    std::function<DosStatus()> call;
    // Apart from failure because the two can differ: the Write case fails with access denied yet
    // tells of a lock violation.
    std::uint16_t told;
  } cases[] = {
      {Call::CurrentDirectory, fail(dos::kInvalidDrive),
       [&] { return files.currentDirectory(2).status; }, dos::kInvalidDrive},
      {Call::Open, fail(dos::kFileNotFound), [&] { return files.open("C:\\A.TXT", 0).status; },
       dos::kFileNotFound},
      {Call::Create, fail(dos::kDirectoryFull), [&] { return files.create("C:\\B.TXT", 0).status; },
       dos::kDirectoryFull},
      {Call::Read, DosStatus::criticalError({dos::kDriveNotReady, false, false}),
       [&] { return files.read(handle, &byte, 1).status; },
       dos::extendedErrorOfCritical(dos::kDriveNotReady)},
      {Call::Write, fail(dos::kAccessDenied).telling(dos::kLockViolation),
       [&] { return files.write(handle, &byte, 1).status; }, dos::kLockViolation},
      {Call::DeviceInfo, fail(dos::kInvalidHandle), [&] { return files.deviceInfo(handle).status; },
       dos::kInvalidHandle},
      {Call::SetDeviceInfo, fail(dos::kInvalidFunction),
       [&] { return files.setDeviceInfo(handle, 0); }, dos::kInvalidFunction},
      {Call::Delete, fail(dos::kPathNotFound), [&] { return files.deleteFile("C:\\A.TXT"); },
       dos::kPathNotFound},
      {Call::Replace, fail(dos::kChangedMeanwhile),
       [&] { return files.replaceWithCopy("C:\\A.TXT", "C:\\B.TXT"); }, dos::kChangedMeanwhile},
      {Call::Close, fail(dos::kInvalidHandle), [&] { return files.close(handle); },
       dos::kInvalidHandle},
  };
  for (const Case& c : cases) {
    // The fault goes on the next call of its kind, counting those already made: the open above was
    // the first, so the Open case plants its fault on call 2.
    faults.failCall(c.kind, faults.calls(c.kind) + 1, c.failure);
    EXPECT_FALSE(c.call().ok()) << static_cast<int>(c.kind);
    EXPECT_EQ(files.extendedError(), c.told) << static_cast<int>(c.kind);
    // This succeeds in the CurrentDirectory case too, since the fault sat on the one call before
    // it.
    ASSERT_TRUE(files.currentDirectory(2).ok());
    EXPECT_EQ(files.extendedError(), c.told) << "after a call that succeeded";
  }
}

// A failure of the files below, not planted, and the refusal of a copy
// over a file another program changed, which a trial asks without copying.
TEST(LastErrorFilesTest, TellsTheFailuresOfTheFilesBelow) {
  FakeFiles disk;
  disk.putFile("C:\\LIST.BBS", "list");
  LastErrorFiles files(disk);
  EXPECT_EQ(files.open("C:\\NONE.TXT", 0).status.error, dos::kFileNotFound);
  EXPECT_EQ(files.extendedError(), dos::kFileNotFound);

  DosResult<std::uint16_t> list = files.open("C:\\LIST.BBS", 0);
  std::uint8_t bytes[8];
  ASSERT_EQ(files.read(list.value, bytes, sizeof bytes).value, 4);
  // The change has to follow the read, as the refusal below rests on the file differing from what
  // was read.
  disk.changeFile("C:\\LIST.BBS", "changed");
  EXPECT_EQ(files.unchangedSinceRead("C:\\LIST.BBS").error, dos::kChangedMeanwhile);
  // Takes the place of the file-not-found code, which the successful open and read in between left
  // standing.
  EXPECT_EQ(files.extendedError(), dos::kChangedMeanwhile);
}

}  // namespace
}  // namespace morval

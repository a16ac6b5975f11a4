#include "test_doubles/faulty_files.h"

#include <gtest/gtest.h>

#include "platform/last_error_files.h"
#include "test_doubles/fake_files.h"

namespace morval {
namespace {

using Call = FaultyFiles::Call;

TEST(FaultyFilesTest, FaultsHitTheNumberedCallOfTheirKindOnce) {
  FakeFiles disk;
  disk.putFile("C:\\A.TXT", "a");
  LastErrorFiles kept(disk);
  FaultyFiles files(kept);
  files.failCall(Call::Open, 2, DosStatus::fail(dos::kNoFreeHandle));
  files.failCall(Call::Any, 4, DosStatus::fail(dos::kAccessDenied));
  std::uint16_t first = files.open("C:\\A.TXT", 0).value;                  // call 1, open 1
  EXPECT_EQ(files.open("C:\\A.TXT", 0).status.error, dos::kNoFreeHandle);  // open 2
  EXPECT_EQ(files.extendedError(), dos::kNoFreeHandle);
  EXPECT_TRUE(files.close(first).ok());                                    // call 3
  EXPECT_EQ(files.open("C:\\A.TXT", 0).status.error, dos::kAccessDenied);  // call 4
  EXPECT_EQ(files.extendedError(), dos::kAccessDenied);
  std::uint16_t second = files.open("C:\\A.TXT", 0).value;
  EXPECT_EQ(files.calls(), 5);
  EXPECT_EQ(files.calls(Call::Open), 4);
  EXPECT_EQ(disk.openHandles(), 1);

  // A failure below is the one function 59h then names.
  EXPECT_EQ(files.open("C:\\NONE.TXT", 0).status.error, dos::kFileNotFound);
  EXPECT_EQ(files.extendedError(), dos::kFileNotFound);

  files.failCall(Call::Close, 2, DosStatus::criticalError({0x0C, false, false}));
  EXPECT_TRUE(files.close(second).critical);
  EXPECT_EQ(files.extendedError(), 0x13 + 0x0C);
  EXPECT_EQ(disk.openHandles(), 0);  // a failed close gives the handle up
  files.extendedErrorCode = dos::kSharingViolation;
  EXPECT_EQ(files.extendedError(), dos::kSharingViolation);
}

}  // namespace
}  // namespace morval

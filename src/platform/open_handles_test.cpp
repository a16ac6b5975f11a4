#include "platform/open_handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace morval {
namespace {

// What a scripted host file did and will answer; the table holds the file
// by value, so the test keeps its view of it here.
struct Script {
  std::size_t takes = 1000;  // bytes a write stores before it stops
  DosStatus whyShort;        // the status of a write that stops short
  DosStatus closing;         // the outcome of the close
  std::string stored;
  bool closed = false;
};

class ScriptedFile final : public RawFile {
 public:
  using Id = int;

  ScriptedFile(std::shared_ptr<Script> script, bool device)
      : script_(std::move(script)), device_(device) {}

  DosResult<std::size_t> read(std::uint8_t*, std::size_t) override { return {0, {}}; }
  DosResult<std::size_t> write(const std::uint8_t* data, std::size_t count) override {
    std::size_t take = std::min(count, script_->takes);
    script_->stored.append(reinterpret_cast<const char*>(data), take);
    return {take, take == count ? DosStatus{} : script_->whyShort};
  }
  DosStatus moveBy(std::int64_t) override { return {}; }
  DosStatus cutHere() override { return {}; }
  DosStatus close() {
    script_->closed = true;
    return script_->closing;
  }

  bool device() const { return device_; }
  Id id() const { return 0; }

 private:
  std::shared_ptr<Script> script_;
  bool device_;
};

// The handle table alone; the calls that name files are no part of it.
class ScriptedFiles final : public OpenHandles<ScriptedFile> {
 public:
  std::uint16_t adopt(std::shared_ptr<Script> script, bool device) {
    OpenFile file(ScriptedFile(std::move(script), device));
    file.drive = 3;
    file.readable = file.writable = true;
    add(kHandle, std::move(file));
    return kHandle;
  }

  int currentDrive() override { return 2; }
  DosResult<std::string> currentDirectory(int) override { return {}; }
  DosResult<std::uint16_t> open(const std::string&, std::uint8_t) override { return {}; }
  DosResult<std::uint16_t> create(const std::string&, std::uint8_t) override { return {}; }
  DosStatus deleteFile(const std::string&) override { return {}; }
  DosStatus replaceWithCopy(const std::string&, const std::string&) override { return {}; }
  DosStatus unchangedSinceRead(const std::string&) override { return {}; }

  static constexpr std::uint16_t kHandle = 5;
};

const std::uint8_t kBytes[] = {'a', 'b', 'c', 'd'};
const DosStatus kFull = DosStatus::fail(dos::kDiskFull);
const DosStatus kBroken = DosStatus::criticalError({dos::kGeneralFailure, true, true});

TEST(OpenHandles, ADeviceThatStopsShortGivesACountUnlessItTookNothingAndIsNotFull) {
  struct Case {
    const char* what;
    std::size_t takes;
    DosStatus whyShort;
    std::uint16_t count;
    std::uint16_t extendedError;  // 0: the write succeeded
  };
  const Case cases[] = {
      {"takes all", 1000, {}, 4, 0},
      {"full at once", 0, kFull, 0, 0},
      {"full after two", 2, kFull, 2, 0},
      {"fails after two", 2, kBroken, 2, 0},
      {"fails at once", 0, kBroken, 0, 0x1F},  // 13h + general failure
      {"refuses at once", 0, DosStatus::fail(dos::kAccessDenied), 0, dos::kAccessDenied},
  };
  for (const Case& c : cases) {
    auto script = std::make_shared<Script>();
    script->takes = c.takes;
    script->whyShort = c.whyShort;
    ScriptedFiles files;
    std::uint16_t handle = files.adopt(script, true);
    DosResult<std::uint16_t> wrote = files.write(handle, kBytes, 4);
    EXPECT_EQ(wrote.value, c.count) << c.what;
    EXPECT_EQ(wrote.ok(), c.extendedError == 0) << c.what;
    EXPECT_EQ(wrote.ok() ? 0 : wrote.status.extendedError(), c.extendedError) << c.what;
    EXPECT_EQ(script->stored.size(), c.count) << c.what;  // straight through, no buffer
  }
}

TEST(OpenHandles, AFailingCloseIsToldAndTheHandleIsGoneAllTheSame) {
  auto script = std::make_shared<Script>();
  script->closing = kBroken;
  ScriptedFiles files;
  std::uint16_t handle = files.adopt(script, false);
  ASSERT_EQ(files.write(handle, kBytes, 4).value, 4);
  DosStatus closed = files.close(handle);
  EXPECT_TRUE(closed.critical.has_value());
  EXPECT_EQ(script->stored, "abcd");  // written out before the close
  EXPECT_TRUE(script->closed);
  EXPECT_EQ(files.close(handle).error, dos::kInvalidHandle);
}

TEST(OpenHandles, ALossTheBufferFoundOutweighsTheCloseAndEndingClosesEveryFile) {
  auto lossy = std::make_shared<Script>();
  lossy->takes = 1;
  lossy->whyShort = kFull;
  lossy->closing = kBroken;
  auto kept = std::make_shared<Script>();
  {
    ScriptedFiles files;
    std::uint16_t handle = files.adopt(lossy, false);
    ASSERT_EQ(files.write(handle, kBytes, 4).value, 4);  // taken into the buffer
    EXPECT_EQ(files.close(handle).error, dos::kDiskFull);
    EXPECT_TRUE(lossy->closed);
    handle = files.adopt(kept, false);
    ASSERT_EQ(files.write(handle, kBytes, 4).value, 4);
  }
  EXPECT_EQ(kept->stored, "abcd");
  EXPECT_TRUE(kept->closed);
}

}  // namespace
}  // namespace morval

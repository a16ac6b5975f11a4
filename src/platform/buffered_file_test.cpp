#include "platform/buffered_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

namespace morval {
namespace {

constexpr std::uint16_t kLargest = 65535;

// A file in memory as the buffer's raw file, on a disk that takes only so
// many bytes, or on one whose writes fail.
class MemoryFile final : public RawFile {
 public:
  DosResult<std::size_t> read(std::uint8_t* buffer, std::size_t count) override {
    ++reads;
    std::size_t take = std::min(count, bytes.size() - std::min(position, bytes.size()));
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position), take, buffer);
    position += take;
    return {take, {}};
  }
  DosResult<std::size_t> write(const std::uint8_t* data, std::size_t count) override {
    ++writes;
    if (failure) return {0, *failure};
    std::size_t take = std::min(count, room);
    room -= take;
    if (bytes.size() < position + take) bytes.resize(position + take);
    std::copy_n(data, take, bytes.begin() + static_cast<std::ptrdiff_t>(position));
    position += take;
    if (take == count || fullSaysNothing) return {take, {}};
    return {take, DosStatus::fail(dos::kDiskFull)};
  }
  DosStatus moveBy(std::int64_t delta) override {
    position = static_cast<std::size_t>(static_cast<std::int64_t>(position) + delta);
    return {};
  }
  DosStatus cutHere() override {
    bytes.resize(position);
    return {};
  }

  std::string bytes;
  std::size_t position = 0;
  std::size_t room = std::numeric_limits<std::size_t>::max();
  std::optional<DosStatus> failure;
  bool fullSaysNothing = false;  // a short write with no reason given
  int reads = 0;
  int writes = 0;
};

std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + i % 23);
  return out;
}

DosResult<std::uint16_t> writeText(BufferedFile& file, RawFile& raw, const std::string& text) {
  return file.write(raw, reinterpret_cast<const std::uint8_t*>(text.data()),
                    static_cast<std::uint16_t>(text.size()));
}

std::string readText(BufferedFile& file, RawFile& raw, std::uint16_t count) {
  std::string out(count, '\0');
  DosResult<std::uint16_t> got = file.read(raw, reinterpret_cast<std::uint8_t*>(out.data()), count);
  EXPECT_TRUE(got.ok());
  out.resize(got.value);
  return out;
}

std::string readToTheEnd(BufferedFile& file, RawFile& raw) {
  std::string out;
  for (std::string part; !(part = readText(file, raw, kLargest)).empty();) out += part;
  return out;
}

TEST(BufferedFile, ReadsAndWritesGoToTheHostABlockAtATime) {
  MemoryFile raw;
  raw.bytes = pattern(600000);
  BufferedFile file;
  EXPECT_EQ(readToTheEnd(file, raw), raw.bytes);
  EXPECT_EQ(raw.reads, 4);  // three blocks, then the end

  MemoryFile out;
  BufferedFile written;
  std::string chunk = pattern(kLargest);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(writeText(written, out, chunk).value, kLargest);
  EXPECT_EQ(out.writes, 0);  // four chunks fit in the buffer
  ASSERT_EQ(writeText(written, out, chunk).value, kLargest);
  EXPECT_EQ(out.writes, 1);  // the fifth does not: the four go out first
  EXPECT_EQ(out.bytes.size(), 4u * kLargest);
  EXPECT_TRUE(written.flushForClose(out).ok());
  EXPECT_EQ(out.bytes.size(), 5u * kLargest);
}

// Reading and writing on one handle: each sees the file as if no buffer
// stood between.
TEST(BufferedFile, AWriteLandsWhereTheReaderStoppedAndAReadSeesWhatWasWritten) {
  MemoryFile raw;
  raw.bytes = "0123456789";
  BufferedFile file;
  EXPECT_EQ(readText(file, raw, 3), "012");
  ASSERT_EQ(writeText(file, raw, "ab").value, 2);
  EXPECT_EQ(readText(file, raw, 2), "56");  // the write went out first
  EXPECT_EQ(raw.bytes, "012ab56789");

  ASSERT_TRUE(file.write(raw, nullptr, 0).ok());  // cut after "56", not after the read-ahead
  EXPECT_EQ(raw.bytes, "012ab56");
  ASSERT_EQ(writeText(file, raw, "xyz").value, 3);
  ASSERT_TRUE(file.write(raw, nullptr, 0).ok());  // the waiting bytes go out before the cut
  EXPECT_EQ(raw.bytes, "012ab56xyz");
}

// Bytes a write-out could not store are told once, on the handle's next
// write (a short write, or the disk's failure) or at a close or cut (27h,
// or the disk's failure), whichever call meets the loss first.
TEST(BufferedFile, ALossIsToldOnceOnTheNextWriteOrClose) {
  enum class Meets { aFullBuffer, theWriteAfterAFlush, theClose, aZeroLengthWrite };
  const DosStatus failing = DosStatus::criticalError({dos::kGeneralFailure, false, false});
  struct Case {
    const char* name;
    bool diskFails;  // else the disk is full after 1000 bytes
    Meets meets;
    bool fullSaysNothing = false;  // the short write gives no reason
  } cases[] = {
      {"full, buffer", false, Meets::aFullBuffer},
      {"full, flush", false, Meets::theWriteAfterAFlush},
      {"full, close", false, Meets::theClose},
      {"full, cut", false, Meets::aZeroLengthWrite},
      {"full without a reason, buffer", false, Meets::aFullBuffer, true},
      {"full without a reason, close", false, Meets::theClose, true},
      {"full without a reason, cut", false, Meets::aZeroLengthWrite, true},
      {"failing, buffer", true, Meets::aFullBuffer},
      {"failing, flush", true, Meets::theWriteAfterAFlush},
      {"failing, close", true, Meets::theClose},
      {"failing, cut", true, Meets::aZeroLengthWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile raw;
    if (c.diskFails)
      raw.failure = failing;
    else
      raw.room = 1000;
    raw.fullSaysNothing = c.fullSaysNothing;
    BufferedFile file;
    ASSERT_EQ(writeText(file, raw, pattern(2000)).value, 2000);  // waits in the buffer

    DosResult<std::uint16_t> told;
    bool byteCount = true;
    switch (c.meets) {
      case Meets::aFullBuffer:
        for (int i = 0; i < 10; ++i)
          if ((told = writeText(file, raw, pattern(kLargest))).value == 0) break;
        break;
      case Meets::theWriteAfterAFlush:
        file.flush(raw);  // as an open of another file does: nothing is told yet
        told = writeText(file, raw, "x");
        break;
      case Meets::theClose:
        told.status = file.flushForClose(raw);
        byteCount = false;
        break;
      case Meets::aZeroLengthWrite:
        told = file.write(raw, nullptr, 0);
        byteCount = false;
        break;
    }
    DosStatus expected = c.diskFails ? failing
                         : byteCount ? DosStatus{}  // a short write: the file layer's "Disk full"
                                     : DosStatus::fail(dos::kDiskFull);
    EXPECT_EQ(told.value, 0);
    EXPECT_EQ(told.status.error, expected.error);
    EXPECT_EQ(told.status.critical.has_value(), expected.critical.has_value());

    // Told once: afterwards the handle stores nothing, and says nothing more.
    DosResult<std::uint16_t> after = writeText(file, raw, "more");
    EXPECT_EQ(after.value, 0);
    EXPECT_TRUE(after.status.ok());
    EXPECT_TRUE(file.flushForClose(raw).ok());
    EXPECT_EQ(raw.bytes.size(), c.diskFails ? 0u : 1000u);
  }
}

// Reading stops at the first 1Ah; other bytes after it are noted, found in
// the same block or further on, and looking further on moves nothing.
TEST(BufferedFile, BytesAfterTheEndMarkAreNoted) {
  const std::string kMarks(300 * 1024, '\x1A');
  struct Case {
    const char* name;
    std::string bytes;
    bool noted;
  } cases[] = {
      {"no mark", "old\r\n", false},
      {"padded", "old\r\n" + std::string(300, '\x1A'), false},
      {"padded past a block", "old\r\n" + kMarks, false},
      {"text after the mark", "old\r\n\x1Amore\r\n", true},
      {"text a block after the mark", "old\x1A" + kMarks + "x", true},
      {"the mark a block on", pattern(300 * 1024) + "\x1Amore", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile raw;
    raw.bytes = c.bytes;
    BufferedFile file;
    EXPECT_EQ(readToTheEnd(file, raw), c.bytes);
    EXPECT_EQ(file.holdsBytesAfterEndMark(), c.noted);
  }
}

}  // namespace
}  // namespace morval

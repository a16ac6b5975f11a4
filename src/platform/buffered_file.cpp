#include "platform/buffered_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace morval {

namespace {

// A list pass reads one file and writes another front to back; at 256 KB a
// megabyte of list costs about four read and four write calls per pass,
// and two open files still take well under a megabyte.
constexpr std::size_t kBufferSize = 256 * 1024;
constexpr std::size_t kLookAheadSize = 64 * 1024;
constexpr std::uint8_t kEndOfFileMark = 0x1A;

bool isEndMark(std::uint8_t byte) { return byte == kEndOfFileMark; }

// A write-out that stored less without saying why is taken for a full
// disk too: the bytes are lost either way.
bool isFullDisk(const DosStatus& why) { return why.ok() || why.diskFull(); }

// Whether the bytes from the position to the end of the file are all end
// marks; the position is left where it was, and readOn tells how far the
// look went. Bytes that cannot be read may be anything.
DosResult<bool> onlyMarksFollow(RawFile& raw, std::int64_t& readOn) {
  std::vector<std::uint8_t> block(kLookAheadSize);
  readOn = 0;
  bool onlyMarks = true;
  for (;;) {
    DosResult<std::size_t> got = raw.read(block.data(), block.size());
    if (!got.ok() || got.value == 0) {
      onlyMarks = got.ok();
      break;
    }
    readOn += static_cast<std::int64_t>(got.value);
    if (!std::all_of(block.data(), block.data() + got.value, isEndMark)) {
      onlyMarks = false;
      break;
    }
  }
  if (readOn == 0) return {onlyMarks, {}};
  return {onlyMarks, raw.moveBy(-readOn)};
}

}  // namespace

bool bytesFollowEndMark(std::string_view bytes) {
  EndMarkWatch watch;
  watch.look(bytes);
  return watch.bytesFollow();
}

void EndMarkWatch::look(std::string_view block) {
  std::size_t mark = marked_ ? 0 : block.find(static_cast<char>(kEndOfFileMark));
  if (mark == std::string_view::npos) return;
  marked_ = true;
  if (block.find_first_not_of(static_cast<char>(kEndOfFileMark), mark) != std::string_view::npos)
    bytesFollow_ = true;
}

// --- Reading ------------------------------------------------------------------

DosResult<std::uint16_t> BufferedFile::read(RawFile& raw, std::uint8_t* buffer,
                                            std::uint16_t count) {
  flush(raw);
  return readBuffered(raw, buffer, count);
}

DosResult<std::uint16_t> BufferedFile::readBuffered(RawFile& raw, std::uint8_t* buffer,
                                                    std::uint16_t count) {
  std::size_t done = 0;
  while (done < count) {
    if (readPos_ == readEnd_) {
      // A host read that came back short met the end of the file; the
      // bytes taken from it are all this read gets, and the next one asks
      // the host again.
      if (done > 0 && readEnd_ < kBufferSize) break;
      DosStatus filled = fillReadAhead(raw);
      if (!filled.ok() && done == 0) return {0, filled};
      if (readPos_ == readEnd_) break;  // the end, or a failure the next call meets again
    }
    std::size_t take = std::min<std::size_t>(count - done, readEnd_ - readPos_);
    std::memcpy(buffer + done, buffer_.get() + readPos_, take);
    readPos_ += take;
    done += take;
  }
  return {static_cast<std::uint16_t>(done), {}};
}

// Every byte of the buffer is written before it is read: a fresh one need
// not be cleared (which would touch all of its pages for each file opened).
std::uint8_t* BufferedFile::room() {
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
  return buffer_.get();
}

// At the end of the file the read-ahead stays empty.
DosStatus BufferedFile::fillReadAhead(RawFile& raw) {
  DosResult<std::size_t> got = raw.read(room(), kBufferSize);
  if (!got.ok()) return got.status;
  if (got.value == 0) return {};
  readPos_ = 0;
  readEnd_ = got.value;
  movedBy(static_cast<std::int64_t>(got.value));
  furthestRead_ = std::max(furthestRead_, position_);
  if (endMark_ != EndMark::notYetSeen) return {};
  DosStatus noted = noteEndMark(raw);
  if (!noted.ok()) readPos_ = readEnd_;  // the position is lost: nothing read here is handed out
  return noted;
}

// Reading stops at the first end mark; bytes other than marks after it
// would be lost by a copy over the file.
DosStatus BufferedFile::noteEndMark(RawFile& raw) {
  std::string_view read(reinterpret_cast<const char*>(buffer_.get()), readEnd_);
  if (read.find(static_cast<char>(kEndOfFileMark)) == std::string_view::npos) return {};
  if (bytesFollowEndMark(read)) {
    endMark_ = EndMark::bytesAfter;
    return {};
  }
  std::int64_t lookedAt = 0;
  DosResult<bool> rest = onlyMarksFollow(raw, lookedAt);
  furthestRead_ = std::max(furthestRead_, position_ + static_cast<std::uint64_t>(lookedAt));
  endMark_ = rest.value ? EndMark::onlyMarksAfter : EndMark::bytesAfter;
  return rest.status;
}

// --- Writing ------------------------------------------------------------------

DosResult<std::uint16_t> BufferedFile::write(RawFile& raw, const std::uint8_t* data,
                                             std::uint16_t count) {
  DosStatus dropped = dropReadAhead(raw);
  if (!dropped.ok()) return {0, dropped};
  if (count == 0) return {0, truncateHere(raw)};
  return writeBuffered(raw, data, count);
}

DosResult<std::uint16_t> BufferedFile::writeBuffered(RawFile& raw, const std::uint8_t* data,
                                                     std::uint16_t count) {
  if (loss_ != Loss::none) return lossOnWrite();
  if (pending_ + count > kBufferSize) {
    flush(raw);
    if (loss_ != Loss::none) return lossOnWrite();
  }
  std::memcpy(room() + pending_, data, count);
  pending_ += count;
  return {count, {}};
}

// A zero-length write cuts the file where the next byte would go.
DosStatus BufferedFile::truncateHere(RawFile& raw) {
  flush(raw);
  DosStatus lost = lossOnClose();
  if (!lost.ok()) return lost;
  return raw.cutHere();
}

// Bytes read ahead but not taken are given back, so that a write on a
// handle open for reading and writing lands where the reader stopped.
DosStatus BufferedFile::dropReadAhead(RawFile& raw) {
  std::size_t unread = readEnd_ - readPos_;
  readPos_ = readEnd_ = 0;
  if (unread == 0) return {};
  DosStatus moved = raw.moveBy(-static_cast<std::int64_t>(unread));
  if (moved.ok()) movedBy(-static_cast<std::int64_t>(unread));
  return moved;
}

// --- Where the host's file position is --------------------------------------

void BufferedFile::movedBy(std::int64_t delta) {
  position_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(position_) + delta);
}

// --- Writing out and the loss rule ---------------------------------------------

void BufferedFile::flush(RawFile& raw) {
  if (pending_ == 0) return;
  std::size_t waiting = pending_;
  pending_ = 0;
  DosResult<std::size_t> stored = raw.write(buffer_.get(), waiting);
  movedBy(static_cast<std::int64_t>(stored.value));
  if (stored.value == waiting || loss_ != Loss::none) return;
  loss_ = isFullDisk(stored.status) ? Loss::shortWrite : Loss::failure;
  lossStatus_ = stored.status;
}

DosStatus BufferedFile::flushForClose(RawFile& raw) {
  flush(raw);
  return lossOnClose();
}

// Bytes lost from the write-behind buffer: the next write stores nothing,
// which the file layer takes for a full disk, or fails as the disk did.
DosResult<std::uint16_t> BufferedFile::lossOnWrite() {
  DosStatus status = loss_ == Loss::failure ? lossStatus_ : DosStatus{}.because(lossStatus_.fault);
  loss_ = Loss::reported;
  return {0, status};
}

DosStatus BufferedFile::lossOnClose() {
  Loss loss = loss_;
  if (loss == Loss::none || loss == Loss::reported) return {};
  loss_ = Loss::reported;
  return loss == Loss::shortWrite ? DosStatus::fail(dos::kDiskFull).because(lossStatus_.fault)
                                  : lossStatus_;
}

}  // namespace morval

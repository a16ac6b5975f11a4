// The read-ahead / write-behind buffer of a disk file that a host holds
// open, the same on every host: the host hands it only its raw calls.
//
// Reads and writes go through one 256 KB buffer per handle (about 4 system
// calls per MB), holding bytes read ahead or bytes waiting to be written
// out, never both at once. A write on a handle that has read ahead gives
// the bytes not yet taken back first, so it lands where the reader stopped.
//
// Bytes that a write-out could not store (a full disk, or a failing disk)
// are never reported as stored. The loss is kept and told once: the next
// write stores nothing, so the file layer sees a short write and raises
// "Disk full", or the write fails as the disk did; when it shows only at
// the close or at a zero-length write, that call fails with 27h (or as the
// disk did). Once bytes are lost the handle stores nothing more.
//
// Each block read is looked at for the file's first end-of-file mark (1Ah):
// reading stops there, so a file that holds other bytes after it has bytes
// that a copy over it would lose. The host asks holdsBytesAfterEndMark().
// How far into the file the reads got, the look past an end mark
// included, is furthestRead(): a copy over a file read only in part would
// lose the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/dos_files.h"

namespace morval {

// Whether a file's first end-of-file mark (1Ah) is followed by bytes other
// than marks: reading never reaches them, so a copy over the file would
// lose them.
bool bytesFollowEndMark(std::string_view bytes);
// The same, told of a file read a block at a time.
class EndMarkWatch {
 public:
  void look(std::string_view block);
  bool bytesFollow() const { return bytesFollow_; }

 private:
  bool marked_ = false;  // a block before held the end mark
  bool bytesFollow_ = false;
};

// The raw calls on a host file that the buffer stands on, each at the
// file's position.
class RawFile {
 public:
  // Up to count bytes; 0 at the end of the file.
  virtual DosResult<std::size_t> read(std::uint8_t* buffer, std::size_t count) = 0;
  // Stores all count bytes unless the host refuses: the value is the count
  // stored, and when it is short the status tells why (27h for a full disk).
  virtual DosResult<std::size_t> write(const std::uint8_t* data, std::size_t count) = 0;
  // Moves the position by delta bytes, back when it is negative.
  virtual DosStatus moveBy(std::int64_t delta) = 0;
  // Ends the file at the position.
  virtual DosStatus cutHere() = 0;

 protected:
  ~RawFile() = default;
};

class BufferedFile {
 public:
  // Writes out what waits, then reads up to count bytes.
  DosResult<std::uint16_t> read(RawFile& raw, std::uint8_t* buffer, std::uint16_t count);
  // Takes count bytes into the buffer; a count of 0 cuts the file where the
  // next byte would go.
  DosResult<std::uint16_t> write(RawFile& raw, const std::uint8_t* data, std::uint16_t count);
  // Writes out what waits, so that other handles see it; a loss is kept
  // for the next write or the close.
  void flush(RawFile& raw);
  // Writes out what waits before the host closes the file: the outcome of
  // a loss not yet told, else success.
  DosStatus flushForClose(RawFile& raw);

  bool holdsBytesAfterEndMark() const { return endMark_ == EndMark::bytesAfter; }
  std::uint64_t furthestRead() const { return furthestRead_; }

 private:
  enum class Loss { none, shortWrite, failure, reported };
  enum class EndMark { notYetSeen, onlyMarksAfter, bytesAfter };

  DosResult<std::uint16_t> readBuffered(RawFile& raw, std::uint8_t* buffer, std::uint16_t count);
  DosResult<std::uint16_t> writeBuffered(RawFile& raw, const std::uint8_t* data,
                                         std::uint16_t count);
  DosStatus fillReadAhead(RawFile& raw);
  DosStatus noteEndMark(RawFile& raw);
  DosStatus truncateHere(RawFile& raw);
  DosStatus dropReadAhead(RawFile& raw);
  void movedBy(std::int64_t delta);
  DosResult<std::uint16_t> lossOnWrite();
  DosStatus lossOnClose();

  std::uint8_t* room();  // the buffer, made on first use and not cleared

  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t readPos_ = 0;  // read-ahead: buffer_[readPos_, readEnd_) not yet taken
  std::size_t readEnd_ = 0;
  std::size_t pending_ = 0;  // write-behind: buffer_[0, pending_) not yet written out
  Loss loss_ = Loss::none;
  DosStatus lossStatus_;
  EndMark endMark_ = EndMark::notYetSeen;
  std::uint64_t position_ = 0;  // the host's file position, from the start of the file
  std::uint64_t furthestRead_ = 0;
};

}  // namespace morval

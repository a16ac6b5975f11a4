// Sequential text files on numbered channels (1 to 255): opened for input
// or output, read front to back as lines or numeric items, written front
// to back as lines, each ending CR LF.
//
// Files are byte streams and nothing is translated. On reading, a CR ends
// a line and an LF right after it is consumed, a lone LF stays in the line,
// a NUL is dropped and a 1Ah byte ends the file's data. Every failure is
// raised as a numbered run-time error.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/line_bytes.h"
#include "services/number_text.h"
#include "services/text.h"

namespace morval {

enum class FileMode { Input, Output };

struct SeqFile {
  static constexpr int kBlockBytes = 512;

  std::uint8_t channel = 0;
  FileMode mode = FileMode::Input;
  std::uint16_t handle = 0;
  // The prepared full path (at most 129 characters), for the same-file test
  // of openOutput. It lives in the file's block, not in text storage.
  std::string path;
  // Input: the block read last. Output: the bytes waiting to be written.
  std::array<std::uint8_t, kBlockBytes> buffer{};
  line_bytes::BlockMap lineBytes;  // input with shortcuts: where the block's line bytes are
  std::uint16_t count = 0;         // input: valid bytes in buffer
  std::uint16_t position = 0;      // input: next byte to read; output: bytes waiting
  bool moreData = true;            // input: cleared for good at the end of the data
  bool cutPending = false;         // output: the first write-out cuts the file to zero
  bool isDevice = false;           // a character device: one-byte buffer, 1Ah ordinary
  bool byteByByte = false;         // no block shortcuts: a device, or a test's choice

  int capacity() const { return isDevice ? 1 : kBlockBytes; }
};

// The channels 1 to 255 of a run (index 0 stays empty), kept by the
// runtime (services/runtime.h).
using ChannelTable = std::array<std::unique_ptr<SeqFile>, 256>;

// What an open file takes from text storage: its record and its buffer.
constexpr int kFileBlockBytes = SeqFile::kBlockBytes + 48;

void openInput(const text& name, int channel);
void openOutput(const text& name, int channel);
void close(int channel);
void closeAll();
bool atEnd(int channel);
text readLine(int channel);
text readItem(int channel);
NumberValue readNumber(int channel, NumberKind kind);
void writeLine(int channel, const text& line);

// For a pass that moves many lines: the next line of an input channel as
// it stands in the block read last, where readLine would give exactly
// these bytes and make no DOS call for them: the line lies whole in the
// block with its CR LF ending, holds no CR, LF, NUL or 1Ah and is at most
// `longest` bytes. The line is then read, and the view holds until the
// channel is next read or looked at by atEnd. Otherwise (the shortcuts
// off, the line of any other form or cut by the block's end) nothing is
// read and the answer is empty. No text is made: the caller answers for
// the text room readLine would have asked.
std::optional<std::string_view> takeLineInBlock(int channel, std::size_t longest);
// A pass that reads `line = readLine(..)` holds the line read last while
// it reads the next. Lines taken in place make no text, so the pass notes
// the length of the text it would hold, and before it reads a line as a
// text again makes its variable hold one as long: the room the next read
// asks for is then the same.
class LineHeldInPlace {
 public:
  void took(std::size_t length) { length_ = length; }
  void holdIn(text& line) {
    if (!length_) return;
    line = text();
    line = text(std::string(*length_, ' '));
    length_.reset();
  }

 private:
  std::optional<std::size_t> length_;
};
// writeLine of bytes that are no text.
void writeLineBytes(int channel, std::string_view bytes);

// Beside the DOS file layer, for a look at a file's bytes before it is read
// as lines: copies the next bytes of an input channel's data as they stand
// (CR, LF and NUL bytes kept), up to the end mark, into `into` and gives
// their number (at most `room`, up to 65535); 0 once the data has ended. A
// read that fails raises as readLine's does.
std::size_t readData(int channel, std::uint8_t* into, std::uint16_t room);

// The file open on a channel, or null when it is closed (for tests and
// diagnostics; the table keeps it).
const SeqFile* openFileOn(int channel);

}  // namespace morval

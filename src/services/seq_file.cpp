#include "services/seq_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "services/error_trap.h"
#include "services/line_bytes.h"
#include "services/prepared_path.h"
#include "services/runtime.h"

namespace morval {

namespace {

using line_bytes::kCr;
using line_bytes::kEndMark;
using line_bytes::kLf;
using line_bytes::kLineBytes;
using line_bytes::kNul;
constexpr int kEnd = -1;  // what readByte gives at the end of the data
constexpr int kLastChannel = std::tuple_size_v<ChannelTable> - 1;

ChannelTable& channels() { return runtime().channels; }

DosFiles& files() { return platform().files; }
bool offersExtendedErrors() { return platform().system.version() >= 0x0300; }

// --- The channel table -------------------------------------------------------

SeqFile* fileOn(int channel) {
  if (channel < 1 || channel > kLastChannel) return nullptr;
  return channels()[channel].get();
}

void freeChannel(int channel) {
  channels()[channel].reset();
  releaseFileBlock(kFileBlockBytes);
}

// Gives up a file whose data can no longer be written: the handle is closed
// whatever the system says, and the channel is freed.
void discard(SeqFile& file) {
  files().close(file.handle);
  freeChannel(file.channel);
}

bool pathInUse(const std::string& path) {
  for (const auto& file : channels())
    if (file && file->path == path) return true;
  return false;
}

// --- Errors ------------------------------------------------------------------

// Access refused, or a read, write or close that failed.
ErrorNumber accessError(bool isDevice) {
  if (isDevice) return errors::kDeviceIoError;
  if (offersExtendedErrors()) {
    std::uint16_t extended = files().extendedError();
    if (extended == dos::kSharingViolation || extended == dos::kLockViolation)
      return errors::kPermissionDenied;
  }
  return errors::kPathFileAccessError;
}

void raiseIfCritical(const DosStatus& status) {
  if (status.critical) criticalErrorHandler(*status.critical);
}

// Raises what a failed call on an open file raises, after `release` has run
// (closing the file and freeing its channel when it cannot stay open). The
// extended error is asked for before anything else touches the system.
template <class Release>
[[noreturn]] void raiseFileFailure(const DosStatus& status, bool isDevice, Release release) {
  ErrorNumber error = status.critical ? 0 : accessError(isDevice);
  release();
  raiseIfCritical(status);
  raiseError(error);
}

[[noreturn]] void raiseFileFailure(const DosStatus& status, bool isDevice) {
  raiseFileFailure(status, isDevice, [] {});
}

// --- Opening -----------------------------------------------------------------

// A refused open: a missing directory is 76 and a refused access the access
// error for input and output alike; what any other refusal raises differs.
[[noreturn]] void raiseOpenRefused(DosStatus status, ErrorNumber otherwise) {
  raiseIfCritical(status);
  if (status.error == dos::kPathNotFound) raiseError(errors::kPathNotFound);
  if (status.error == dos::kAccessDenied) raiseError(accessError(false));
  raiseError(otherwise);
}

std::uint16_t openForInput(const std::string& path) {
  DosResult<std::uint16_t> opened = files().open(path, 0);
  if (!opened.ok()) raiseOpenRefused(opened.status, errors::kFileNotFound);
  return opened.value;
}

void createEmptyFile(const std::string& path) {
  DosResult<std::uint16_t> created = files().create(path, 0);
  if (!created.ok()) {
    raiseIfCritical(created.status);
    if (created.status.error == dos::kAccessDenied) {
      bool directoryFull =
          !offersExtendedErrors() || files().extendedError() == dos::kDirectoryFull;
      raiseError(directoryFull ? errors::kTooManyFiles : errors::kPathFileAccessError);
    }
    raiseError(created.status.error == dos::kFileNotFound ? errors::kFileNotFound
                                                          : errors::kTooManyFiles);
  }
  DosStatus closed = files().close(created.value);
  if (!closed.ok()) raiseFileFailure(closed, false);
}

// Opening an existing file for writing leaves its bytes as they are; they
// go at the first write-out.
std::uint16_t openForOutput(const std::string& path) {
  DosResult<std::uint16_t> opened = files().open(path, 1);
  if (opened.ok()) return opened.value;
  raiseIfCritical(opened.status);
  if (opened.status.error != dos::kFileNotFound)
    raiseOpenRefused(opened.status, errors::kTooManyFiles);
  createEmptyFile(path);
  DosResult<std::uint16_t> reopened = files().open(path, 1);
  if (reopened.ok()) return reopened.value;
  raiseIfCritical(reopened.status);
  switch (reopened.status.error) {
    case dos::kAccessDenied:
      raiseError(accessError(false));
    case dos::kFileNotFound:
      raiseError(errors::kFileNotFound);
    default:
      raiseError(errors::kTooManyFiles);
  }
}

SeqFile& installFile(int channel, FileMode mode, std::uint16_t handle, std::string path) {
  if (textBytesInUse() + kFileBlockBytes > textPoolSize()) {
    files().close(handle);
    raiseError(errors::kOutOfMemory);
  }
  reserveFileBlock(kFileBlockBytes);
  auto file = std::make_unique<SeqFile>();
  file->channel = static_cast<std::uint8_t>(channel);
  file->mode = mode;
  file->handle = handle;
  file->path = std::move(path);
  file->byteByByte = !runtime().fileShortcuts;
  channels()[channel] = std::move(file);
  return *channels()[channel];
}

// A character device is read and written byte by byte, in raw mode so that
// DOS passes every byte through.
void noteDeviceKind(SeqFile& file) {
  DosResult<std::uint16_t> info = files().deviceInfo(file.handle);
  if (!info.ok()) raiseFileFailure(info.status, false, [&] { discard(file); });
  if ((info.value & dos::kDeviceIsCharacter) == 0) {
    file.cutPending = file.mode == FileMode::Output;
    return;
  }
  file.isDevice = true;
  file.byteByByte = true;
  auto rawInfo = static_cast<std::uint16_t>((info.value & 0x00FF) | dos::kDeviceRaw);
  DosStatus raw = files().setDeviceInfo(file.handle, rawInfo);
  if (!raw.ok()) {
    discard(file);
    raiseIfCritical(raw);
    raiseError(errors::kDeviceIoError);
  }
}

void openChannel(const text& name, int channel, FileMode mode) {
  if (name.empty()) raiseError(errors::kBadFileNameOrNumber);
  bool device = namesDevice(name.bytes());
  std::string path;
  if (!device) {
    path = preparedPath(name.bytes());
    if (holdsDosWildcard(name.bytes())) raiseError(errors::kBadFileName);
  }
  if (channel < 1 || channel > kLastChannel) raiseError(errors::kBadFileNameOrNumber);
  if (channels()[channel]) raiseError(errors::kFileAlreadyOpen);
  if (device) raiseError(errors::kDeviceUnavailable);  // no device channels here
  if (mode == FileMode::Output && pathInUse(path)) raiseError(errors::kFileAlreadyOpen);
  std::uint16_t handle = mode == FileMode::Input ? openForInput(path) : openForOutput(path);
  noteDeviceKind(installFile(channel, mode, handle, std::move(path)));
}

// --- Reading -----------------------------------------------------------------

bool readBlock(SeqFile& file) {
  DosResult<std::uint16_t> got =
      files().read(file.handle, file.buffer.data(), static_cast<std::uint16_t>(file.capacity()));
  if (!got.ok()) raiseFileFailure(got.status, file.isDevice);
  if (got.value == 0) return false;
  file.count = got.value;
  file.position = 0;
  if (!file.byteByByte) file.lineBytes.map(file.buffer.data(), file.count);
  return true;
}

int readByte(SeqFile& file) {
  if (!file.moreData) return kEnd;
  if (file.position == file.count && !readBlock(file)) {
    file.moreData = false;
    return kEnd;
  }
  std::uint8_t byte = file.buffer[file.position++];
  if (byte == kEndMark && !file.isDevice) {
    --file.position;  // everything from the mark on is never read
    file.moreData = false;
    return kEnd;
  }
  return byte;
}

void unreadByte(SeqFile& file) { --file.position; }

// Whether the data ends before the next byte, which stays unread. Out of
// line, so that atEnd's common answer needs no stack frame.
[[gnu::noinline]] bool endOfDataNext(SeqFile& file) {
  if (readByte(file) == kEnd) return true;
  unreadByte(file);
  return false;
}

// After a CR that ends a line or an item, an LF belongs to the same ending.
void consumeLfAfterCr(SeqFile& file) {
  int next = readByte(file);
  if (next != kLf && next != kEnd) unreadByte(file);
}

// Taking `size` more bytes one at a time onto `before` bytes read asks, at
// the last of them, for the room of the part read so far and its join with
// that byte: 2 × (before + size) − 1 bytes. A shortcut takes bytes in one
// piece only when that room is there; otherwise they go one at a time, so
// that the same byte raises, with the file at the same place.
bool fitsByteByByte(std::size_t before, std::size_t size) {
  std::size_t length = before + size;
  return length <= text::kMaxLength && hasTextRoom(static_cast<int>(2 * length - 1));
}

// A line or item being read. While it grows, the part read so far and its
// join with the next byte are alive together in text storage.
class TextBuilder {
 public:
  void add(int byte) {
    std::size_t before = bytes_.size();
    if (before + 1 > text::kMaxLength) raiseError(errors::kIllegalFunctionCall);
    requireTextRoom(static_cast<int>(2 * before + 1));
    bytes_ += static_cast<char>(byte);
  }
  // Bytes that would each have been added; false, and none added, when
  // adding them one at a time would raise.
  bool addIfFits(const std::uint8_t* piece, std::size_t size) {
    if (!fitsByteByByte(bytes_.size(), size)) return false;
    bytes_.append(reinterpret_cast<const char*>(piece), size);
    return true;
  }
  text finish() { return text::result(std::move(bytes_)); }

 private:
  std::string bytes_;
};

// The next CR, LF, NUL or 1Ah in the block read last, or its end.
const std::uint8_t* nextLineByte(const SeqFile& file) {
  return file.buffer.data() + file.lineBytes.next(file.position);
}

// Takes the bytes up to the next CR, LF, NUL or 1Ah straight from the
// buffer; they need no decision one by one. False when there were none, or
// when they are left to be taken one at a time.
bool takeOrdinaryRun(SeqFile& file, TextBuilder& line) {
  if (!file.moreData || file.byteByByte) return false;
  const std::uint8_t* start = file.buffer.data() + file.position;
  const std::uint8_t* stop = nextLineByte(file);
  if (stop == start || !line.addIfFits(start, static_cast<std::size_t>(stop - start))) return false;
  file.position = static_cast<std::uint16_t>(file.position + (stop - start));
  return true;
}

// Most lines end with a CR inside the block read last, hold no LF, NUL or
// 1Ah and fit in text storage: the CR that ends such a line, or null for
// any other line.
const std::uint8_t* crEndingPlainLine(const SeqFile& file) {
  if (!file.moreData || file.byteByByte || file.position == file.count) return nullptr;
  const std::uint8_t* start = file.buffer.data() + file.position;
  const std::uint8_t* end = file.buffer.data() + file.count;
  const std::uint8_t* stop = nextLineByte(file);
  if (stop == end || *stop != kCr) return nullptr;
  return stop == start || fitsByteByByte(0, static_cast<std::size_t>(stop - start)) ? stop
                                                                                    : nullptr;
}

// Takes such a line in one piece.
text takePlainLine(SeqFile& file, const std::uint8_t* cr) {
  const std::uint8_t* start = file.buffer.data() + file.position;
  auto size = static_cast<std::size_t>(cr - start);
  file.position = static_cast<std::uint16_t>(cr - file.buffer.data() + 1);
  std::string_view line(reinterpret_cast<const char*>(start), size);
  if (file.position < file.count) {
    // The byte after the CR is in the block too; an LF there belongs to
    // the ending, and a 1Ah looked at ends the data.
    std::uint8_t next = file.buffer[file.position];
    if (next == kLf) ++file.position;
    if (next == kEndMark) file.moreData = false;
    return text::result(line);
  }
  // After a CR that ends the block, looking for the LF reads over the line.
  char copy[SeqFile::kBlockBytes];
  line = {copy, line.copy(copy, size)};
  consumeLfAfterCr(file);
  return text::result(line);
}

SeqFile& fileToRead(int channel) {
  SeqFile* file = fileOn(channel);
  if (file == nullptr) raiseError(errors::kBadFileNameOrNumber);
  if (file->mode != FileMode::Input) raiseError(errors::kInputPastEndOfFile);
  return *file;
}

// A CR that does not directly follow an LF ends a line or an item, and an
// LF right after it belongs to the same ending.
bool endedByCr(SeqFile& file, int byte, bool afterLf) {
  if (byte != kCr || afterLf) return false;
  consumeLfAfterCr(file);
  return true;
}

// The first byte of a line, or of an item after the blanks before it;
// there is none to read past the end of the data.
int firstByte(SeqFile& file, bool skippingBlanks) {
  int byte = readByte(file);
  while (skippingBlanks && byte == ' ') byte = readByte(file);
  if (byte == kEnd) raiseError(errors::kInputPastEndOfFile);
  return byte;
}

// After an item that ended at a blank or at the end: blanks, then one
// comma or one line ending belong to it.
void skipItemEnding(SeqFile& file) {
  int byte = readByte(file);
  while (byte == ' ') byte = readByte(file);
  if (byte == kCr) {
    consumeLfAfterCr(file);
  } else if (byte != ',' && byte != kEnd) {
    unreadByte(file);
  }
}

constexpr std::array<bool, 256> kItemBytes = [] {
  std::array<bool, 256> special = kLineBytes;
  special[' '] = special[','] = true;
  return special;
}();

// Most numeric items lie inside the block read last, after any blanks, end
// at a CR, a comma or a blank and fit in text storage. Such an item is
// taken in one piece; any other item is left to be read byte by byte.
std::optional<text> takePlainItem(SeqFile& file) {
  if (!file.moreData || file.byteByByte) return std::nullopt;
  const std::uint8_t* end = file.buffer.data() + file.count;
  const std::uint8_t* start = file.buffer.data() + file.position;
  while (start != end && *start == ' ') ++start;
  const std::uint8_t* stop = start;
  while (stop != end && !kItemBytes[*stop]) ++stop;
  if (stop == end || (*stop != kCr && *stop != ',' && *stop != ' ')) return std::nullopt;
  auto size = static_cast<std::size_t>(stop - start);
  if (size > 0 && !fitsByteByByte(0, size)) return std::nullopt;
  std::string bytes(reinterpret_cast<const char*>(start), size);
  std::uint8_t ending = *stop;
  file.position = static_cast<std::uint16_t>(stop - file.buffer.data() + 1);
  if (ending == kCr) consumeLfAfterCr(file);
  if (ending == ' ') skipItemEnding(file);
  return text::result(bytes);
}

// --- Writing -----------------------------------------------------------------

// Writes the waiting bytes; the first write-out of a disk file cuts it to
// zero length first. A file being closed is closed and its channel freed
// before a failure is raised, and so is one whose disk is full.
void writeOut(SeqFile& file, bool closing) {
  auto release = [&] {
    if (closing) discard(file);
  };
  if (file.cutPending) {
    file.cutPending = false;
    DosResult<std::uint16_t> cut = files().write(file.handle, file.buffer.data(), 0);
    if (!cut.ok()) raiseFileFailure(cut.status, file.isDevice, release);
  }
  if (file.position == 0) return;
  DosResult<std::uint16_t> written = files().write(file.handle, file.buffer.data(), file.position);
  if (!written.ok()) raiseFileFailure(written.status, file.isDevice, release);
  if (written.value < file.position) {
    bool isDevice = file.isDevice;
    discard(file);
    raiseError(isDevice ? errors::kDeviceIoError : errors::kDiskFull);
  }
  file.position = 0;
}

void putBytes(SeqFile& file, const std::uint8_t* bytes, std::size_t size) {
  if (file.isDevice) {
    for (std::size_t i = 0; i < size; ++i) {
      if (bytes[i] == kEndMark) continue;
      if (file.position == file.capacity()) writeOut(file, false);
      file.buffer[file.position++] = bytes[i];
    }
    return;
  }
  while (size > 0) {
    if (file.position == SeqFile::kBlockBytes) writeOut(file, false);
    std::size_t room = SeqFile::kBlockBytes - file.position;
    std::size_t taken = std::min(room, size);
    std::memcpy(file.buffer.data() + file.position, bytes, taken);
    file.position = static_cast<std::uint16_t>(file.position + taken);
    bytes += taken;
    size -= taken;
  }
}

}  // namespace

// --- The operations ----------------------------------------------------------

void openInput(const text& name, int channel) { openChannel(name, channel, FileMode::Input); }
void openOutput(const text& name, int channel) { openChannel(name, channel, FileMode::Output); }

void close(int channel) {
  SeqFile* file = fileOn(channel);
  if (file == nullptr) return;
  if (file->mode == FileMode::Output) writeOut(*file, true);
  bool isDevice = file->isDevice;
  DosStatus closed = files().close(file->handle);
  if (!closed.ok()) raiseFileFailure(closed, isDevice, [&] { freeChannel(channel); });
  freeChannel(channel);
}

void closeAll() {
  for (int channel = 1; channel <= kLastChannel; ++channel) close(channel);
}

bool atEnd(int channel) {
  SeqFile* file = fileOn(channel);
  if (file == nullptr) raiseError(errors::kBadFileNameOrNumber);
  if (file->mode != FileMode::Input) raiseError(errors::kBadFileMode);
  if (!file->moreData) return true;
  // Mostly the next byte is waiting in the block and is no end mark.
  if (file->position < file->count && file->buffer[file->position] != kEndMark && !file->byteByByte)
    return false;
  return endOfDataNext(*file);
}

text readLine(int channel) {
  SeqFile& file = fileToRead(channel);
  if (const std::uint8_t* cr = crEndingPlainLine(file)) return takePlainLine(file, cr);
  int byte = firstByte(file, false);
  TextBuilder line;
  bool afterLf = false;
  while (byte != kEnd) {
    if (endedByCr(file, byte, afterLf)) break;
    if (byte != kNul) line.add(byte);
    afterLf = byte == kLf;
    if (takeOrdinaryRun(file, line)) afterLf = false;
    byte = readByte(file);
  }
  return line.finish();
}

// The text of the next numeric item: leading blanks skipped, ended by a
// comma, a blank, a line ending or the end. A CR right after an LF is
// dropped without ending the item.
text readItem(int channel) {
  SeqFile& file = fileToRead(channel);
  if (std::optional<text> item = takePlainItem(file)) return std::move(*item);
  int byte = firstByte(file, true);
  TextBuilder item;
  bool afterLf = false;
  while (byte != kEnd) {
    if (endedByCr(file, byte, afterLf)) return item.finish();
    if (byte == ',') return item.finish();
    if (byte == ' ') break;
    if (byte != kNul && byte != kCr) item.add(byte);
    afterLf = byte == kLf;
    byte = readByte(file);
  }
  skipItemEnding(file);
  return item.finish();
}

NumberValue readNumber(int channel, NumberKind kind) {
  text item = readItem(channel);
  return parseNumber(item, kind);
}

// What is left of the block read last comes first; the rest is read
// straight into the caller's room, which may be larger than a block.
std::size_t readData(int channel, std::uint8_t* into, std::uint16_t room) {
  SeqFile& file = fileToRead(channel);
  if (!file.moreData || room == 0) return 0;
  std::size_t size = 0;
  if (file.position < file.count) {
    size = std::min<std::size_t>(room, file.count - file.position);
    std::memcpy(into, file.buffer.data() + file.position, size);
    file.position = static_cast<std::uint16_t>(file.position + size);
  } else {
    DosResult<std::uint16_t> got = files().read(file.handle, into, room);
    if (!got.ok()) raiseFileFailure(got.status, file.isDevice);
    size = got.value;
    if (size == 0) file.moreData = false;
  }
  if (file.isDevice) return size;
  // Everything from the mark on is never read. memchr looks at many bytes
  // at a time: the look at a list's form reads all of it here.
  const void* mark = size == 0 ? nullptr : std::memchr(into, kEndMark, size);
  if (mark == nullptr) return size;
  file.moreData = false;
  return static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - into);
}

std::optional<std::string_view> takeLineInBlock(int channel, std::size_t longest) {
  SeqFile& file = fileToRead(channel);
  if (!file.moreData || file.byteByByte) return std::nullopt;
  const std::uint8_t* start = file.buffer.data() + file.position;
  const std::uint8_t* end = file.buffer.data() + file.count;
  const std::uint8_t* cr = nextLineByte(file);
  // The LF must be in the block too: looking for it past the block reads.
  if (end - cr < 2 || cr[0] != kCr || cr[1] != kLf) return std::nullopt;
  auto size = static_cast<std::size_t>(cr - start);
  if (size > longest) return std::nullopt;
  file.position = static_cast<std::uint16_t>(cr + 2 - file.buffer.data());
  return std::string_view(reinterpret_cast<const char*>(start), size);
}

void writeLine(int channel, const text& line) { writeLineBytes(channel, line.bytes()); }

void writeLineBytes(int channel, std::string_view bytes) {
  SeqFile* file = fileOn(channel);
  if (file == nullptr) raiseError(errors::kBadFileNameOrNumber);
  if (file->mode != FileMode::Output) raiseError(errors::kBadFileMode);
  static constexpr std::uint8_t kLineEnd[] = {kCr, kLf};
  // Most lines and their ending fit in the room left in a disk file's block.
  std::size_t room = static_cast<std::size_t>(SeqFile::kBlockBytes - file->position);
  if (!file->byteByByte && bytes.size() + sizeof kLineEnd <= room) {
    char* at = reinterpret_cast<char*>(file->buffer.data()) + file->position;
    detail::copyBytes(at, bytes.data(), bytes.size());
    at[bytes.size()] = static_cast<char>(kCr);
    at[bytes.size() + 1] = static_cast<char>(kLf);
    file->position = static_cast<std::uint16_t>(file->position + bytes.size() + sizeof kLineEnd);
    return;
  }
  putBytes(*file, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  putBytes(*file, kLineEnd, sizeof kLineEnd);
}

const SeqFile* openFileOn(int channel) { return fileOn(channel); }

}  // namespace morval

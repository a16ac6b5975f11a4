// Reads, writes, cuts and flushes through the buffer a host file layer
// keeps for each handle, over a file in memory one of whose raw calls fails
// as the input says (which kind, which one, how, and what a failed write
// stored first): a failure is told as the raw call told it, or as a full
// disk; until the raw call fails, every read gives the file's bytes where
// the handle stands; and when no failure was told at all, the file holds
// what the same calls made of it without a buffer.
//
// The input: five bytes of the fault, a byte of the file's first bytes'
// length, those bytes, then the calls, three bytes each.
#include <algorithm>

#include "fuzz_support.h"
#include "platform/buffered_file.h"

using namespace morval;

namespace {

enum class RawCall { read, write, moveBy, cutHere };

// A file in memory whose call number n of a kind fails once.
class FaultyMemoryFile final : public RawFile {
 public:
  FaultyMemoryFile(std::string bytes, RawCall kind, int number, DosStatus status, std::size_t kept)
      : bytes_(std::move(bytes)), kind_(kind), number_(number), status_(status), kept_(kept) {}

  DosResult<std::size_t> read(std::uint8_t* buffer, std::size_t count) override {
    if (fails(RawCall::read)) return {0, status_};
    std::size_t take = std::min(count, bytes_.size() - std::min(position_, bytes_.size()));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), take, buffer);
    position_ += take;
    return {take, {}};
  }
  DosResult<std::size_t> write(const std::uint8_t* data, std::size_t count) override {
    bool failing = fails(RawCall::write);
    std::size_t take = failing ? std::min(kept_, count) : count;
    if (bytes_.size() < position_ + take) bytes_.resize(position_ + take);
    std::copy_n(data, take, bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += take;
    return {take, failing ? status_ : DosStatus{}};
  }
  DosStatus moveBy(std::int64_t delta) override {
    if (fails(RawCall::moveBy)) return status_;
    position_ = static_cast<std::size_t>(static_cast<std::int64_t>(position_) + delta);
    return {};
  }
  DosStatus cutHere() override {
    if (fails(RawCall::cutHere)) return status_;
    bytes_.resize(position_);
    return {};
  }

  const std::string& bytes() const { return bytes_; }
  bool failed() const { return calls_ >= number_; }

 private:
  bool fails(RawCall kind) { return kind == kind_ && ++calls_ == number_; }

  std::string bytes_;
  std::size_t position_ = 0;
  RawCall kind_;
  int number_;
  int calls_ = 0;
  DosStatus status_;
  std::size_t kept_;  // what a failing write stores before it fails
};

DosStatus faultOf(std::uint8_t choice, RawCall kind) {
  // Only a write can come back short without a reason.
  if (choice < 0x40 && kind == RawCall::write) return DosStatus{};
  if (choice < 0x80) return DosStatus::fail(dos::kDiskFull).because(HostFault::diskFull);
  if (choice < 0xE0) return DosStatus::fail(static_cast<std::uint16_t>(1 + choice % 0x53));
  return DosStatus::criticalError({static_cast<std::uint8_t>(choice % 13), false, false});
}

// The calls without a buffer: the bytes and where the handle stands.
struct Unbuffered {
  std::string bytes;
  std::size_t position = 0;

  std::string read(std::size_t count) {
    std::string got = bytes.substr(std::min(position, bytes.size()), count);
    position += got.size();
    return got;
  }
  void write(const std::string& data) {
    if (bytes.size() < position + data.size()) bytes.resize(position + data.size());
    bytes.replace(position, data.size(), data);
    position += data.size();
  }
  void cutHere() { bytes.resize(position); }
};

// Bytes to write, each telling where it was written from.
std::string dataOf(std::size_t count, std::size_t salt) {
  std::string data(count, '\0');
  for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<char>((i * 7 + salt) % 251);
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  std::size_t firstLength = std::min<std::size_t>(data[5], size - 6);
  std::string first = fuzz::bytesOf(data + 6, firstLength);
  RawCall failing = static_cast<RawCall>(data[0] % 4);
  DosStatus planted = faultOf(data[2], failing);
  FaultyMemoryFile raw(first, failing, 1 + data[1] % 16, planted,
                       std::size_t{data[3]} << (data[4] % 16));
  Unbuffered model{first};
  BufferedFile buffered;

  bool told = false;  // a failure, or a short count, was told
  auto note = [&](const DosStatus& status) {
    if (status.ok()) return;
    fuzz::require(status.error == planted.error || status.error == dos::kDiskFull);
    told = true;
  };
  for (std::size_t at = 6 + firstLength; at + 3 <= size; at += 3) {
    std::uint16_t count = static_cast<std::uint16_t>(data[at + 1] << 8 | data[at + 2]);
    switch (data[at] % 4) {
      case 0: {
        std::string into(count, '\0');
        DosResult<std::uint16_t> got =
            buffered.read(raw, reinterpret_cast<std::uint8_t*>(into.data()), count);
        note(got.status);
        into.resize(got.value);
        // A loss is told by the next write or the close; a read meanwhile
        // reads what the file holds.
        if (told || raw.failed()) {
          model.read(got.value);
          break;
        }
        fuzz::require(into == model.read(count));
        break;
      }
      case 1: {
        std::string bytes = dataOf(count, at);
        DosResult<std::uint16_t> put =
            buffered.write(raw, reinterpret_cast<const std::uint8_t*>(bytes.data()), count);
        note(put.status);
        told = told || put.value != count;
        if (!told) count == 0 ? model.cutHere() : model.write(bytes);
        break;
      }
      case 2:
        buffered.flush(raw);
        break;
      default:
        note(buffered.flushForClose(raw));
        break;
    }
  }
  note(buffered.flushForClose(raw));
  if (!told) fuzz::require(raw.bytes() == model.bytes);
  return 0;
}

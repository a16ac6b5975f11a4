// Lines written through the file layer and read back, with one DOS call of
// the files failing as the input says (which kind of call, which one of
// them, the DOS error or critical error, what function 59h answers) and
// the disk perhaps filling up: the only errors raised are the ones the
// file layer and the critical-error handler raise for a failing file;
// once the channels are closed as the program's end closes them, no
// handle is left open; and a pass that raised nothing wrote or read
// exactly its lines.
//
// The input: four bytes of the fault and a byte of the disk's room, then
// the lines, one a line.
#include <algorithm>

#include "fuzz_support.h"
#include "test_doubles/faulty_files.h"

using namespace morval;

namespace {

const std::initializer_list<ErrorNumber> kFileFaults = {
    errors::kDeviceTimeout, errors::kDeviceFault,       errors::kOutOfPaper,
    errors::kFileNotFound,  errors::kDeviceIoError,     errors::kDiskFull,
    errors::kTooManyFiles,  errors::kDeviceUnavailable, errors::kPermissionDenied,
    errors::kDiskNotReady,  errors::kDiskMediaError,    errors::kPathFileAccessError,
    errors::kPathNotFound};

DosStatus faultOf(std::uint8_t choice) {
  if (choice < 0xC0) return DosStatus::fail(static_cast<std::uint16_t>(1 + choice % 0x53));
  return DosStatus::criticalError(
      {static_cast<std::uint8_t>(choice % 13), (choice & 0x10) != 0, (choice & 0x20) != 0});
}

// The lines, with the bytes that end or cut a line read back made plain.
std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = std::min(bytes.find('\n', at), bytes.size());
    std::string line = bytes.substr(at, end - at);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\0' || c == '\x1A'; },
        'x');
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The end of the program closes what a pass left open.
bool closedAsAtTheEnd() {
  return fuzz::raisesOnly(kFileFaults, [] { closeAll(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  std::vector<std::string> lines = linesOf(fuzz::bytesOf(data + 5, size - 5));
  MemoryMachine machine("", "");
  machine.faults.failCall(static_cast<FaultyFiles::Call>(data[0] % 11), 1 + data[1] % 24,
                          faultOf(data[2]));
  if (data[3] & 0x20)
    machine.faults.extendedErrorCode = static_cast<std::uint16_t>(0x20 + (data[3] & 1));
  if (data[3] & 0x40) machine.files.setFreeSpace('C', std::size_t{data[4]} * 16);
  const bool onDisk = (data[3] & 0x80) == 0;  // else a character device
  Runtime runtime(machine.platform);
  const text name(onDisk ? "OUT.TXT" : "AUX");  // in the runtime's text storage

  bool written = fuzz::raisesOnly(kFileFaults, [&] {
    openOutput(name, 2);
    for (const std::string& line : lines) writeLine(2, text(line));
    morval::close(2);
  });
  bool closed = closedAsAtTheEnd();
  std::string expected;
  for (const std::string& line : lines) expected += line + "\r\n";
  if (written && closed && onDisk) fuzz::require(machine.files.contents("C:\\OUT.TXT") == expected);

  std::vector<std::string> read;
  bool readWhole = fuzz::raisesOnly(kFileFaults, [&] {
    openInput(name, 1);
    while (!atEnd(1)) read.push_back(std::string(readLine(1).bytes()));
    morval::close(1);
  });
  closed = closedAsAtTheEnd() && closed;
  if (written && readWhole && closed && onDisk) fuzz::require(read == lines);

  fuzz::require(closedAsAtTheEnd());  // nothing is left to close
  fuzz::require(openFileOn(1) == nullptr && openFileOn(2) == nullptr);
  fuzz::require(machine.files.openHandles() == 0);
  return 0;
}

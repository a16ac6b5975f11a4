// A whole run on the in-memory machine with any command tail, date and DOS
// version, a configuration named by the tail or not and any list: the run
// ends with return code 0, on the help screen or complete, with every file
// closed; only a DOS below 2.10 gives the fatal report, and one below 2
// ends the run at once. The first bytes give
// the version, the date and the lengths of the tail and the configuration.
#include "fuzz_support.h"

using namespace morval;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  auto version = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  DosDate date{1980 + data[2] % 120, 1 + data[3] % 12, 1 + data[4] % 31};
  std::size_t rest = size - 7;
  std::size_t tailLength = std::min<std::size_t>(data[5] % 128, rest);
  std::size_t configLength = rest - tailLength == 0 ? 0 : data[6] % (rest - tailLength + 1);
  const std::uint8_t* at = data + 7;
  std::string tail = fuzz::bytesOf(at, tailLength) + "\r";
  std::string config = fuzz::bytesOf(at + tailLength, configLength);
  std::string list =
      fuzz::bytesOf(at + tailLength + configLength, rest - tailLength - configLength);

  MemoryMachine machine(config, list);
  machine.files.putFile("C:\\CFG\\MORVAL.CFG", config);
  machine.system.dosVersion = version;
  machine.system.date = date;
  machine.system.tail = tail;
  int code = machine.run();
  fuzz::require(code == 0);
  fuzz::require(machine.files.openHandles() == 0);
  if (version >> 8 < 2) {  // ended at once, with no word
    fuzz::require(machine.printed().empty() && !machine.fatalReport());
    return 0;
  }
  if (version < 0x020A && machine.fatalReport()) return 0;
  fuzz::require(!machine.fatalReport());
  fuzz::require(machine.showedHelp() != machine.completed());
  return 0;
}

// A whole run on the in-memory machine with any configuration and any list:
// the first two bytes give the configuration's length, the rest is the
// list. Every run ends with return code 0 on the help screen or complete,
// with no fatal report and every file closed.
#include "fuzz_support.h"

using namespace morval;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<fuzz::ConfigAndList> input = fuzz::configAndList(data, size);
  if (!input) return 0;
  const auto& [config, list] = *input;

  MemoryMachine machine(config, list);
  int code = machine.run();
  fuzz::require(code == 0);
  fuzz::require(machine.showedHelp() != machine.completed());
  fuzz::require(!machine.fatalReport());
  fuzz::require(machine.files.openHandles() == 0);
  return 0;
}

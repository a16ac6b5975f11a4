// A whole run on the in-memory machine with any configuration and any list
// (as whole_run takes them), made twice: once with the run's shortcuts (the
// block shortcuts of the file layer, the totals added up as their work file
// is written) and once without (every file byte by byte, the work file read
// back). Both runs print the same bytes, end with the same code and leave
// the same files.
#include <string>

#include "fuzz_support.h"

using namespace morval;

namespace {

constexpr const char* kFilesOfARun[] = {"C:\\ZKFILES.BBS", "C:\\BUILD.ZK", "C:\\MORVAL.TMP"};

std::string runOf(const fuzz::ConfigAndList& input, bool shortcuts) {
  MemoryMachine machine(input.config, input.list);
  machine.runtime.emplace(machine.platform);
  machine.runtime->fileShortcuts = shortcuts;
  int code = runMorval(*machine.runtime);
  std::string outcome = "code " + std::to_string(code) + "\n" + machine.printed();
  for (const char* path : kFilesOfARun) {
    outcome += std::string("\n") + path + ": ";
    outcome += machine.files.exists(path) ? "[" + machine.files.contents(path) + "]" : "none";
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<fuzz::ConfigAndList> input = fuzz::configAndList(data, size);
  if (!input) return 0;
  fuzz::require(runOf(*input, true) == runOf(*input, false));
  return 0;
}

// A whole run on the in-memory machine with any configuration and any list
// (as whole_run takes them), made twice: once with the run's shortcuts (the
// block shortcuts of the file layer, the totals added up as their work file
// is written) and once without (every file byte by byte, the work file read
// back). Both runs print the same bytes, end with the same code and leave
// the same files. A ballast the input chooses narrows the text storage
// the run has to spare, so that the shortcuts' checks of the room a line
// would take are met at the storage's edge by short lists too.
#include <string>

#include "fuzz_support.h"
#include "services/seq_file.h"

using namespace morval;

namespace {

constexpr const char* kFilesOfARun[] = {"C:\\ZKFILES.BBS", "C:\\BUILD.ZK", "C:\\MORVAL.TMP"};

// Half the inputs take none; the others leave the run from nothing to a
// few lines' room beside the two files a pass keeps open.
int ballastOf(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  int choice = data[size - 1] << 8 | data[size - 2];
  if ((choice & 0x8000) == 0) return 0;
  constexpr int kTwoFiles = 2 * kFileBlockBytes;
  return textPoolSize() - kTwoFiles - (choice & 0x7FF);
}

std::string runOf(const fuzz::ConfigAndList& input, int ballast, bool shortcuts) {
  MemoryMachine machine(input.config, input.list);
  machine.runtime.emplace(machine.platform);
  machine.runtime->fileShortcuts = shortcuts;
  reserveFileBlock(ballast);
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
  int ballast = ballastOf(data, size);
  fuzz::require(runOf(*input, ballast, true) == runOf(*input, ballast, false));
  return 0;
}

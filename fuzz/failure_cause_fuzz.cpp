// Any error in any step after any last file call, with the files read
// holding any bytes: the cause is told in one line, the files are looked at
// without leaving a handle open, and telling it twice gives the same line.
// The first bytes choose the facts, the rest is the list.
#include "fuzz_runs.h"
#include "fuzz_support.h"
#include "updater/failure_cause.h"

using namespace morval;

namespace {

const char* const kPaths[] = {"",
                              "C:\\ZKFILES.BBS",
                              "C:\\MORVAL.CFG",
                              "C:\\BUILD.ZK",
                              "C:\\CFG\\MORVAL.CFG",
                              "C:\\MORVAL.TMP",
                              "D:\\X",
                              "C:\\NO\\SUCH"};

DosStatus statusOf(std::uint8_t choice) {
  if (choice < 0xE0) return DosStatus::fail(choice % 0x24);
  return DosStatus::criticalError(
      {static_cast<std::uint8_t>(choice % 0x10), (choice & 0x10) != 0, (choice & 0x10) != 0});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  FailureFacts facts;
  facts.error = data[0] < 0xF0 ? data[0] : static_cast<ErrorNumber>(0x9000 + data[0] % 8);
  facts.step.step = static_cast<RunStep>(data[1] % 7);
  facts.step.dosPath = kPaths[data[2] % 8];
  facts.step.infoLineNumber = static_cast<float>(data[2] >> 3);
  facts.lastCall.kind = static_cast<FileCall::Kind>(data[3] % 9);
  facts.lastCall.path = kPaths[data[4] % 8];
  facts.lastCall.sourcePath = kPaths[(data[4] >> 3) % 8];
  facts.lastCall.forWriting = (data[4] & 0x80) != 0;
  facts.lastCall.status = statusOf(data[5]);
  facts.lastCall.extendedError = data[6] % 0x24;
  facts.lastReadPath = kPaths[data[7] % 8];

  MemoryMachine machine("", "");
  machine.files.putFile(kPaths[1], fuzz::bytesOf(data + 8, size - 8));
  machine.files.makeDirectory("C:\\CFG");
  machine.files.putFile(kPaths[4], fuzz::bytesOf(data + 8, (size - 8) / 2));
  Runtime runtime(machine.platform);
  HostNames names = fuzz::namesOnHost();

  std::string line = describeFailure(facts, machine.faults, names);
  fuzz::require(!line.empty());
  for (char c : line) fuzz::require(c != '\n' && c != '\r' && c != '\0');
  fuzz::require(describeFailure(facts, machine.faults, names) == line);
  anotherProgramInTheWay(facts, machine.faults);
  fuzz::require(machine.files.openHandles() == 0);
  return 0;
}

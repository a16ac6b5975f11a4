// Any configuration and list, run once as a trial (--dry-run) and once for
// real on the in-memory machine: the trial ends with the same exit status,
// tells the same lines (warnings, the cause of a failure, but for the work
// file that only the real run leaves) and prints the
// same screens; the changes it plans are what the real run made, and it
// leaves every file as it was. The first two bytes give the configuration's
// length, the rest is the list.
#include "fuzz_runs.h"
#include "fuzz_support.h"

using namespace morval;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<fuzz::ConfigAndList> input = fuzz::configAndList(data, size);
  if (!input) return 0;
  const auto& [config, list] = *input;

  std::map<std::string, std::optional<std::string>> afterTrial, afterReal;
  fuzz::HostRun trial = fuzz::runOnHost(config, list, true, &afterTrial);
  fuzz::HostRun real = fuzz::runOnHost(config, list, false, &afterReal);

  fuzz::require(trial.status == real.status);
  // The trial's summary says that its header line would be updated.
  for (std::string& line : trial.said) {
    const std::string wouldBe = " would be updated (trial run, nothing written)";
    if (line.size() >= wouldBe.size() && line.ends_with(wouldBe))
      line.replace(line.size() - wouldBe.size(), wouldBe.size(), " updated");
  }
  // The real run's cause also names the work file it leaves; a trial leaves none.
  for (std::string& line : real.said)
    if (std::size_t note = line.find("; the work file "); note != std::string::npos)
      line.erase(note);
  fuzz::require(trial.said == real.said);
  fuzz::require(trial.printed == real.printed);
  std::map<std::string, std::optional<std::string>> before{{"C:\\MORVAL.CFG", config},
                                                           {"C:\\ZKFILES.BBS", list},
                                                           {"C:\\BUILD.ZK", std::nullopt},
                                                           {"C:\\MORVAL.TMP", std::nullopt}};
  fuzz::require(afterTrial == before);
  std::map<std::string, std::optional<std::string>> planned = before;
  for (const auto& [path, bytes] : trial.planned) planned[path] = bytes;
  fuzz::require(planned == afterReal);
  return 0;
}

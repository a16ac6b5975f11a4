// A whole run as a host makes it, with one call of the host's files failing
// as the input says (which kind of call, which one of them, the DOS error
// or critical error, the host's own reason) and the disk perhaps filling
// up: the run leaves no handle open; one that does not complete tells a
// cause, said in lines as the operator's lines cut it (after a "; ", at
// about kLongestCauseLine characters) and whole in its record; and its
// exit status is the one its cause's kind gives: 4, busy, exactly when
// the cause names another program in the way.
//
// The input: four bytes of the fault, one of the disk's room, then the
// configuration and the list as fuzz_support.h splits them.
#include <nlohmann/json.hpp>

#include "fuzz_runs.h"
#include "fuzz_support.h"
#include "host/json_record.h"
#include "platform/cp437.h"

using namespace morval;

namespace {

// A host gives its own reason only with the codes it gives it with: never
// with another program in the way.
DosStatus faultOf(std::uint8_t choice, std::uint8_t hostReason) {
  DosStatus status = choice < 0xC0
                         ? DosStatus::fail(static_cast<std::uint16_t>(1 + choice % 0x53))
                         : DosStatus::criticalError({static_cast<std::uint8_t>(choice % 13),
                                                     (choice & 0x10) != 0, (choice & 0x20) != 0});
  bool inTheWay = status.error >= dos::kSharingViolation && status.error <= dos::kChangedMeanwhile;
  return inTheWay ? status : status.because(static_cast<HostFault>(hostReason % 10));
}

// The cause's own words for another program in the way, outside the
// texts of the files it quotes.
bool namesAnotherProgram(std::string cause) {
  if (std::size_t quote = cause.find('"'); quote != std::string::npos)
    cause.erase(quote, cause.rfind('"') - quote);
  return cause.find("another program") != std::string::npos ||
         cause.find("the area is locked by") != std::string::npos;
}

// The cause as the operator's lines tell it: each line but the last cut
// after a "; " at no more than about kLongestCauseLine characters, and the
// lines in a row among the lines said.
void requireCauseSaid(const std::string& cause, const std::vector<std::string>& said) {
  std::vector<std::string> lines = causeLines(cause);
  std::string whole;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    fuzz::require(!lines[i].empty());
    if (i + 1 < lines.size()) fuzz::require(lines[i].size() <= kLongestCauseLine);
    whole += (i > 0 ? "; " : "") + lines[i];
  }
  fuzz::require(whole == cause);
  // The record keeps the line's bytes that are not UTF-8 as U+FFFD.
  std::vector<std::string> saidInJson;
  for (const std::string& line : said)
    saidInJson.push_back(nlohmann::json::parse(jsonLine(line)).get<std::string>());
  auto first = std::search(saidInJson.begin(), saidInJson.end(), lines.begin(), lines.end());
  fuzz::require(first != saidInJson.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  std::optional<fuzz::ConfigAndList> area = fuzz::configAndList(data + 5, size - 5);
  if (!area) return 0;
  fuzz::HostRunPlan plan;
  plan.trial = (data[3] & 0x40) != 0;
  plan.json = true;
  // DOS texts in UTF-8, as the Windows host names them.
  plan.names.dosText = cp437TextToUtf8;
  plan.names.hostPath = [](const std::string& dosPath) {
    return "/area/" + cp437TextToUtf8(dosPath);
  };
  plan.plant = [data](FakeFiles& files, FaultyFiles& faults) {
    faults.failCall(static_cast<FaultyFiles::Call>(data[0] % 11), 1 + data[1] % 96,
                    faultOf(data[2], data[3]));
    if (data[3] & 0x80) files.setFreeSpace('C', std::size_t{data[4]} * 64);
  };
  fuzz::HostRun run = fuzz::runOnHost(area->config, area->list, plan);

  fuzz::require(run.openHandles == 0);
  fuzz::require(run.status == kExitCompleted || run.status == kExitHelpScreen ||
                run.status == kExitFatal || run.status == kExitInTheWay);
  nlohmann::json object = nlohmann::json::parse(run.reported, nullptr, false);
  fuzz::require(!object.is_discarded());
  std::optional<RunRecord> record = recordOf(object);
  fuzz::require(record && record->exitStatus == run.status);
  fuzz::require(record->outcome == outcomeOfStatus(run.status));
  if (run.status == kExitCompleted) {
    fuzz::require(!record->cause && record->summary);
    return 0;
  }
  fuzz::require(record->cause && !record->cause->empty());
  requireCauseSaid(*record->cause, run.said);
  fuzz::require((run.status == kExitInTheWay) == namesAnotherProgram(*record->cause));
  return 0;
}

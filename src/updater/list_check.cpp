// The list is looked at and refused as a run refuses it, then read once for
// its entries and the clean-up's work, with the line and size reading of
// the totals pass; then the clean-up, totals and header passes themselves
// run, on the files that keep their writes in memory, to give the header
// line exactly as a run would leave it.
#include "updater/list_check.h"

#include <cstdlib>

#include "services/console.h"
#include "services/error_trap.h"
#include "services/number_text.h"
#include "services/operator_notes.h"
#include "services/runtime.h"
#include "services/seq_file.h"
#include "services/text.h"
#include "updater/cleanup_pass.h"
#include "updater/header_pass.h"
#include "updater/info_line.h"
#include "updater/list_config.h"
#include "updater/list_form.h"
#include "updater/step_notes.h"
#include "updater/summary_report.h"
#include "updater/totals_pass.h"

namespace morval {

namespace {

constexpr int kListChannel = 1;
// A name fills at most columns 1-12; a size may follow it without a blank.
constexpr std::size_t kLongestName = 12;

ListReading* reading = nullptr;  // the check in progress

[[noreturn]] void endCheckOnError() {
  noteTrap();
  endProgram();
}

void noteTidying(const ListConfig& config, const text& line) {
  if (cleanupDropsLine(config, line)) ++reading->blankLines;
  if (cleanupBlanksDateZero(config, line)) ++reading->datesChanged;
}

// Read as the run's first pass over the list reads it, so that a line the
// run cannot read fails here at the same step. A list that ends early is
// read to its end: the run's own passes below fail on it as the run does.
void readEntries(const ListConfig& config) {
  bool cleanupRuns = config.stripBlankLines.bytes() != "N" || config.stripDateZero.bytes() != "N";
  noteStep(StepNote{cleanupRuns ? RunStep::cleaningUp : RunStep::countingTotals, "ZKFILES.BBS"});
  openInput(text("ZKFILES.BBS"), kListChannel);
  long long lineNumber = 0;
  text line;
  // The header region ends before line 10 whatever the configuration says.
  while (lineNumber < kHeaderRegionLines && !atEnd(kListChannel)) {
    line = readLine(kListChannel);
    ++lineNumber;
    noteTidying(config, line);
    reading->headerRegion.emplace_back(line.bytes());
  }
  UnreadSizes told;  // the totals pass below tells the sysop of these
  while (!atEnd(kListChannel)) {
    line = readLine(kListChannel);
    ++lineNumber;
    noteTidying(config, line);
    if (std::optional<ListedEntry> entry = listedEntryOf(line, lineNumber, told))
      reading->entries.push_back(*entry);
  }
  close(kListChannel);
}

// Line `number` of the list as the run left it; past its end, as for the
// header pass, the read fails.
std::string lineOfList(long long number) {
  openInput(text("ZKFILES.BBS"), kListChannel);
  text line;
  for (long long at = 1; at <= number; ++at) line = readLine(kListChannel);
  close(kListChannel);
  return std::string(line.bytes());
}

// The whole run after the look at the list's form, on the files that keep
// their writes: the line the header pass leaves against the one that stands
// there now. Comparing with the list after any earlier step would see the
// clean-up's cut at column 80 or its dropped blanks as a change the header
// pass makes, where the run leaves the line as it was.
void readHeaderAsARunWould(const ListConfig& config) {
  noteStep(StepNote{RunStep::cleaningUp, "ZKFILES.BBS"});
  cleanupPass(config);
  noteStep(StepNote{RunStep::countingTotals, "ZKFILES.BBS"});
  ListTotals totals = totalsPass();
  text infoText;
  infoText = composeInfoText(totals, config);
  noteStep(StepNote{RunStep::replacingHeader, "ZKFILES.BBS", config.infoLineNumber});
  replaceHeaderLine(config, infoText);
  reading->headerLine = replacedLineOf(config.infoLineNumber);
  reading->headerRun = lineOfList(reading->headerLine);
  std::size_t index = static_cast<std::size_t>(reading->headerLine - 1);
  reading->headerNow = index < reading->headerRegion.size() ? reading->headerRegion[index] : "";
}

[[noreturn]] void checkList() {
  setErrorTrap(endCheckOnError);
  reading->configPath = std::string(locateConfig().bytes());
  ListConfig config = readConfig();
  noteStep(StepNote{RunStep::checkingList, "ZKFILES.BBS"});
  refuseListTheRewriteWouldDamage();
  noteStep(StepNote{RunStep::placingInfoLine, "ZKFILES.BBS", config.infoLineNumber});
  reading->misplacedInfoLine = misplacedInfoLine(config);
  readEntries(config);
  readHeaderAsARunWould(config);
  noteStep(StepNote{RunStep::ending, ""});
  endProgram();
}

}  // namespace

std::string entryName(const std::string& line) {
  std::string name = line.substr(0, line.find(' '));
  bool sizeGlued =
      name.size() > kLongestName && name[kLongestName] >= '0' && name[kLongestName] <= '9';
  if (sizeGlued) name.resize(kLongestName);
  return name;
}

std::optional<ListedEntry> listedEntryOf(const text& line, long long lineNumber,
                                         UnreadSizes& told) {
  ListLineReading entry = readListLine(line, lineNumber, told);
  std::string name = entry.continuation ? "" : entryName(std::string(line.bytes()));
  if (name.empty()) return std::nullopt;
  return ListedEntry{name, lineNumber, scanNumber(entry.sizeDigits).value};
}

int runListCheck(Runtime& fresh, ListReading& result) {
  reading = &result;
  int code = runProgramOn(fresh, checkList);
  reading = nullptr;
  return code;
}

}  // namespace morval

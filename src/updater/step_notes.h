// What the list updater notes of its run for the host: the step it is in,
// which a failure's cause line is told from, and what a completed update
// did. They are kept among the runtime's notes for the operator.
#pragma once

#include <optional>
#include <string>

#include "services/operator_notes.h"

namespace morval {

// The updater's steps, in the order a run takes them.
enum class RunStep {
  startingUp,
  readingConfig,
  checkingList,     // the look at the list's form before anything is written
  placingInfoLine,  // the look at the lines the info line would replace
  syncingList,      // --sync: the list brought in step with the area's files
  cleaningUp,
  countingTotals,
  replacingHeader,
  ending
};
struct StepNote {
  RunStep step = RunStep::startingUp;
  std::string dosPath;  // the file the step is about, as the program names it
  float infoLineNumber = 0;
  bool interpreterNotStarted = false;  // a command failed because its interpreter did not start
  bool commandFailed = false;          // a command ran and did not do its job
  long long line = 0;                  // a line of the file the step refused, 1-based
  std::string lineText = "";           // that line, code page 437
};
void noteStep(const StepNote& note);
// The step the trap took an error in, if it took one.
std::optional<StepNote> trappedStep();

// What a completed update did.
struct RunSummary {
  long long entryCount = 0;
  double totalBytes = 0;
  long long headerLine = 0;  // the list line that now holds the info line
  std::string infoText;      // as printed, code page 437
};
void noteSummary(RunSummary summary);
std::optional<RunSummary> runSummary();

}  // namespace morval

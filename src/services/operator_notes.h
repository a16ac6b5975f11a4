// Lines for the operator beside what the DOS program shows: warnings about
// a run that goes through all the same (a value the reading rule shifted,
// a list whose layout is not the one the passes read), what the run was
// doing when the trap took an error, and the totals of a run that
// completed. The host writes them on standard error, each as
// "morval: <line>", once the screen has been given back; nothing of them
// reaches the screen or the files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morval {

// One line, without the "morval: " in front and without a line end.
void warnOperator(std::string line);
const std::vector<std::string>& operatorWarnings();

// What the run is doing now; a failure's cause line is told from the step
// the trap took the error in.
enum class RunStep {
  startingUp,
  readingConfig,
  checkingList,  // the look at the list's form before anything is written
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
};
void noteStep(StepNote note);
const StepNote& currentStep();
// The step's command could not start its command interpreter.
void noteInterpreterNotStarted();

// The trap took an error: the step is kept, and the host's observer notes
// what its files saw before anything else runs.
void noteTrap();
const std::optional<StepNote>& trappedStep();
void setTrapObserver(std::function<void()> observer);

// The help screen is about to wait for a key; the host may show the prompt
// where the operator looks when the screen lines go elsewhere.
void notePrompt(const std::string& line);
void setPromptObserver(std::function<void(const std::string&)> observer);

// What a completed update did.
struct RunSummary {
  long long entryCount = 0;
  double totalBytes = 0;
  long long headerLine = 0;  // the list line that now holds the info line
  std::string infoText;      // as printed, code page 437
};
void noteSummary(RunSummary summary);
const std::optional<RunSummary>& runSummary();

// The notes and observers of a run: kept by the runtime
// (services/runtime.h). The host sets its observers once the runtime is
// made and reads the notes after the run.
struct OperatorNotes {
  std::vector<std::string> warnings;
  StepNote step;
  std::optional<StepNote> trappedStep;
  std::optional<RunSummary> summary;
  std::function<void()> trapObserver;
  std::function<void(const std::string&)> promptObserver;
};

}  // namespace morval

#include "services/operator_notes.h"

#include <utility>

namespace morval {

namespace {

struct Notes {
  std::vector<std::string> warnings;
  StepNote step;
  std::optional<StepNote> trappedStep;
  std::optional<RunSummary> summary;
  std::function<void()> trapObserver;
  std::function<void(const std::string&)> promptObserver;
};
Notes notes;

}  // namespace

void warnOperator(std::string line) { notes.warnings.push_back(std::move(line)); }

const std::vector<std::string>& operatorWarnings() { return notes.warnings; }

void noteStep(StepNote note) { notes.step = std::move(note); }
const StepNote& currentStep() { return notes.step; }

void noteTrap() {
  notes.trappedStep = notes.step;
  if (notes.trapObserver) notes.trapObserver();
}
const std::optional<StepNote>& trappedStep() { return notes.trappedStep; }
void setTrapObserver(std::function<void()> observer) { notes.trapObserver = std::move(observer); }

void notePrompt(const std::string& line) {
  if (notes.promptObserver) notes.promptObserver(line);
}
void setPromptObserver(std::function<void(const std::string&)> observer) {
  notes.promptObserver = std::move(observer);
}

void noteSummary(RunSummary summary) { notes.summary = summary; }
const std::optional<RunSummary>& runSummary() { return notes.summary; }

// The observers are the host's and outlive a run; only the run's notes go.
void clearOperatorNotes() {
  notes.warnings.clear();
  notes.step = StepNote{};
  notes.trappedStep.reset();
  notes.summary.reset();
}

}  // namespace morval

#include "services/operator_notes.h"

#include <utility>

#include "services/runtime.h"

namespace morval {

namespace {
OperatorNotes& notes() { return runtime().notes; }
}  // namespace

void warnOperator(std::string line) { notes().warnings.push_back(std::move(line)); }

const std::vector<std::string>& operatorWarnings() { return notes().warnings; }

void noteProgramStep(ProgramStep step) { notes().step = std::move(step); }
void noteInterpreterNotStarted() { notes().step.interpreterNotStarted = true; }
void noteCommandFailed() { notes().step.commandFailed = true; }

void noteTrap() {
  notes().trappedStep = notes().step;
  if (notes().trapObserver) notes().trapObserver();
}
const std::optional<ProgramStep>& trappedProgramStep() { return notes().trappedStep; }
void setTrapObserver(std::function<void()> observer) { notes().trapObserver = std::move(observer); }

void notePrompt(const std::string& line) {
  if (notes().promptObserver) notes().promptObserver(line);
}
void setPromptObserver(std::function<void(const std::string&)> observer) {
  notes().promptObserver = std::move(observer);
}

void noteCompletion(std::any what) { notes().completion = std::move(what); }
const std::any& completion() { return notes().completion; }

}  // namespace morval

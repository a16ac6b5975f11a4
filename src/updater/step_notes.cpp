/*
 * Converts the updater's steps and summary to and from the runtime's general notes, where a step
 * is a plain number. noteStep and trappedStep must list the fields in matching order.
 */
#include "updater/step_notes.h"

#include <any>
#include <utility>

namespace morval {

void noteStep(const StepNote& note) {
  noteProgramStep({static_cast<int>(note.step), note.dosPath, note.infoLineNumber,
                   note.interpreterNotStarted, note.commandFailed, note.line, note.lineText});
}

std::optional<StepNote> trappedStep() {
  const std::optional<ProgramStep>& trapped = trappedProgramStep();
  if (!trapped) return std::nullopt;
  return StepNote{static_cast<RunStep>(trapped->number),
                  trapped->dosPath,
                  trapped->value,
                  trapped->interpreterNotStarted,
                  trapped->commandFailed,
                  trapped->line,
                  trapped->lineText};
}

void noteSummary(RunSummary summary) { noteCompletion(std::move(summary)); }

std::optional<RunSummary> runSummary() {
  // The pointer form of any_cast gives null instead of throwing when no RunSummary is held, so an
  // unfinished run yields nothing.
  const RunSummary* summary = std::any_cast<RunSummary>(&completion());
  if (summary == nullptr) return std::nullopt;
  return *summary;
}

}  // namespace morval

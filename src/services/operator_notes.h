// Lines for the operator beside what the DOS program shows: warnings about
// a run that goes through all the same (a value the reading rule shifted,
// a list whose layout is not the one the passes read), what the run was
// doing when the trap took an error, and what a run that completed did.
// The host writes them on standard error, each as "morval: <line>", once
// the screen has been given back; nothing of them reaches the screen or
// the files.
#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morval {

// One line, without the "morval: " in front and without a line end.
void warnOperator(std::string line);
const std::vector<std::string>& operatorWarnings();

// What the program is doing now, as it tells it: its own number for the
// step and what the step is about, which only the program reads, and what
// the services saw during the step. A failure's cause line is told from the
// step the trap took the error in.
struct ProgramStep {
  int number = 0;                      // the program's own number for the step; 0 before its first
  std::string dosPath;                 // the file the step is about, as the program names it
  float value = 0;                     // a value the step is about, where the program names one
  bool interpreterNotStarted = false;  // a command failed because its interpreter did not start
  bool commandFailed = false;          // a command ran and did not do its job
  long long line = 0;                  // a line of the file the step found fault with
  std::string lineText = "";           // its text, as the program read it
};
void noteProgramStep(ProgramStep step);
// The step's command could not start its command interpreter.
void noteInterpreterNotStarted();
// The step's command ran and did not do its job.
void noteCommandFailed();

// The trap took an error: the step is kept, and the host's observer notes
// what its files saw before anything else runs.
void noteTrap();
const std::optional<ProgramStep>& trappedProgramStep();
void setTrapObserver(std::function<void()> observer);

// The help screen is about to wait for a key; the host may show the prompt
// where the operator looks when the screen lines go elsewhere.
void notePrompt(const std::string& line);
void setPromptObserver(std::function<void(const std::string&)> observer);

// What a completed run did, in the program's own terms, for the host to
// read after the run; empty until the program notes it.
void noteCompletion(std::any what);
const std::any& completion();

// The notes and observers of a run: kept by the runtime
// (services/runtime.h). The host sets its observers once the runtime is
// made and reads the notes after the run.
struct OperatorNotes {
  std::vector<std::string> warnings;
  ProgramStep step;
  std::optional<ProgramStep> trappedStep;
  std::any completion;
  std::function<void()> trapObserver;
  std::function<void(const std::string&)> promptObserver;
};

}  // namespace morval

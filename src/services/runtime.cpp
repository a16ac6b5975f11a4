#include "services/runtime.h"

#include <cstdlib>

namespace morval {

namespace {
Runtime* inUse = nullptr;

// Every text operation reaches the storage accounts, so the text module
// keeps its own pointer to them rather than going through runtime().
void putInUse(Runtime* runtime) {
  inUse = runtime;
  detail::activeTexts = runtime ? &runtime->texts : nullptr;
}
}  // namespace

Runtime::Runtime(Platform& platformOfRun) : machine(platformOfRun), outer_(inUse) {
  putInUse(this);
}

Runtime::~Runtime() {
  // What holds texts gives them back to this runtime's storage while it is
  // still the one in use.
  for (auto& file : channels) file.reset();
  console = ConsoleState{};
  putInUse(outer_);
}

Runtime& runtime() {
  if (inUse == nullptr) std::abort();  // a service ran before start-up
  return *inUse;
}

int runProgramOn(Runtime& fresh, Procedure mainProcedure) {
  if (&fresh != &runtime()) std::abort();  // only the runtime in use can run
  addStartStep(openConsole);
  addClosingStep(closeAll);
  addRestoringStep(closeConsole);
  return runProgram(mainProcedure);
}

}  // namespace morval

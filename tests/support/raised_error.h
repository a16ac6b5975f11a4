// For tests of services that raise run-time errors with no trap armed.
#pragma once

#include "services/error_trap.h"

namespace morval {

// Runs an operation and gives the number of the error it raised, 0 if none.
template <class F>
int errorOf(F&& operation) {
  try {
    operation();
  } catch (const FatalStop&) {
    return currentError();
  }
  return 0;
}

}  // namespace morval

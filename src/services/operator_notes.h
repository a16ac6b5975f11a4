// Lines for the operator beside what the DOS program shows: warnings about
// a run that goes through all the same (a value the reading rule shifted,
// a list whose layout is not the one the passes read). The host writes
// them on standard error, each as "morval: <line>", once the screen has
// been given back; nothing of them reaches the screen or the files.
#pragma once

#include <string>
#include <vector>

namespace morval {

// One line, without the "morval: " in front and without a line end.
void warnOperator(std::string line);
const std::vector<std::string>& operatorWarnings();
// Forgets every line (a new run begins).
void clearOperatorNotes();

}  // namespace morval

// One area's own run on Windows: morval.exe itself (the module's own
// path), in the area's directory, with standard input on NUL so that no
// key is ever waited for, and its standard output gathered for the caller;
// of its standard error, the line that says it waits for the area's lock
// is handed on as a note. Each run ends with the board, however that ends.
#pragma once

#include <string>
#include <vector>

#include "host/many_areas.h"

namespace morval {

// Runs it to its end. The options are single words; the DOS tail follows
// them as the user typed it (it starts with its blank, or is empty).
ChildEnd runAreaChild(const std::string& directory, const std::vector<std::string>& options,
                      const std::wstring& dosTail, const AreaNote& note);

}  // namespace morval
